#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Compares two CSV tables of the command line, cell by cell: every cell must
be the same text, except that two numbers may differ in their last binary
digits (at most 8 units in the last place), which the C libraries of two
systems give for the same exp, expm1, log1p, erfc, sin or cos. Prints each
such cell, so that the differences stay on record; exits 1 on any other
difference.
   csv_close.py EXPECTED ACTUAL
"""

import csv
import math
import sys


def close(a, b):
    try:
        x, y = float(a), float(b)
    except ValueError:
        return False
    if not (math.isfinite(x) and math.isfinite(y)):
        return False
    return abs(x - y) <= 8 * math.ulp(max(abs(x), abs(y)))


def main():
    with open(sys.argv[1], newline="") as f:
        expected = list(csv.reader(f))
    with open(sys.argv[2], newline="") as f:
        actual = list(csv.reader(f))
    if len(expected) != len(actual) or not expected:
        print(f"{len(expected)} rows against {len(actual)}")
        return 1
    header = expected[0]
    failed = False
    for number, (e_row, a_row) in enumerate(zip(expected, actual)):
        if len(e_row) != len(a_row):
            print(f"row {number + 1}: {len(e_row)} cells against {len(a_row)}")
            failed = True
            continue
        for column, (e, a) in enumerate(zip(e_row, a_row)):
            if e == a:
                continue
            name = header[column] if column < len(header) else str(column)
            if number > 0 and close(e, a):
                print(f"  last digits: row {number + 1} {name}: {e} against {a}")
            else:
                print(f"row {number + 1} {name}: {e!r} against {a!r}")
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
