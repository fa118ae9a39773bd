#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The command line's budgets around Pettitt's permutation p, side by side in
# one run: COUNT files of 80 values (practically tie-free, and on a 0.1 grid)
# with one job per core, the defaults and --permutations 0 (wall by
# hyperfine; CPU a series and peak memory by /usr/bin/time); a wide table of
# 1000 columns x 100 years; one 80-value series as a whole process (the
# dialogue, --csv, --csv --permutations 0) beside the static floor. OTHER=path
# times a second binary beside this one (main before a change, say).
# Usage: bench/pettitt_budgets.sh [count] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
count=${1:-100000}
runs=${2:-5}
command -v hyperfine >/dev/null || {
  echo "hyperfine is needed: scripts/install-deps --bench" >&2
  exit 1
}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHYDRORAND_BENCH=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target hydrorand run_floor_static interleave >/dev/null
bins=("$build/hydrorand")
[ -n "${OTHER:-}" ] && bins+=("$(realpath "$OTHER")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
bash "$root/bench/make_batch_series.sh" "$count" 80 free 6
bash "$root/bench/make_batch_series.sh" "$count" 80 grid 1
python3 - wide.csv <<'PY'
import random, sys
random.seed(2)
with open(sys.argv[1], "w") as f:
    f.write("ano;" + ";".join("P%04d" % c for c in range(1000)) + "\n")
    for y in range(1901, 2001):
        f.write(str(y) + ";" + ";".join(("%.1f" % random.uniform(0, 2000)).replace(".", ",")
                                        for _ in range(1000)) + "\n")
PY
cp grid/s000000.txt s80.txt
printf 's80.txt\nout.txt\nN\n' >s80.in
ulimit -s 65536 2>/dev/null || ulimit -s unlimited 2>/dev/null || true
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"

# One line per command: hyperfine's median wall (the shell expanding the
# names inside it: see the first row), then /usr/bin/time's CPU a series and
# peak of one more run.
measure() {  # measure LABEL SERIES DIR COMMAND (a shell command line)
  local label=$1 series=$2 dir=$3 command=$4
  (cd "$dir" && hyperfine --warmup 1 --runs "$runs" --export-json "$work/h.json" \
    "$command > /dev/null 2>&1" >/dev/null 2>&1)
  (cd "$dir" && eval "/usr/bin/time -o '$work/t' -f '%U %S %M' $command" >/dev/null 2>&1)
  python3 - "$work/h.json" "$work/t" "$label" "$series" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
user, system, peak = open(sys.argv[2]).read().split()[-3:]
cpu = (float(user) + float(system)) / int(sys.argv[4])
print("| %s | %.3f s (%.3f-%.3f) | %.1f us | %d MB |" % (sys.argv[3], r["median"], r["min"],
      r["max"], cpu * 1e6, int(peak) // 1024))
PY
}
echo
echo "| Command | wall, median (range) | CPU a series | peak |"
echo "|:---|---:|---:|---:|"
measure "the shell expanding the names alone" "$count" free "echo *.txt"
for bin in "${bins[@]}"; do
  name=$([ "$bin" = "${bins[0]}" ] && echo this || echo other)
  measure "$name, $count tie-free, defaults" "$count" free "$bin --csv *.txt"
  measure "$name, $count tie-free, --permutations 0" "$count" free "$bin --csv --permutations 0 *.txt"
  measure "$name, $count on a 0.1 grid, defaults" "$count" grid "$bin --csv *.txt"
  measure "$name, wide table 1000 x 100, defaults" 1000 . "$bin --csv wide.csv"
  measure "$name, wide table 1000 x 100, --permutations 0" 1000 . "$bin --csv --permutations 0 wide.csv"
done
echo
echo "One 80-value series as a whole process (interleaved rounds; ratios to the static floor):"
args=("floor, static" s80.in "$build/bench/run_floor_static")
for bin in "${bins[@]}"; do
  name=$([ "$bin" = "${bins[0]}" ] && echo this || echo other)
  args+=("$name, dialogue" s80.in "$bin"
    "$name, --csv" /dev/null "$bin --csv s80.txt"
    "$name, --csv --permutations 0" /dev/null "$bin --csv --permutations 0 s80.txt")
done
"$build/bench/interleave" 500 out.txt "${args[@]}"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
