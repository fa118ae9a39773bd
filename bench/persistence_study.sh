#!/bin/sh
# SPDX-License-Identifier: MIT
# The size and power study of bench/README.md: every cell of the grid
# (persistence_study without cells) with SERIES series a cell (4000 by
# default: a Monte Carlo standard error of 0.34 points at a rate of 5 %),
# written as CSV to study.csv and as the README's tables on standard output.
# Usage: bench/persistence_study.sh BUILD_DIR [SERIES]
set -eu
build=$1
series=${2:-4000}
"$build/bench/persistence_study" "$series" > study.csv
python3 - study.csv <<'PY'
import csv, math, sys
rows = list(csv.DictReader(open(sys.argv[1])))
def rate(r, level):
    return 100.0 * int(r['rejected_' + level]) / int(r['series'])
def se(r):
    p = rate(r, '5') / 100.0
    return 100.0 * math.sqrt(p * (1 - p) / int(r['series']))
methods = []
for r in rows:
    if r['method'] not in methods:
        methods.append(r['method'])
cells = {}
for r in rows:
    key = (r['effect'], r['marginal'], r['n'])
    column = 'fGn H=' + r['parameter'] if r['process'] == 'fgn' else 'phi=' + r['parameter']
    cells.setdefault(key, {})
    cells[key].setdefault(r['method'], {})[column] = r
for (effect, marginal, n), by_method in cells.items():
    columns = list(next(iter(by_method.values())).keys())
    print(f"\n{effect}, {marginal}, n = {n}: rejected at 5 % (at 10 %), s.e. of the 5 % rate in brackets\n")
    print('| method | ' + ' | '.join(columns) + ' |')
    print('|---|' + '---:|' * len(columns))
    for m in methods:
        if m not in by_method:
            continue
        cells_text = [f"{rate(r, '5'):.1f} ({rate(r, '10'):.1f}) [{se(r):.2f}]"
                      for r in (by_method[m][c] for c in columns)]
        print(f"| {m} | " + ' | '.join(cells_text) + ' |')
PY
