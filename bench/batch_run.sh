#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times the command line on a batch of COUNT series files of 80 values with
# --csv, at 1, 2 and 4 jobs and one per core, and one small series on the
# command line beside the dialogue's scripted run of the same series; reports
# the peak memory of the batch at each job count. Usage:
# bench/batch_run.sh [count] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
count=${1:-100000}
runs=${2:-10}

command -v hyperfine >/dev/null || {
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq hyperfine
}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target hydrorand >/dev/null
bin="$build/hydrorand"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
bash "$root/bench/make_batch_series.sh" "$count" 80 series
cores=$(nproc)
printf 's000000.txt\n../out.txt\nN\n' >one.in

# 10^5 names overflow the usual argument space (a quarter of the stack
# limit); the shell expands them once per run, inside the timing.
ulimit -s 65536 2>/dev/null || ulimit -s unlimited 2>/dev/null || true
cd series
hyperfine --warmup 1 --runs "$runs" --export-json ../batch.json \
  -n "the shell expanding the names alone" "echo *.txt > /dev/null" \
  -n "batch, 1 job" "$bin --csv -j 1 *.txt > /dev/null" \
  -n "batch, 2 jobs" "$bin --csv -j 2 *.txt > /dev/null" \
  -n "batch, 4 jobs" "$bin --csv -j 4 *.txt > /dev/null" \
  -n "batch, $cores jobs (all cores)" "$bin --csv *.txt > /dev/null"
hyperfine --warmup 50 --runs 1000 --prepare 'rm -f ../out.txt' --export-json ../one.json \
  -n "dialogue, scripted, 80 values" "$bin < ../one.in > /dev/null" \
  -n "command line, --csv, 80 values" "$bin --csv s000000.txt > /dev/null"
for jobs in 1 2 4 "$cores"; do
  /usr/bin/time -f "peak memory, -j $jobs: %M KB" "$bin" --csv -j "$jobs" *.txt >/dev/null
done
cd ..
python3 - batch.json one.json <<'PY'
import json, sys
print("\n| Command | Median | User (mean) | System (mean) |\n|:---|---:|---:|---:|")
for path in sys.argv[1:]:
    for r in json.load(open(path))["results"]:
        unit, scale = ("s", 1) if r["median"] > 0.1 else ("ms", 1000)
        print(f"| {r['command']} | {r['median']*scale:.3g} {unit} | "
              f"{r['user']*scale:.3g} {unit} | {r['system']*scale:.3g} {unit} |")
PY
