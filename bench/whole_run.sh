#!/usr/bin/env bash
# Times complete scripted runs of hydrorand beside the floor (a process that
# only reads the same files and writes a 30-line file), and reports the peak
# memory of the long run. Usage: bench/whole_run.sh [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
runs=${1:-100}

command -v hyperfine >/dev/null || {
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq hyperfine
}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHYDRORAND_BENCH=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target hydrorand run_floor >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
make_series() {  # make_series COUNT FILE
  awk -v n="$1" 'BEGIN { srand(1961); print "Serie de ensaio";
    for (i = 0; i < n; i++) printf "%d %.1f\n", 1900 + i % 200, 500 + 600 * rand() }' >"$2"
}
make_series 80 s80.txt
make_series 1000000 s1m.txt
cp "$root/examples/precipitacao.txt" example.txt
for s in example s80 s1m; do printf '%s.txt\nout.txt\nN\n' "$s" >"$s.in"; done

bin="$build/hydrorand"
floor="$build/bench/run_floor"
hyperfine --warmup 20 --runs "$runs" --prepare 'rm -f out.txt' --export-json short.json \
  -n "hydrorand, example (40 values)" "$bin < example.in > /dev/null" \
  -n "hydrorand, 80 values" "$bin < s80.in > /dev/null" \
  -n "floor, 80 values" "$floor < s80.in"
hyperfine --warmup 2 --runs 15 --prepare 'rm -f out.txt' --export-json long.json \
  -n "hydrorand, 10^6 values" "$bin < s1m.in > /dev/null" \
  -n "floor, 10^6 values" "$floor < s1m.in"
# Medians, and each run's median against the floor measured beside it.
python3 - short.json long.json <<'PY'
import json, sys
print("| Command | Median [ms] | Mean [ms] | User [ms] | System [ms] | Median / floor |")
print("|:---|---:|---:|---:|---:|---:|")
for path in sys.argv[1:]:
    results = json.load(open(path))["results"]
    floor = results[-1]["median"]
    for r in results:
        print("| %s | %.2f | %.2f | %.2f | %.2f | %.2f |" % (
            r["command"], r["median"] * 1e3, r["mean"] * 1e3, r["user"] * 1e3,
            r["system"] * 1e3, r["median"] / floor))
PY

rm -f out.txt
if [ -x /usr/bin/time ]; then
  /usr/bin/time -f 'peak memory, 10^6 values: %M KiB' "$bin" <s1m.in >/dev/null
else
  python3 - "$bin" <<'PY'
import resource, subprocess, sys
subprocess.run([sys.argv[1]], stdin=open("s1m.in"), stdout=subprocess.DEVNULL, check=True)
print("peak memory, 10^6 values: %d KiB" % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
fi
