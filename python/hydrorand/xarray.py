# SPDX-License-Identifier: MIT
"""hydrorand over gridded data: every cell of an xarray DataArray analysed as
the command line analyses a series, one C++ call per chunk.

    analyse_grid(da, dim="time", ...)   -> xarray.Dataset over the other dimensions

Each chunk spans the whole time axis and goes to hydrorand._core in one call
with the GIL released (no Python per cell), through
xarray.apply_ufunc(..., dask="parallelized"): on a numpy-backed array in this
process, on dask's threads, on a distributed cluster (the active Client or
one reached by `scheduler="tcp://host:8786"`). Every cell's numbers are the
same bits whatever the chunking and wherever it runs; the q-values are taken
over the whole grid once the cells are known.
"""

import numpy as np
import pandas as pd
import xarray as xr

from . import _core

__all__ = ["analyse_grid", "VERDICT_FLAGS"]

#: The verdict's codes, in the order of their flag bits (1, 2, 4, ...).
VERDICT_FLAGS = ("autocorrelated", "trend_up", "trend_down", "change", "mean_shift",
                 "variance_change")

_TEST_NAMES = ("autocorrelation", "trend", "mean", "variance")

_LONG_NAMES = {
    "n": "number of annual values analysed",
    "n1": "last position of the first sub-series",
    "first_year": "first year analysed",
    "last_year": "last year analysed",
    "status": "status of the cell's analysis (0 analysed, else the command line's status)",
    "trend_slope": "Theil-Sen slope",
    "trend_slope_lower": "lower end of the Theil-Sen slope's 95 % interval",
    "trend_slope_upper": "upper end of the Theil-Sen slope's 95 % interval",
    "change_year": "Pettitt's change year (last year before the change)",
    "change_statistic": "Pettitt's K",
    "change_approx_p": "Pettitt's approximate p-value",
    "change_permutation_p": "Pettitt's permutation p-value",
    "trend_hamed_rao_statistic": "Hamed and Rao's corrected trend z",
    "trend_hamed_rao_p": "Hamed and Rao's corrected trend p-value",
    "trend_tfpw_statistic": "trend-free pre-whitened trend z",
    "trend_tfpw_p": "trend-free pre-whitened trend p-value",
    "autocorrelation_tau": "Kendall's tau-b of the lag-1 pairs",
    "trend_tau": "Kendall's tau-b of the trend",
    "hurst": "Hurst coefficient of the fitted fractional Gaussian noise",
    "years_left_out": "years left out as incomplete when made annual",
}


def _long_name(name):
    if name in _LONG_NAMES:
        return _LONG_NAMES[name]
    test, _, what = name.partition("_")
    label = {"autocorrelation": "lag-1 autocorrelation", "trend": "trend",
             "mean": "homogeneity of the mean", "variance": "homogeneity of the variance"}
    # The tests' own statistic where the normal approximation is not used:
    # Kendall's S, the first sub-series' rank sum W, its squared ranks' sum T.
    own = {"autocorrelation": "S", "trend": "S", "mean": "W", "variance": "T"}
    words = what.replace("_", " ")
    if words == "statistic":
        words = f"z, or {own.get(test, 'its statistic')} where the normal approximation is not used"
    words = words.replace("alfap", "two-sided p-value of the normal approximation")
    words = words.replace("exact p", "exact p-value").replace("normal p", "normal p-value")
    return f"{label.get(test, test)} test: {words}" if test in label else name.replace("_", " ")


def _numeric_columns():
    """The CSV's numeric columns a grid keeps (the q-values come from the whole grid)."""
    return [name for name, text in _core.columns()
            if not text and not name.endswith("_q")]


def _time_parts(values):
    """(year, month, day) int32 arrays and the CF calendar of time coordinates."""
    if np.issubdtype(values.dtype, np.datetime64):
        index = pd.DatetimeIndex(values)
        return (index.year.to_numpy(np.int32), index.month.to_numpy(np.int32),
                index.day.to_numpy(np.int32), "standard")
    if values.dtype == object and len(values) and hasattr(values[0], "calendar"):
        year = np.fromiter((t.year for t in values), np.int32, len(values))
        month = np.fromiter((t.month for t in values), np.int32, len(values))
        day = np.fromiter((t.day for t in values), np.int32, len(values))
        return year, month, day, values[0].calendar or "standard"
    raise TypeError(f"the time coordinate holds {values.dtype}, not dates (use numeric years "
                    "for annual data)")


def _annual_years(values, year_start):
    """The year labels of annual data: numbers as they are, dates by their (water) year."""
    if values.dtype.kind in "fiu":
        return values.astype(np.float64)
    year, month, _, _ = _time_parts(values)
    labels = np.where(month >= year_start, year, year - 1).astype(np.float64)
    if len(np.unique(labels)) != len(labels):
        raise ValueError("the time coordinate holds more than one date in a year: give annual= "
                         "(mean, max, min or sum) to make the records annual")
    return labels


def _is_monthly(day, year, month):
    """Records dated all on one day of the month, at most one a month, are monthly."""
    if len(day) == 0 or np.any(day != day[0]):
        return False
    months = year.astype(np.int64) * 12 + month
    return len(np.unique(months)) == len(months)


def _kernel(block, *, years, dates, annual, year_start, min_coverage, monthly, calendar,
            alpha, permutations, n1, split_year, jobs, names):
    """One chunk (..., time) through the C++ kernel: a tuple of arrays of shape (...)."""
    shape = block.shape[:-1]
    rows = block.reshape(-1, block.shape[-1])
    left_out = np.zeros(rows.shape[0], np.int32)
    if annual is not None:
        year, month, day = dates
        years, rows, left_out = _core.annual_block(
            np.ascontiguousarray(rows, dtype=np.float64), year, month, day, statistic=annual,
            year_start=year_start, min_coverage=min_coverage, monthly=monthly,
            calendar=calendar, jobs=jobs)
    elif rows.dtype != np.float32:
        # The command line reads single precision; float16 and float64 as float32.
        rows = rows.astype(np.float32)
    columns = _core.analyse_block(np.ascontiguousarray(rows), years, alpha=alpha,
                                  permutations=permutations, n1=n1, split_year=split_year,
                                  jobs=jobs, network_p=True)
    out = [columns[name].reshape(shape) for name in names]
    flags = np.zeros(rows.shape[0], np.uint8)
    for k, verdict in enumerate(columns["verdict"]):
        for code in verdict.split(";") if verdict else ():
            if code != "none":
                flags[k] |= 1 << VERDICT_FLAGS.index(code)
    out.append(flags.reshape(shape))
    out.extend(columns["network_p"][:, t].reshape(shape) for t in range(4))
    out.append(left_out.reshape(shape))
    return tuple(out)


def _on_client(dataset, client, progress):
    """The dataset computed on a distributed cluster, with its progress bar if asked."""
    if not progress:
        return dataset.compute(scheduler=client)
    import distributed
    future = client.compute(dataset)
    distributed.progress(future)
    return future.result()


def _compute(dataset, scheduler, progress):
    """The dataset computed where it is asked: here, on dask's scheduler or a cluster."""
    if scheduler is None or scheduler in ("threads", "processes", "synchronous", "sync"):
        if progress and any(v.chunks for v in dataset.variables.values()):
            from dask.diagnostics import ProgressBar
            with ProgressBar():
                return dataset.compute(scheduler=scheduler)
        return dataset.compute(scheduler=scheduler)
    import distributed
    if isinstance(scheduler, distributed.Client):
        return _on_client(dataset, scheduler, progress)
    with distributed.Client(scheduler) as client:
        return _on_client(dataset, client, progress)


def analyse_grid(da, dim="time", *, annual=None, year_start=1, min_coverage=1.0, alpha=0.05,
                 permutations=9999, field_alpha=None, n1=None, split_year=None, jobs=1,
                 scheduler=None, progress=False):
    """Every cell of `da` along `dim` analysed as the command line analyses a series.

    da: an xarray.DataArray (numpy or dask backed; float16, float32 or float64,
    NaN missing). The coordinate of `dim` holds years (numbers) for annual
    data, or dates (datetime64 or cftime, any CF calendar) of daily or
    monthly records, made annual with annual="mean"|"max"|"min"|"sum" as
    the command line's --annual does (year_start: the water year's first
    month; min_coverage: the share of a year's days or months that must be
    there). jobs: threads per chunk. scheduler: None (dask's default, or the
    active distributed Client), "threads", "synchronous", a
    distributed.Client, or a scheduler's address "tcp://host:8786".
    progress: a progress bar on standard error while the chunks run.

    Returns a Dataset over the other dimensions with their coordinates: one
    variable per numeric CSV column, the q-values (Benjamini-Hochberg over
    every analysed cell), the verdict as flag bits with flag_meanings, and
    field significance in the attributes: the share of cells whose q is at
    most alpha, or 2 x field_alpha when field_alpha is given (Wilks 2016,
    for spatially correlated fields).
    """
    if not isinstance(da, xr.DataArray):
        raise TypeError(f"da must be an xarray.DataArray, not {type(da).__name__}")
    if dim not in da.dims:
        raise ValueError(f"{dim!r} is not a dimension of the array (its dimensions: "
                         f"{', '.join(map(str, da.dims))})")
    if da.dtype.kind != "f":
        raise TypeError(f"the array holds {da.dtype}, not floating-point numbers")
    if dim not in da.coords:
        raise ValueError(f"the dimension {dim!r} has no coordinate of years or dates")
    time = da[dim].values
    dates = None
    monthly = False
    calendar = "standard"
    if annual is None:
        years = _annual_years(time, year_start)
    else:
        year, month, day, calendar = _time_parts(time)
        if len(year) > 1 and np.any(np.diff(year.astype(np.int64) * 10000 + month * 100 + day) <= 0):
            raise ValueError(f"the dates of {dim!r} are not increasing")
        monthly = _is_monthly(day, year, month)
        dates = (year, month, day)
        years = None
    if da.chunks is not None:
        da = da.chunk({dim: -1})
    names = _numeric_columns()
    kinds = [np.int32 if name == "status" else np.float64 for name in names]
    kinds += [np.uint8] + [np.float64] * 4 + [np.int32]
    kernel_args = dict(years=years, dates=dates, annual=annual, year_start=year_start,
                       min_coverage=min_coverage, monthly=monthly, calendar=calendar,
                       alpha=alpha, permutations=permutations, n1=n1, split_year=split_year,
                       jobs=jobs, names=names)
    outputs = xr.apply_ufunc(
        _kernel, da, input_core_dims=[[dim]], output_core_dims=[[]] * len(kinds),
        kwargs=kernel_args, dask="parallelized", output_dtypes=kinds)
    variables = dict(zip(names + ["verdict", "p0", "p1", "p2", "p3", "years_left_out"], outputs))
    result = _compute(xr.Dataset(variables), scheduler, progress)

    # q-values over the whole grid, from each cell's p in the network.
    p = np.stack([result[f"p{t}"].values.ravel() for t in range(4)], axis=1)
    q = _core.network_q(np.ascontiguousarray(p)).reshape(result["p0"].shape + (4,))
    result = result.drop_vars(["p0", "p1", "p2", "p3"])
    threshold = 2.0 * field_alpha if field_alpha is not None else alpha
    analysed = result["status"].values == 0
    for t, test in enumerate(_TEST_NAMES):
        result[f"{test}_q"] = (result["status"].dims, q[..., t])
        tested = np.isfinite(q[..., t])
        share = float(np.count_nonzero(q[..., t][tested] <= threshold) / max(1, tested.sum()))
        result.attrs[f"{test}_significant_share"] = share

    for name in result.data_vars:
        result[name].attrs["long_name"] = _long_name(name)
    units = da.attrs.get("units")
    for name in ("trend_slope", "trend_slope_lower", "trend_slope_upper"):
        if units:
            result[name].attrs["units"] = f"{units} year-1"
    for name in ("first_year", "last_year", "change_year"):
        result[name].attrs["units"] = "year"
    result["verdict"].attrs.update(
        long_name=f"verdict at the level {alpha:g}",
        flag_masks=np.array([1 << k for k in range(len(VERDICT_FLAGS))], np.uint8),
        flag_meanings=" ".join(VERDICT_FLAGS))
    result["status"].attrs["flag_meanings"] = "0 analysed; otherwise the command line's status"
    result.attrs.update(
        title=f"hydrorand per-cell analysis of {da.name or 'the array'} along {dim}",
        alpha=alpha, permutations=permutations,
        field_alpha=field_alpha if field_alpha is not None else "none",
        field_significance=(f"Benjamini-Hochberg q <= 2 x field_alpha = {threshold:g} "
                            "(Wilks 2016)" if field_alpha is not None else
                            f"Benjamini-Hochberg q <= alpha = {alpha:g}"),
        cells=int(analysed.size), cells_analysed=int(analysed.sum()),
        cells_all_missing=int(np.count_nonzero(result["n"].values == 0)),
        annual=annual or "none", year_start=year_start, min_coverage=min_coverage,
        calendar=calendar)
    if units:
        result.attrs["units_of_values"] = units
    return result.assign_coords({k: v for k, v in da.coords.items() if dim not in v.dims})
