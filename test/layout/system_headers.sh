#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a file of src/ outside src/platform/ includes a system header:
# every call into the operating system goes through src/platform/platform.h,
# so that a port to another system touches that folder alone.
# Usage: test/layout/system_headers.sh [source root]   (default: this one's src/)
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)/src}"
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd\.h|signal\.h|pthread\.h|sys/[^>]*|fcntl\.h|poll\.h|dlfcn\.h|link\.h|elf\.h|windows\.h)>'
found=$(grep -rnE --include='*.cpp' --include='*.h' --include='*.c' "$pattern" "$root" | grep -v "^$root/platform/" || true)
if [ -n "$found" ]; then
  echo "system headers included outside $root/platform/:" >&2
  echo "$found" >&2
  exit 1
fi
count=$(grep -rlE --include='*.cpp' --include='*.h' --include='*.c' "$pattern" "$root/platform" | wc -l)
echo "system headers: only in $root/platform/ ($count files)"
