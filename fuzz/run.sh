#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the readers' fuzz targets (libFuzzer, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them for a bounded time, shared
# between them: the free-form reader on bytes in memory, the reader behind a
# pipe fed in random pieces, with inputs long enough to cross the buffer's
# compaction and growth, and the table reader on bytes in memory.
# Usage: fuzz/run.sh [seconds]   (default 60, in all). Exits nonzero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

# The compiler and libFuzzer's runtime from Debian's packages, installed only
# when missing.
runtime=/usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a
packages=()
command -v clang++ >/dev/null || packages+=(clang)
[ -f "$runtime" ] || packages+=(libclang-rt-14-dev)
if [ ${#packages[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}"
fi

out=build-fuzz
mkdir -p "$out" fuzz/corpus-work fuzz/corpus-work/pipe fuzz/corpus-work/tables
for target in read_free_fuzz read_pipe_fuzz; do
  clang++ -std=c++20 -O1 -g -Wall -Wextra -Wpedantic -ffp-contract=off -fno-fast-math \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer \
    -pthread -Isrc "fuzz/$target.cpp" src/reading/reader.cpp src/parallel/stop_point.cpp \
    src/platform/posix.cpp -o "$out/$target"
done
# The table reader with the folders it stands on (not the series reader).
table_sources=$(ls src/reading/*.cpp src/wording/*.cpp src/markup/*.cpp src/parallel/*.cpp | grep -v '/reader\.cpp$')
table_sources="$table_sources src/platform/posix.cpp"
clang++ -std=c++20 -O1 -g -Wall -Wextra -Wpedantic -ffp-contract=off -fno-fast-math \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer \
  -pthread -Isrc fuzz/read_table_fuzz.cpp $table_sources \
  -o "$out/read_table_fuzz"

# A third of the time each.
third=$((seconds / 3))

# New inputs go to the work corpora (ignored by git); the seeds stay as they are.
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$out/read_free_fuzz" -max_total_time="$third" -timeout=10 -rss_limit_mb=2048 \
  -dict=fuzz/free_form.dict -artifact_prefix="$out/" fuzz/corpus-work fuzz/corpus

# Long seeds for the pipe: a title line and a number token each longer than
# the buffer, and a data line with a record split over many reads.
seeds="$out/pipe-seeds"
mkdir -p "$seeds"
{ printf 'seed'; head -c 100000 /dev/zero | tr '\0' x; printf '\n1990 12.5\n1991 7\n'; } >"$seeds/long_title"
{ printf 'seed\nT\n1990 0.'; head -c 70000 /dev/zero | tr '\0' 7; printf 'e-3 4\n'; } >"$seeds/long_number"
{ printf 'seed\r\n'; for i in $(seq 1 3000); do printf '%d %d.5 ' $((1900 + i)) "$i"; done; printf '\r\n\x1a\n'; } \
  >"$seeds/long_record_line"
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$out/read_pipe_fuzz" -max_total_time="$third" -timeout=10 -rss_limit_mb=2048 \
  -max_len=300000 -dict=fuzz/free_form.dict -artifact_prefix="$out/pipe-" \
  fuzz/corpus-work/pipe "$seeds" fuzz/corpus

UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$out/read_table_fuzz" -max_total_time="$((seconds - 2 * third))" -timeout=10 -rss_limit_mb=2048 \
  -dict=fuzz/table.dict -artifact_prefix="$out/table-" fuzz/corpus-work/tables fuzz/corpus-tables
