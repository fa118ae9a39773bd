# SPDX-License-Identifier: MIT
# The Python front's speed: one call on a 60-value series against the C++
# per-series cost (library_bench), analyse_table on 10^4 stations x 80 years
# against the command line on the same table (same cores), its peak memory
# against the frame's, and the numpy/scipy per-series code of numpy_trend.py
# on the same columns. Usage (the package installed, e.g. by pip --target):
#   PYTHONPATH=DIR /usr/bin/python3 bench/embedded_fronts.py BINARY [STATIONS]
import os
import resource
import subprocess
import sys
import tempfile
import time
import timeit

import numpy as np
import pandas as pd

import hydrorand
from hydrorand import _core

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy_trend  # noqa: E402

binary = sys.argv[1]
stations = int(sys.argv[2]) if len(sys.argv) > 2 else 10_000


def per_call(statement, number):
    runs = timeit.repeat(statement, number=number, repeat=7, globals=globals())
    return min(runs) / number * 1e6


rng = np.random.default_rng(60)
x60 = (np.round(rng.normal(500, 100, 60) * 10) / 10).astype(np.float32)
years60 = np.arange(1961.0, 2021.0)
print("one 60-value series, us per call (best of 7):")
for permutations in (9999, 0):
    core = per_call("_core.analyse(x60, years60, permutations=%d)" % permutations, 200)
    front = per_call("hydrorand.analyse(x60, years60, permutations=%d)" % permutations, 200)
    print("  permutations %5d: _core.analyse %8.1f, hydrorand.analyse (pandas.Series) %8.1f"
          % (permutations, core, front))
x64 = x60.astype(np.float64)
reference = per_call("numpy_trend.analyse(x64)", 50)
ours = per_call("hydrorand.analyse(x64, years60, permutations=0)", 200)
print("  numpy/scipy from the definitions (MK, Hamed-Rao, TFPW, Sen): %8.1f us; hydrorand "
      "(every column, permutations 0): %8.1f us; ratio %.1f" % (reference, ours, reference / ours))

# The network: a wide table of `stations` columns of 80 years.
values = np.round(rng.gamma(4.0, 25.0, size=(80, stations)), 1)
frame = pd.DataFrame(values, columns=["s%05d" % k for k in range(stations)])
frame.insert(0, "year", np.arange(1941, 2021))
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "wide.csv")
    frame.to_csv(path, index=False)
    jobs = os.cpu_count()
    start = time.monotonic()
    subprocess.run([binary, "--csv", "-j", str(jobs), path], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    command_line = time.monotonic() - start
    start = time.monotonic()
    table = hydrorand.analyse_table(frame, jobs=jobs)
    front = time.monotonic() - start
    start = time.monotonic()
    read = hydrorand.analyse_table(hydrorand.read_table(path), jobs=jobs)
    from_file = time.monotonic() - start
assert len(table) == stations and len(read) == stations
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
print("%d stations x 80 years, -j %d: command line %.2f s; analyse_table(frame) %.2f s "
      "(ratio %.2f); analyse_table(read_table(file)) %.2f s" %
      (stations, jobs, command_line, front, front / command_line, from_file))
print("frame %.1f MB, the process's peak %.1f MB (numpy, pandas and both results included)"
      % (frame.memory_usage(deep=True).sum() / 1e6, peak / 1e6))
print("load average while measuring: %.1f" % os.getloadavg()[0])
