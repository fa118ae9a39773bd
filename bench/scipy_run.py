"""The same work in one process of Python with scipy: read the series file,
then the four tests (Kendall's tau of the lag-1 pairs and against the
positions, the rank-sum test, and the squared-ranks test on the absolute
deviations from each half's mean). Prints the median wall time of the
repeats, the interpreter's start and imports left out.
Usage: /usr/bin/python3 bench/scipy_run.py SERIES_FILE [REPEATS]"""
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


def run(path):
    x = np.loadtxt(path, skiprows=1, usecols=1, dtype=np.float32).astype(np.float64)
    n = len(x)
    n1 = n // 2
    out = [stats.kendalltau(x[:-1], x[1:]), stats.kendalltau(np.arange(1, n + 1), x),
           stats.mannwhitneyu(x[:n1], x[n1:], method="asymptotic"), squared_ranks(x[:n1], x[n1:])]
    return out


def main():
    path = sys.argv[1]
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    run(path)  # warm the file cache and the libraries
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run(path)
        times.append(time.perf_counter() - start)
    print("scipy, %s: median %.1f ms of %d" % (path, statistics.median(times) * 1e3, repeats))


if __name__ == "__main__":
    main()
