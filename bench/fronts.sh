#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Both fronts side by side on one series of 10^3 to 10^7 values: the dialogue
# (replies on standard input, the 30-line results file) and the command line
# with --csv (every column), each a whole run of the Release binary timed by
# hyperfine, its peak memory by /usr/bin/time; beside them the same tests in
# one process of scipy (Debian's python3-scipy) and of R (Debian's
# r-base-core) where installed, bench/fronts_scipy.py and bench/fronts_r.R.
# Usage: bench/fronts.sh [largest_power]   (default 7: up to 10^7 values)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
largest=${1:-7}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHYDRORAND_BENCH=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target hydrorand >/dev/null
bin="$build/hydrorand"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '| n | dialogue | --csv | --csv / dialogue | dialogue peak | --csv peak |\n'
printf '|---:|---:|---:|---:|---:|---:|\n'
for power in $(seq 3 "$largest"); do
  n=$((10 ** power))
  # Consecutive years, values with one decimal (long series tie).
  awk -v n="$n" 'BEGIN { srand(1961); print "Serie de ensaio";
    for (i = 0; i < n; i++) printf "%d %.1f\n", 1 + i, 500 + 600 * rand() }' >"s$n.txt"
  printf 's%s.txt\nout.txt\nN\n' "$n" >"s$n.in"
  runs=$((power <= 5 ? 20 : (power == 6 ? 5 : 2)))
  # Both through one sh -c exec, so that the shell's start falls on both.
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-json d.json \
    --prepare 'rm -f out.txt' "sh -c 'exec $bin < s$n.in > /dev/null'" >/dev/null
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-json c.json \
    "sh -c 'exec $bin --csv s$n.txt > /dev/null 2> /dev/null'" >/dev/null
  rm -f out.txt
  /usr/bin/time -o d.peak -f %M "$bin" <"s$n.in" >/dev/null
  /usr/bin/time -o c.peak -f %M "$bin" --csv "s$n.txt" >/dev/null 2>/dev/null
  dpeak=$(tail -1 d.peak)
  cpeak=$(tail -1 c.peak)
  python3 - "$n" "$dpeak" "$cpeak" <<'PY'
import json, sys
d = json.load(open("d.json"))["results"][0]["median"]
c = json.load(open("c.json"))["results"][0]["median"]
def t(s): return "%.1f ms" % (s * 1e3) if s < 1 else "%.2f s" % s
print("| 10^%d | %s | %s | %.1fx | %.0f MB | %.0f MB |" % (len(sys.argv[1]) - 1, t(d), t(c), c / d,
      int(sys.argv[2]) / 1024, int(sys.argv[3]) / 1024))
PY
done
echo
for power in $(seq 3 "$largest"); do
  n=$((10 ** power))
  if /usr/bin/python3 -c 'import scipy' 2>/dev/null; then
    /usr/bin/python3 "$root/bench/fronts_scipy.py" "s$n.txt"
  fi
  # R's Kendall visits every pair: 10^5 values take minutes a repeat.
  if command -v Rscript >/dev/null && [ "$power" -le 4 ]; then
    Rscript "$root/bench/fronts_r.R" "s$n.txt"
  fi
done
command -v Rscript >/dev/null || echo "R: not installed (apt-get install r-base-core)"
