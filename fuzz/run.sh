#!/usr/bin/env bash
# Builds the free-form reader's fuzz target (libFuzzer, with AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs it for a bounded time.
# Usage: fuzz/run.sh [seconds]   (default 60). Exits nonzero on any finding.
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
mkdir -p "$out" fuzz/corpus-work
clang++ -std=c++20 -O1 -g -Wall -Wextra -Wpedantic -ffp-contract=off -fno-fast-math \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer \
  -Isrc fuzz/read_free_fuzz.cpp src/run/reader.cpp -o "$out/read_free_fuzz"

# New inputs go to the work corpus (ignored by git); the seeds stay as they are.
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$out/read_free_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -dict=fuzz/free_form.dict -artifact_prefix="$out/" fuzz/corpus-work fuzz/corpus
