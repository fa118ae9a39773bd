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


def squared_ranks(first, second):
    deviations = np.concatenate([np.abs(first - first.mean()), np.abs(second - second.mean())])
    r2 = stats.rankdata(deviations) ** 2
    n1, n = len(first), len(deviations)
    t = r2[:n1].sum()
    mean = r2.mean()
    variance = n1 * (n - n1) / (n * (n - 1)) * ((r2 ** 2).sum() - n * mean ** 2)
    z = (t - n1 * mean) / np.sqrt(variance)
    return z, 2 * stats.norm.sf(abs(z))


def tests(path):
    x = np.loadtxt(path, skiprows=1, usecols=1, dtype=np.float32).astype(np.float64)
    n = len(x)
    n1 = n // 2
    return x, [stats.kendalltau(x[:-1], x[1:]), stats.kendalltau(np.arange(1, n + 1), x),
               stats.mannwhitneyu(x[:n1], x[n1:], method="asymptotic"),
               squared_ranks(x[:n1], x[n1:])]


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
