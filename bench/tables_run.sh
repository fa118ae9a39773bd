#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Timing of the table reader through the real binary: a daily table of
# 10^7 rows (50 stations one after another, then interleaved day by day)
# made annual with --by and --annual max on one core, its rate in MB/s and
# peak memory; a wide table of 10^3 value columns x 100 years on one core
# and on all; and, when Debian's python3-pandas is installed, the same daily
# work in pandas (read_csv + groupby; bench/pandas_tables.py).
# Usage: bench/tables_run.sh [rows]   (default 10000000)
set -euo pipefail
cd "$(dirname "$0")/.."
rows="${1:-10000000}"
build="${BUILD_DIR:-build-bench}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHYDRORAND_BENCH=ON >/dev/null
cmake --build "$build" --target hydrorand >/dev/null
program="$PWD/$build/hydrorand"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 bench/make_daily_table.py "$rows" 50 >"$work/daily.csv"
python3 bench/make_daily_table.py "$rows" 50 --interleave >"$work/interleaved.csv"
python3 - "$work/wide.csv" <<'PY'
import random, sys
random.seed(2)
with open(sys.argv[1], "w") as f:
    f.write("ano;" + ";".join("P%04d" % c for c in range(1000)) + "\n")
    for y in range(1901, 2001):
        f.write(str(y) + ";" + ";".join(("%.1f" % random.uniform(0, 2000)).replace(".", ",")
                                        for _ in range(1000)) + "\n")
PY

for name in daily interleaved; do
  file="$work/$name.csv"
  bytes=$(stat -c %s "$file")
  hyperfine --warmup 1 --runs 5 --export-json "$work/$name.json" \
    "$program --csv -j 1 --by posto --annual max $file" >/dev/null 2>&1
  median=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][0]['median'])" "$work/$name.json")
  /usr/bin/time -o "$work/peak" -f "%M" "$program" --csv -j 1 --by posto --annual max "$file" \
    >/dev/null 2>&1
  peak=$(tail -1 "$work/peak")
  python3 -c "import sys; b,t=float(sys.argv[1]),float(sys.argv[2]); print('%-12s %d rows, %.1f MB: median %.2f s, %.0f MB/s, peak %s kB' % (sys.argv[3], int(sys.argv[4]), b/1e6, t, b/1e6/t, sys.argv[5]))" \
    "$bytes" "$median" "$name" "$rows" "$peak"
done

for jobs in 1 0; do
  option=(); label="all cores"
  if [ "$jobs" = 1 ]; then option=(-j 1); label="one core"; fi
  hyperfine --warmup 2 --runs 10 --export-json "$work/wide.json" \
    "$program --csv ${option[*]} $work/wide.csv" >/dev/null 2>&1
  python3 -c "import json,sys; r=json.load(open(sys.argv[1]))['results'][0]; print('wide 1000 x 100, %s: median %.3f s (min %.3f, max %.3f)' % (sys.argv[2], r['median'], r['min'], r['max']))" \
    "$work/wide.json" "$label"
done

if /usr/bin/python3 -c "import pandas" 2>/dev/null; then
  for name in daily interleaved; do
    printf '%-12s ' "$name"; /usr/bin/python3 bench/pandas_tables.py "$work/$name.csv"
  done
else
  echo "python3-pandas not installed: no comparison"
fi
