#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a long daily table for the table reader's benchmark: STATIONS
stations one after another (or interleaved day by day with --interleave),
each with consecutive days from 1 January 1900, rows `posto,data,vazao`,
values with two decimals. Usage: make_daily_table.py ROWS STATIONS [--interleave] > file"""
import datetime
import random
import sys

rows, stations = int(sys.argv[1]), int(sys.argv[2])
interleave = "--interleave" in sys.argv[3:]
per_station = rows // stations
random.seed(1)
out = sys.stdout
out.write("posto,data,vazao\n")
start = datetime.date(1900, 1, 1)
dates = [(start + datetime.timedelta(days=d)).isoformat() for d in range(per_station)]
values = ["%.2f" % random.uniform(0, 900) for _ in range(4096)]
if interleave:
    for d in range(per_station):
        day = dates[d]
        out.write("".join("P%03d,%s,%s\n" % (s, day, values[(d * 7 + s) & 4095]) for s in range(stations)))
else:
    for s in range(stations):
        name = "P%03d" % s
        out.write("".join("%s,%s,%s\n" % (name, dates[d], values[(d * 7 + s) & 4095]) for d in range(per_station)))
