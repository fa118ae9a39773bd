# SPDX-License-Identifier: MIT
"""The command line's work on one series in one process of Python with scipy:
read the series, the four tests (Kendall's tau of the lag-1 pairs and
against the positions, the rank-sum test, the squared-ranks test on the
absolute deviations from each half's mean), and the Theil-Sen slope with its
interval (scipy.stats.theilslopes lists every pair: up to 10^4 values only).
Prints the median of 3 repeats of each part, the interpreter's start and
imports left out. Usage: /usr/bin/python3 bench/fronts_scipy.py SERIES_FILE"""
import statistics
import sys
import time

import numpy as np
from scipy import stats

from scipy_run import four_tests, read_series


def tests(path):
    x = read_series(path)
    return x, four_tests(x)


def median_time(work, repeats=3):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    path = sys.argv[1]
    x, _ = tests(path)
    n = len(x)
    line = "scipy, %d values: read and four tests %.1f ms" % (n, median_time(lambda: tests(path)) * 1e3)
    if n <= 10 ** 4:
        years = np.arange(1, n + 1, dtype=np.float64)
        line += "; theilslopes %.1f ms" % (median_time(lambda: stats.theilslopes(x, years)) * 1e3)
    print(line)


if __name__ == "__main__":
    main()
