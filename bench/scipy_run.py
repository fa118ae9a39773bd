# SPDX-License-Identifier: MIT
"""The same work in one process of Python with scipy: read the series file,
then the four tests (Kendall's tau of the lag-1 pairs and against the
positions, the rank-sum test, and the squared-ranks test on the absolute
deviations from each half's mean). Prints the median wall time of the
repeats, the interpreter's start and imports left out. With a hydrorand
binary and its replies file, each repeat first times one whole run of it
(started from here, in the series file's folder) and then the scipy work, so
that both see the same load, and the median of the per-repeat ratios is
printed too.
Usage: /usr/bin/python3 bench/scipy_run.py SERIES_FILE [REPEATS [HYDRORAND REPLIES]]"""
import os
import statistics
import subprocess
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


def read_series(path):
    """The series' values as the program reads them: single precision, then double."""
    return np.loadtxt(path, skiprows=1, usecols=1, dtype=np.float32).astype(np.float64)


def four_tests(x):
    n = len(x)
    n1 = n // 2
    return [stats.kendalltau(x[:-1], x[1:]), stats.kendalltau(np.arange(1, n + 1), x),
            stats.mannwhitneyu(x[:n1], x[n1:], method="asymptotic"), squared_ranks(x[:n1], x[n1:])]


def run(path):
    return four_tests(read_series(path))


def time_hydrorand(binary, replies, folder):
    results = os.path.join(folder, "out.txt")
    if os.path.exists(results):
        os.remove(results)
    with open(replies) as replies_file:
        start = time.perf_counter()
        subprocess.run([binary], stdin=replies_file, stdout=subprocess.DEVNULL, cwd=folder,
                       check=True)
        return time.perf_counter() - start


def main():
    path = sys.argv[1]
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    beside = sys.argv[3:5] if len(sys.argv) > 4 else None
    folder = os.path.dirname(os.path.abspath(path))
    run(path)  # warm the file cache and the libraries
    times, theirs = [], []
    for _ in range(repeats):
        if beside:
            theirs.append(time_hydrorand(os.path.abspath(beside[0]), beside[1], folder))
        start = time.perf_counter()
        run(path)
        times.append(time.perf_counter() - start)
    print("scipy, %s: median %.1f ms of %d" % (path, statistics.median(times) * 1e3, repeats))
    if beside:
        ratios = [s / h for s, h in zip(times, theirs)]
        print("hydrorand beside it: median %.1f ms; scipy / hydrorand: median %.1fx (%.1f to %.1f)"
              % (statistics.median(theirs) * 1e3, statistics.median(ratios), min(ratios),
                 max(ratios)))


if __name__ == "__main__":
    main()
