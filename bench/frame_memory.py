# SPDX-License-Identifier: MIT
# The Python front's memory on a frame: analyse_table on embedded_fronts.py's
# wide frame (STATIONS x 80 years of gamma values with one decimal), the
# process's resident memory before the call and its peak after.
# Usage: PYTHONPATH=DIR /usr/bin/python3 bench/frame_memory.py [STATIONS] [JOBS]
import os
import resource
import sys
import time

import numpy as np
import pandas as pd

import hydrorand

stations = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000
jobs = int(sys.argv[2]) if len(sys.argv) > 2 else 4
rng = np.random.default_rng(60)
values = np.round(rng.gamma(4.0, 25.0, size=(80, stations)), 1)
frame = pd.DataFrame(values, columns=["s%05d" % k for k in range(stations)])
frame.insert(0, "year", np.arange(1941, 2021))


def resident_mb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 1e6


before = resident_mb()
start = time.monotonic()
table = hydrorand.analyse_table(frame, jobs=jobs)
took = time.monotonic() - start
assert len(table) == stations
print("frame %.1f MB; resident before the call %.1f MB; peak %.1f MB; %.2f s; -j %d; load %.1f"
      % (frame.memory_usage(deep=True).sum() / 1e6, before,
         resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1e3, took, jobs, os.getloadavg()[0]))
