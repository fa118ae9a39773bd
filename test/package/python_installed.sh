#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Python module's Debian package as a user gets it: checked by lintian,
# installed with dpkg beside the program's package, imported by Debian's
# python3 from its dist-packages (nothing of the source tree on its path),
# and a table analysed by it row for row and bit for bit as the installed
# program's CSV; then both removed again.
#   test/package/python_installed.sh PYTHON_PACKAGE.deb PROGRAM_PACKAGE.deb
set -euo pipefail
module_package=$(realpath "$1")
program_package=$(realpath "$2")
examples=$(realpath "$(dirname "$0")/../../examples")

lintian --fail-on error,warning "$module_package"
dpkg -i "$program_package" "$module_package"
work=$(mktemp -d)
trap 'rm -rf "$work"; dpkg -r python3-hydrorand hydrorand >/dev/null' EXIT
cp "$examples/estacoes_longo.csv" "$work/"
cd "$work"
/usr/bin/hydrorand --csv --by estacao estacoes_longo.csv >cli.csv
# -I: no PYTHONPATH, no user site, not the current folder.
/usr/bin/python3 -I - <<'PYTHON'
import csv, math, struct

import hydrorand

assert hydrorand.__file__ == "/usr/lib/python3/dist-packages/hydrorand/__init__.py", hydrorand.__file__
table = hydrorand.analyse_table(hydrorand.read_table("estacoes_longo.csv", by="estacao"))
with open("cli.csv", newline="") as f:
    rows = list(csv.DictReader(f))
assert len(rows) == len(table) > 1, (len(rows), len(table))
words = {"series", "title", "message", "warnings", "station", "verdict"}
bits = lambda x: struct.pack("<d", float(x))
for fields, (_, row) in zip(rows, table.iterrows()):
    assert list(fields) == hydrorand.COLUMNS
    for name, text in fields.items():
        got = row[name]
        if name in words:
            assert got == text, (name, got, text)
        elif text == "":
            assert math.isnan(got), (name, got)
        else:
            assert bits(got) == bits(text), (name, got, text)
print(f"installed module: {len(rows)} series, every column as the installed program's CSV")
PYTHON
