#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The table benchmark's work in pandas, for comparison only: read a daily
table `posto,data,vazao` with pandas.read_csv and take each station's and
year's maximum and count of days with groupby (calendar years). Prints the
seconds of the read and of the groupby; the interpreter's start and the
import are left out. Usage: pandas_tables.py FILE"""
import sys
import time

import pandas as pd

start = time.perf_counter()
table = pd.read_csv(sys.argv[1], dtype={"posto": str, "data": str, "vazao": float})
read = time.perf_counter()
year = table["data"].str.slice(0, 4).astype(int)
annual = table.groupby([table["posto"], year])["vazao"].agg(["max", "count"])
done = time.perf_counter()
print("pandas read_csv %.2f s, groupby %.2f s, total %.2f s (%d station-years)"
      % (read - start, done - read, done - start, len(annual)))
