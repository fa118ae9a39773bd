#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One long series through two builds, runs interleaved so that both see the
# same load: the dialogue (replies on standard input) and `--csv` (every
# column) on 10^6 and 10^7 values with one decimal (500.0 to 1100.0, so
# long series tie) and with nine significant digits (log-uniform over six
# decades, practically every value distinct). Wall, user and system time
# and peak memory by /usr/bin/time, medians; the results files and the CSV
# of the two builds compared byte for byte.
# Usage: bench/long_series.sh OLD_BINARY NEW_BINARY [DIALOGUE_RUNS] [CSV_RUNS]
set -euo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
dialogue_runs=${3:-5}
csv_runs=${4:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for n in 1000000 10000000; do
  awk -v n="$n" 'BEGIN { srand(1961); print "Serie de ensaio";
    for (i = 0; i < n; i++) printf "%d %.1f\n", 1 + i, 500 + 600 * rand() }' >"t$n.txt"
  awk -v n="$n" 'BEGIN { srand(1962); print "Serie de ensaio";
    for (i = 0; i < n; i++) printf "%d %.9g\n", 1 + i, 10 ^ (6 * rand()) }' >"u$n.txt"
done
: >times.txt
for run in $(seq "$dialogue_runs"); do
  for name in t1000000 u1000000 t10000000 u10000000; do
    for side in old new; do
      printf '%s.txt\nout-%s.txt\nN\n' "$name" "$side" >"$name.in"
      rm -f "out-$side.txt"
      /usr/bin/time -a -o times.txt -f "dialogue $name $side %e %U %S %M" "${!side}" <"$name.in" \
        >"console-$side.txt"
    done
    cmp -s out-old.txt out-new.txt && cmp -s console-old.txt console-new.txt ||
      echo "DIFFERENT: dialogue $name"
  done
  echo "load $(cut -d' ' -f1-3 /proc/loadavg)" >>times.txt
done
for run in $(seq "$csv_runs"); do
  for name in t1000000 u1000000 t10000000 u10000000; do
    for side in old new; do
      /usr/bin/time -a -o times.txt -f "csv $name $side %e %U %S %M" "${!side}" --csv "$name.txt" \
        >"$side.csv" 2>/dev/null || true
    done
    cmp -s old.csv new.csv || echo "DIFFERENT: --csv $name"
  done
  echo "load $(cut -d' ' -f1-3 /proc/loadavg)" >>times.txt
done
python3 - <<'PY'
import collections, statistics
runs = collections.defaultdict(list)
loads = []
for line in open("times.txt"):
    f = line.split()
    if f[0] == "load":
        loads.append(" ".join(f[1:]))
    elif len(f) == 7 and f[0] in ("dialogue", "csv"):
        runs[tuple(f[:3])].append([float(x) for x in f[3:]])
print("| front | series | build | wall, median (range) | user | system | peak |")
print("|:---|:---|:---|---:|---:|---:|---:|")
for key in sorted(runs, key=lambda k: (k[0], k[1][1:], k[1][0], k[2])):
    v = runs[key]
    med = lambda i: statistics.median(x[i] for x in v)
    print("| %s | %s | %s | %.2f s (%.2f-%.2f) | %.2f s | %.2f s | %d MB |" % (
        key[0], key[1], key[2], med(0), min(x[0] for x in v), max(x[0] for x in v),
        med(1), med(2), max(x[3] for x in v) / 1024))
print()
print("load averages:", "; ".join(loads))
PY
