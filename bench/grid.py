#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The grid front's figures: a 720 x 360 x 60 grid (float32, AR(1) 0.3 plus a
# trend, 30 % of the cells all missing, as an ocean) through the C++ kernel
# on one thread (CPU per land cell, every column at the defaults), on a
# distributed.LocalCluster of 1, 2, 4 and 8 workers (wall time, efficiency,
# each worker's peak memory against its chunk), a grid end to end through
# `python3 -m hydrorand.grid` (read NetCDF, analyse, write NetCDF) under
# /usr/bin/time, and a per-cell Python loop (Mann-Kendall with its tie
# variance, Sen's slope, Pettitt's approximate p, in numpy from the methods'
# definitions) on a sample of cells.
# Usage: PYTHONPATH=... python3 bench/grid.py [--cells-side N] [--big-side N] [--workers 1,2,4,8]
import argparse
import math
import os
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np
import xarray as xr

import hydrorand._core as core
from hydrorand.xarray import analyse_grid


def make_grid(lat, lon, years, seed=20270104):
    rng = np.random.default_rng(seed)
    x = np.empty((lat, lon, years), np.float32)
    previous = rng.normal(size=(lat, lon)).astype(np.float32) / np.float32(math.sqrt(1 - 0.09))
    for t in range(years):
        previous = np.float32(0.3) * previous + rng.normal(size=(lat, lon)).astype(np.float32)
        x[..., t] = previous + np.float32(0.02 * t)
    ocean = rng.random((lat, lon)) < 0.3
    x[ocean] = np.nan
    return xr.DataArray(x, dims=("lat", "lon", "time"), name="pr",
                        coords={"lat": np.linspace(89.75, -89.75, lat),
                                "lon": np.linspace(-179.75, 179.75, lon),
                                "time": np.arange(1961, 1961 + years, dtype=np.float64)},
                        attrs={"units": "mm"}), int((~ocean).sum())


def mann_kendall_loop(x):
    """Mann-Kendall z and p with the tie correction, Sen's slope and Pettitt's
    approximate p of one series, in numpy, from the definitions."""
    n = len(x)
    d = np.sign(x[None, :] - x[:, None])[np.triu_indices(n, 1)]
    s = d.sum()
    _, counts = np.unique(x, return_counts=True)
    var = (n * (n - 1) * (2 * n + 5) - np.sum(counts * (counts - 1) * (2 * counts + 5))) / 18.0
    z = (s - np.sign(s)) / math.sqrt(var) if s else 0.0
    p = math.erfc(abs(z) / math.sqrt(2))
    i, j = np.triu_indices(n, 1)
    slope = np.median((x[j] - x[i]) / (j - i))
    ranks = np.argsort(np.argsort(x)) + 1.0
    u = np.abs(2 * np.cumsum(ranks) - np.arange(1, n + 1) * (n + 1))[:-1]
    k = u.max()
    pettitt = min(1.0, 2 * math.exp(-6 * k * k / (n ** 3 + n ** 2)))
    return z, p, slope, pettitt


def worker_peak_kib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lat", type=int, default=360)
    ap.add_argument("--lon", type=int, default=720)
    ap.add_argument("--years", type=int, default=60)
    ap.add_argument("--workers", default="1,2,4,8")
    ap.add_argument("--big-side", type=int, default=1000, help="the end-to-end grid's side (0: skip)")
    ap.add_argument("--loop-cells", type=int, default=300)
    args = ap.parse_args()

    da, land = make_grid(args.lat, args.lon, args.years)
    cells = args.lat * args.lon
    print(f"grid {args.lon} x {args.lat} x {args.years} float32, {land} land cells of {cells}")

    rows = np.ascontiguousarray(da.values.reshape(cells, args.years))
    years = da["time"].values
    start_cpu, start = time.process_time(), time.perf_counter()
    core.analyse_block(rows, years, jobs=1, network_p=True)
    cpu, wall = time.process_time() - start_cpu, time.perf_counter() - start
    print(f"kernel, one thread: {wall:.1f} s wall, {cpu:.1f} s CPU, "
          f"{cpu / land * 1e6:.1f} us CPU per land cell")

    import distributed
    times = {}
    for workers in [int(w) for w in args.workers.split(",")]:
        chunk = -(-args.lat // (4 * workers))
        chunked = da.chunk({"lat": chunk, "lon": -1, "time": -1})
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                      dashboard_address=None) as cluster, \
                distributed.Client(cluster) as client:
            client.wait_for_workers(workers)
            base = client.run(worker_peak_kib)
            start = time.perf_counter()
            analyse_grid(chunked, scheduler=client)
            times[workers] = time.perf_counter() - start
            peaks = client.run(worker_peak_kib)
        chunk_mib = chunk * args.lon * args.years * 4 / 2 ** 20
        growth = max((peaks[w] - base[w]) / 1024 for w in peaks)
        peak = max(peaks.values()) / 1024
        one = times[min(times)] * min(times)
        print(f"LocalCluster {workers} workers: {times[workers]:.1f} s wall, efficiency "
              f"{one / (workers * times[workers]) * 100:.0f} % against {min(times)}; chunk "
              f"{chunk_mib:.1f} MiB, worker peak {peak:.0f} MiB ({growth:.0f} MiB above its start)")

    sample = rows[~np.isnan(rows).all(axis=1)][: args.loop_cells].astype(np.float64)
    start = time.perf_counter()
    for x in sample:
        mann_kendall_loop(x)
    loop = (time.perf_counter() - start) / len(sample)
    print(f"per-cell numpy loop (Mann-Kendall, Sen's slope, Pettitt's approximate p): "
          f"{loop * 1e6:.0f} us per cell, {loop * land:.0f} s for the grid's land cells")

    if args.big_side:
        side = args.big_side
        big, big_land = make_grid(side, side, args.years, seed=7)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "big.nc")
            big.to_dataset().to_netcdf(path)
            size = os.path.getsize(path) / 2 ** 20
            workers = max(int(w) for w in args.workers.split(","))
            command = ["/usr/bin/time", "-f", "%e s wall, %U s user, %M KiB peak (main process)",
                       sys.executable, "-m", "hydrorand.grid", path, "--var", "pr",
                       "--out", os.path.join(folder, "out.nc"), "--workers", str(workers)]
            p = subprocess.run(command, capture_output=True, text=True, check=True)
            print(f"end to end, {side} x {side} x {args.years} ({size:.0f} MiB NetCDF, "
                  f"{big_land} land cells), {workers} workers: {p.stderr.strip().splitlines()[-1]}")


if __name__ == "__main__":
    main()
