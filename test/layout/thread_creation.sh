#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a source file of the program (src/, python/, r/src/) outside
# src/parallel/ and src/platform/ starts a thread of its own (std::thread,
# std::jthread, std::async, the system's thread calls): every helper thread of a run comes from the one pool of
# src/parallel/, which the run's -j sizes and whose helpers take the stop
# signals blocked, the stop and abandon handlers and the failures back.
# std::thread::hardware_concurrency and std::thread::id start nothing.
# r/src/core/ is scripts/r-package's copy of src/, checked there.
# Usage: test/layout/thread_creation.sh [project root]   (default: this one)
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
pattern='std::(j?thread)\b(?!::)|std::async\b|\bpthread_create\b|\bCreateThread\b|\b_beginthread(ex)?\b'
[ -d "$root/src" ] || { echo "no source folder $root/src" >&2; exit 2; }
dirs=()
for dir in src python r/src; do
  [ -d "$root/$dir" ] && dirs+=("$root/$dir")
done
found=$(grep -rnP --include='*.cpp' --include='*.h' --include='*.c' --include='*.cc' "$pattern" \
          "${dirs[@]}" | grep -v "^$root/src/parallel/\|^$root/src/platform/\|^$root/r/src/core/" || true)
if [ -n "$found" ]; then
  echo "threads started outside $root/src/parallel/ and $root/src/platform/:" >&2
  echo "$found" >&2
  exit 1
fi
count=$(grep -rlP --include='*.cpp' --include='*.h' "$pattern" "$root/src/parallel" \
          "$root/src/platform" | wc -l)
echo "thread creation: only in src/parallel/ and src/platform/ ($count files)"
