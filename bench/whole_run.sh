#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times complete scripted runs of hydrorand beside the floors, the short runs
# interleaved (bench/interleave.c: each round starts every command once, so a
# drift of the shared machine falls on all alike), reports the peak memory of
# the long runs, and times the same work in one scipy process when Debian's
# python3-scipy is installed. Usage: bench/whole_run.sh [short_rounds] [long_rounds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
short_rounds=${1:-500}
long_rounds=${2:-15}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHYDRORAND_BENCH=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target hydrorand run_floor run_floor_static run_floor_one_write \
  interleave >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
make_series() {  # make_series COUNT FILE: values with one decimal, so long series tie
  awk -v n="$1" 'BEGIN { srand(1961); print "Serie de ensaio";
    for (i = 0; i < n; i++) printf "%d %.1f\n", 1900 + i % 200, 500 + 600 * rand() }' >"$2"
}
make_series 80 s80.txt
make_series 1000000 s1m.txt
make_series 10000000 s10m.txt
cp "$root/examples/precipitacao.txt" example.txt
for s in example s80 s1m s10m; do printf '%s.txt\nout.txt\nN\n' "$s" >"$s.in"; done

bin="$build/hydrorand"
b="$build/bench"
echo "Short runs, $short_rounds interleaved rounds (ratio to the static floor):"
"$b/interleave" "$short_rounds" out.txt \
  "floor, static, 80 values" s80.in "$b/run_floor_static" \
  "floor, static, one write, 80 values" s80.in "$b/run_floor_one_write" \
  "floor, dynamic, 80 values" s80.in "$b/run_floor" \
  "hydrorand, 80 values" s80.in "$bin" \
  "hydrorand, example (40 values)" example.in "$bin"
echo
echo "Long runs, $long_rounds rounds for 10^6 values and 5 for 10^7:"
"$b/interleave" "$long_rounds" out.txt "hydrorand, 10^6 values" s1m.in "$bin"
"$b/interleave" 5 out.txt "hydrorand, 10^7 values" s10m.in "$bin"

for s in s1m s10m; do
  rm -f out.txt
  python3 - "$bin" "$s" <<'PY'
import resource, subprocess, sys
subprocess.run([sys.argv[1]], stdin=open(sys.argv[2] + ".in"), stdout=subprocess.DEVNULL, check=True)
print("peak memory, %s: %d KiB" % (sys.argv[2], resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
PY
done

if /usr/bin/python3 -c 'import scipy' 2>/dev/null; then
  /usr/bin/python3 "$root/bench/scipy_run.py" s1m.txt 9 "$bin" s1m.in
  [ -n "${SKIP_SCIPY_10M:-}" ] || /usr/bin/python3 "$root/bench/scipy_run.py" s10m.txt 2 "$bin" s10m.in
else
  echo "scipy: not installed (apt-get install python3-scipy)"
fi
