# SPDX-License-Identifier: MIT
# The grid front: a small synthetic grid (AR(1) noise, a planted trend, a
# planted step, an all-missing cell, a cell with gaps) through every place it
# can run (in process, dask threads, a two-worker LocalCluster, a scheduler
# and two workers started as processes of their own and reached by address),
# the same bits in each and equal to the command line cell by cell; daily
# records made annual as the command line's tables make them; model
# calendars; the command with its NetCDF file and map.
import csv
import io
import json
import os
import struct
import subprocess
import sys
import time
import warnings

import numpy as np
import pytest

xr = pytest.importorskip("xarray")
pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")

import hydrorand  # noqa: E402
from hydrorand.xarray import VERDICT_FLAGS, analyse_grid  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get("HYDRORAND_BINARY", os.path.join(ROOT, "build", "hydrorand"))
YEARS = np.arange(1971, 2011)
TREND_CELL, STEP_CELL, EMPTY_CELL, GAP_CELL = (1, 2), (3, 1), (0, 0), (2, 2)


def synthetic_grid():
    """5 x 4 cells x 40 years of AR(1) noise (phi 0.3), float32, latitudes descending."""
    rng = np.random.default_rng(20270104)
    lat, lon, n = 5, 4, len(YEARS)
    e = rng.normal(size=(lat, lon, n))
    x = np.empty_like(e)
    x[..., 0] = e[..., 0] / np.sqrt(1 - 0.09)
    for t in range(1, n):
        x[..., t] = 0.3 * x[..., t - 1] + e[..., t]
    x[TREND_CELL] += np.linspace(0.0, 6.0, n)
    x[STEP_CELL][n // 2:] += 4.0
    x[EMPTY_CELL] = np.nan
    x[GAP_CELL][[3, 17, 30]] = np.nan
    x = 100.0 + 10.0 * x
    return xr.DataArray(x.astype(np.float32), dims=("lat", "lon", "time"), name="pr",
                        coords={"lat": np.linspace(45.0, 37.0, lat), "lon": np.arange(lon) - 8.0,
                                "time": YEARS.astype(np.float64)},
                        attrs={"units": "mm"})


def bits(a):
    """An array's bytes, so that NaN equals NaN and -0 differs from 0."""
    return np.ascontiguousarray(a).tobytes()


def assert_same(a, b):
    assert set(a.data_vars) == set(b.data_vars)
    for name in a.data_vars:
        assert a[name].dtype == b[name].dtype, name
        assert bits(a[name].values) == bits(b[name].values), name


def flags(ds, cell):
    value = int(ds["verdict"].values[cell])
    return {code for k, code in enumerate(VERDICT_FLAGS) if value & (1 << k)}


@pytest.fixture(scope="module")
def grid():
    return synthetic_grid()


@pytest.fixture(scope="module")
def in_process(grid):
    return analyse_grid(grid)


@pytest.fixture(scope="module")
def cluster_address(tmp_path_factory):
    """A scheduler and two workers started as processes of their own on 127.0.0.1."""
    folder = tmp_path_factory.mktemp("cluster")
    scheduler_file = folder / "scheduler.json"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    processes = [subprocess.Popen(
        ["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
         "--scheduler-file", str(scheduler_file)], env=env, cwd=folder,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    try:
        # The scheduler writes its file once it listens; it may be caught half written.
        deadline = time.monotonic() + 60
        address = None
        while address is None and time.monotonic() < deadline:
            try:
                address = json.loads(scheduler_file.read_text())["address"]
            except (FileNotFoundError, ValueError, KeyError):
                time.sleep(0.05)
        assert address, "the scheduler did not start"
        for _ in range(2):
            processes.append(subprocess.Popen(
                ["dask-worker", address, "--nthreads", "1", "--no-dashboard"], env=env,
                cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        with distributed.Client(address) as client:
            client.wait_for_workers(2, timeout=60)
        yield address
    finally:
        for p in processes[::-1]:
            p.terminate()
        for p in processes:
            p.wait(timeout=30)


def test_every_place_it_runs_gives_the_same_bits(grid, in_process, cluster_address):
    chunked = grid.chunk({"lat": 2, "lon": 3, "time": 7})
    assert_same(in_process, analyse_grid(chunked, scheduler="threads"))
    assert_same(in_process, analyse_grid(grid, jobs=3))
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        assert_same(in_process, analyse_grid(chunked, scheduler=client))
    assert_same(in_process, analyse_grid(grid.chunk({"lon": 1}), scheduler=cluster_address))


def test_each_cell_is_the_command_lines_series(grid, in_process, tmp_path):
    """Every cell written as a series file and analysed by the command line
    in one batch: every number to the bit, the q-values over the batch being
    those over the grid."""
    names = []
    for i in range(grid.sizes["lat"]):
        for j in range(grid.sizes["lon"]):
            lines = [f"cell {i} {j}"]
            for year, v in zip(YEARS, grid.values[i, j]):
                if not np.isnan(v):
                    lines.append(f"{year} {float(v)!r}")
            name = f"c{i}_{j}.txt"
            (tmp_path / name).write_text("\n".join(lines) + "\n")
            names.append((name, (i, j)))
    p = subprocess.run([BINARY, "--csv"] + [n for n, _ in names], cwd=tmp_path,
                       capture_output=True, check=False)
    rows = {r["series"]: r for r in csv.DictReader(io.StringIO(p.stdout.decode()))}
    assert len(rows) == len(names)
    compared = 0
    for name, cell in names:
        row = rows[name]
        assert int(row["status"]) == int(in_process["status"].values[cell]), name
        for column in in_process.data_vars:
            if column not in row or column in ("status", "verdict"):
                continue
            got = in_process[column].values[cell]
            if row[column] == "":
                assert np.isnan(got), (name, column, got)
            else:
                want = struct.pack("<d", float(row[column]))
                assert struct.pack("<d", float(got)) == want, (name, column, got, row[column])
                compared += 1
        codes = set(row["verdict"].split(";")) - {"none", ""}
        assert flags(in_process, cell) == codes, name
    assert compared > 40 * len(names) / 2


def test_planted_effects_missing_cells_and_field_significance(grid, in_process):
    assert {"trend_up"} <= flags(in_process, TREND_CELL)
    assert "change" in flags(in_process, STEP_CELL)
    assert in_process["change_year"].values[STEP_CELL] == YEARS[len(YEARS) // 2 - 1]
    assert in_process["n"].values[EMPTY_CELL] == 0
    assert in_process["status"].values[EMPTY_CELL] != 0
    assert np.isnan(in_process["trend_slope"].values[EMPTY_CELL])
    assert in_process["n"].values[GAP_CELL] == len(YEARS) - 3
    assert in_process.attrs["cells_all_missing"] == 1
    assert in_process.attrs["cells_analysed"] == grid.sizes["lat"] * grid.sizes["lon"] - 1
    assert in_process["trend_slope"].attrs["units"] == "mm year-1"
    # Each variable says what it holds in words, without the results file's abbreviations.
    names = {name: in_process[name].attrs["long_name"] for name in in_process.data_vars}
    assert not [text for text in names.values() if "ALFAP" in text or text.endswith(": statistic")]
    assert names["mean_statistic"].startswith("homogeneity of the mean test: z, or W")
    assert names["trend_alfap"] == "trend test: two-sided p-value of the normal approximation"
    assert list(in_process["lat"].values) == list(grid["lat"].values)
    # An all-missing cell raises no warning of its own.
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        analyse_grid(grid.isel(lat=[0], lon=[0]))
    wide = analyse_grid(grid, field_alpha=0.05)
    q = wide["trend_q"].values
    share = np.count_nonzero(q[np.isfinite(q)] <= 0.1) / np.count_nonzero(np.isfinite(q))
    assert wide.attrs["trend_significant_share"] == share
    assert "Wilks" in wide.attrs["field_significance"]


def daily_grid(start, end, calendar=None):
    """Three cells of daily records with a seasonal cycle, float64."""
    if calendar is None:
        time_axis = xr.cftime_range(start, end, freq="D", calendar="standard").to_datetimeindex()
    else:
        time_axis = xr.cftime_range(start, end, freq="D", calendar=calendar)
    rng = np.random.default_rng(7)
    n = len(time_axis)
    x = 5.0 + np.sin(np.arange(n) * 2 * np.pi / 365.0) + rng.gamma(2.0, 1.0, size=(3, n))
    x[1, :40] += 0.0
    return xr.DataArray(x, dims=("cell", "time"), coords={"cell": [0, 1, 2], "time": time_axis},
                        name="q")


@pytest.mark.parametrize("statistic,year_start", [("sum", 1), ("max", 10)])
def test_daily_records_are_made_annual_as_the_tables_are(tmp_path, statistic, year_start):
    da = daily_grid("1961-01-01", "1990-12-31")
    da[2, 500:503] = np.nan  # a year with three days missing is left out
    ds = analyse_grid(da, annual=statistic, year_start=year_start)
    dates = np.datetime_as_string(da["time"].values, unit="D")
    for cell in range(3):
        lines = ["date,value"] + [f"{d},{float(v)!r}" for d, v in zip(dates, da.values[cell])
                                  if not np.isnan(v)]
        path = tmp_path / f"daily{cell}.csv"
        path.write_text("\n".join(lines) + "\n")
        p = subprocess.run([BINARY, "--csv", "--annual", statistic, "--year-start",
                            str(year_start), path.name], cwd=tmp_path, capture_output=True,
                           check=False)
        row = next(csv.DictReader(io.StringIO(p.stdout.decode())))
        for column in ("n", "first_year", "trend_statistic", "trend_slope", "change_year",
                       "change_permutation_p", "trend_hamed_rao_p", "variance_alfap"):
            text = row[column]
            got = ds[column].values[cell]
            assert (np.isnan(got) if text == "" else float(got) == float(text)), (cell, column)
    assert ds["years_left_out"].values[2] >= 1 + ds["years_left_out"].values[0]


@pytest.mark.parametrize("calendar,days", [("noleap", 365), ("360_day", 360), ("all_leap", 366)])
def test_model_calendars_count_their_own_days(calendar, days):
    da = daily_grid("1981-01-01", "2010-12-30" if calendar == "360_day" else "2010-12-31",
                    calendar)
    da[:] = 1.0
    da[1, 40] = np.nan
    ds = analyse_grid(da, annual="sum")
    assert ds["n"].values[0] == 30
    assert ds["n"].values[1] == 29
    assert ds["years_left_out"].values[1] == 1
    assert ds.attrs["calendar"] == calendar


def test_float16_and_descending_latitudes(grid, in_process):
    half = analyse_grid(grid.astype(np.float16))
    assert half["n"].values[TREND_CELL] == len(YEARS)
    flipped = analyse_grid(grid.isel(lat=slice(None, None, -1)))
    assert bits(flipped["trend_slope"].values[::-1]) == bits(in_process["trend_slope"].values)


def test_bad_arguments_say_what_is_wrong(grid):
    with pytest.raises(ValueError, match="'depth' is not a dimension"):
        analyse_grid(grid, dim="depth")
    with pytest.raises(ValueError, match="more than one date in a year"):
        analyse_grid(daily_grid("1961-01-01", "1962-12-31"))
    with pytest.raises(ValueError, match="annual must be"):
        analyse_grid(daily_grid("1961-01-01", "1962-12-31"), annual="median")
    with pytest.raises(TypeError, match="xarray.DataArray"):
        analyse_grid(grid.values)


def test_the_command_writes_the_grid_and_its_map(grid, in_process, tmp_path):
    grid.to_dataset().to_netcdf(tmp_path / "in.nc")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    p = subprocess.run([sys.executable, "-m", "hydrorand.grid", "in.nc", "--var", "pr",
                        "--out", "trends.nc", "--map", "map.png", "--workers", "2"],
                       cwd=tmp_path, env=env, capture_output=True, check=False, timeout=300)
    assert p.returncode == 0, p.stderr.decode()
    assert b"19 of 20 cells analysed (1 all missing)" in p.stdout
    with xr.open_dataset(tmp_path / "trends.nc") as written:
        assert bits(written["trend_slope"].values) == bits(in_process["trend_slope"].values)
        assert written["verdict"].attrs["flag_meanings"] == " ".join(VERDICT_FLAGS)
    import matplotlib.image
    picture = matplotlib.image.imread(tmp_path / "map.png")
    assert picture.shape[0] > 300 and picture.shape[1] > 600
    # Not one colour: the slope's cells and the colour bar are drawn.
    assert len(np.unique(picture.reshape(-1, picture.shape[-1]), axis=0)) > 20
    missing = subprocess.run([sys.executable, "-m", "hydrorand.grid", "in.nc", "--var", "tas",
                              "--out", "x.nc"], cwd=tmp_path, env=env, capture_output=True,
                             check=False)
    assert missing.returncode == 2
    assert b"no variable 'tas'" in missing.stderr
    assert not (tmp_path / "x.nc").exists()
