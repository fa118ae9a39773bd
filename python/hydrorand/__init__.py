# SPDX-License-Identifier: MIT
"""hydrorand for Python: the randomness, trend and change-point tests of the
hydrorand command line on numpy arrays and pandas frames, with the numbers of
its CSV to the bit.

    analyse(values, years=None, ...)   one series -> pandas.Series of the CSV's columns
    analyse_table(frame, ...)          every series of a frame -> pandas.DataFrame, one row each
    read_table(path, ...)              a table file -> the long frame (station, year, value, line)

Bad options raise ValueError (or TypeError) with the command line's words;
the GIL is released while series are analysed; Ctrl-C stops a long call.
"""

import numbers
import os

import numpy as np
import pandas as pd

from . import _core

__all__ = ["analyse", "analyse_table", "read_table", "COLUMNS"]
__version__ = "1.0"

#: The CSV's columns, in its order.
COLUMNS = [name for name, _ in _core.columns()]
_TEXT_COLUMNS = frozenset(name for name, text in _core.columns() if text)
# The index of every row; a Series built on it costs a fifth of one built from a dict.
_INDEX = pd.Index(COLUMNS)


def _numbers(values, what):
    """values as a one-dimensional numpy array of numbers (float32 kept as it is)."""
    array = values.to_numpy() if isinstance(values, (pd.Series, pd.Index)) else np.asarray(values)
    if array.dtype.kind not in "fiu":
        raise TypeError(f"{what} must be numbers, not {array.dtype}")
    if array.ndim != 1:
        raise ValueError(f"{what} must be one-dimensional")
    return array


def analyse(values, years=None, *, n1=None, split_year=None, alpha=0.05, permutations=9999):
    """One series analysed as the command line analyses it.

    values: numbers (float32 used as they are; other numbers as float32), NaN
    for a missing value; years: whole and increasing, one per value (by
    default a pandas Series' numeric index, else 1, 2, ...). Returns a
    pandas.Series indexed by the CSV's column names: numbers as float (NaN
    where the CSV's field is empty), status as int, message, warnings and the
    other words as str. A series that cannot be analysed has its status and
    message, as in the CSV.
    """
    station = ""
    if isinstance(values, pd.Series):
        if values.name is not None:
            station = str(values.name)
        if years is None and not isinstance(values.index, pd.RangeIndex) \
                and values.index.dtype.kind in "fiu":
            years = values.index
    x = _numbers(values, "values")
    t = None if years is None else _numbers(years, "years")
    if t is not None and len(t) != len(x):
        raise ValueError(f"years ({len(t)}) and values ({len(x)}) differ in length")
    row = _core.analyse(x, t, n1=n1, split_year=split_year, alpha=alpha,
                        permutations=permutations, station=station)
    return pd.Series(list(row.values()), index=_INDEX, dtype=object, name=station or None)


def _column(series):
    """A frame's column as the text writer takes it: float64 numbers, or words."""
    if pd.api.types.is_datetime64_any_dtype(series.dtype):
        days = np.datetime_as_string(series.to_numpy(dtype="datetime64[D]"), unit="D")
        return ["" if d == "NaT" else str(d) for d in days]
    if series.dtype.kind in "fiu":
        return np.ascontiguousarray(series.to_numpy(dtype=np.float64, na_value=np.nan))
    if series.dtype.kind == "b":
        raise TypeError(f"column {series.name!r} holds booleans, not numbers or words")
    return ["" if v is None or (isinstance(v, float) and np.isnan(v)) else str(v)
            for v in series.tolist()]


def _check_number(name, value):
    if value is not None and (isinstance(value, bool) or not isinstance(value, numbers.Real)):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")


def analyse_table(frame, *, year=None, value=None, by=None, annual=None, year_start=1,
                  min_coverage=1.0, jobs=None, n1=None, split_year=None, alpha=0.05,
                  permutations=9999):
    """Every series of a frame analysed as the command line analyses the
    table the frame makes: one row per series, in the CSV's order and
    columns, with the network's q-values; the network's summary (per test:
    series, significant, expected, discoveries, Walker's smallest p and
    level) in .attrs["network"].

    A wide frame has a column (or the index) of years or dates and a column
    per station; a long one names its station column with by=. year= and
    value= name columns as --year-column and --value-column do (value= may
    be a list); annual= ("mean", "max", "min", "sum") makes daily or monthly
    records annual, with year_start and min_coverage as on the command line.
    NaN (or an empty word) is a missing value. jobs: threads (None: every
    core). A frame from read_table is analysed as its file is.
    """
    if not isinstance(frame, pd.DataFrame):
        raise TypeError(f"frame must be a pandas.DataFrame, not {type(frame).__name__}")
    meta = frame.attrs.get("hydrorand")
    lines = title = file_warnings = series_warnings = None
    series = ""
    if meta is not None and {"station", "year", "value", "line"} <= set(frame.columns):
        by = "station" if by is None else by
        year = "year" if year is None else year
        value = "value" if value is None else value
        lines = frame["line"].to_numpy(dtype=np.int64).tolist()
        frame = frame.drop(columns="line")
        title = meta.get("title")
        file_warnings = list(meta.get("warnings", []))
        series_warnings = dict(meta.get("series_warnings", {}))
        series = meta.get("path", "")
    elif not isinstance(frame.index, pd.RangeIndex) or frame.index.name is not None:
        # The index (years or dates) is the first column.
        frame = frame.reset_index()
    names = [str(c) for c in frame.columns]
    # By position: frame[name] would keep a Series of each column in the
    # frame's own cache for as long as the frame lives.
    columns = [_column(frame.iloc[:, k]) for k in range(frame.shape[1])]
    out, summary = _core.analyse_frame(
        names, columns, len(frame), series=series, year=year, value=value, by=by,
        annual=annual, year_start=year_start, min_coverage=min_coverage, n1=n1,
        split_year=split_year, alpha=alpha, permutations=permutations, jobs=jobs, lines=lines,
        title=title, file_warnings=file_warnings, series_warnings=series_warnings)
    result = pd.DataFrame(out)
    result.attrs["network"] = summary
    return result


def read_table(path, *, year=None, value=None, by=None, annual=None, year_start=None,
               min_coverage=None, missing=None, decimal_comma=False, date_format=None):
    """A table file read as the command line reads it (the same detection,
    options and refusals): the long frame of what it would analyse, one row
    per record (station, year, value, and the record's line in the file),
    daily or monthly records made annual with annual=. .attrs["hydrorand"]
    holds the detection report (what was recognised, the title), the
    warnings and the path, with which analyse_table gives the command line's
    rows of the file exactly.
    """
    with open(os.fspath(path), "rb") as f:
        data = f.read()
    got = _core.read_table(data, year=year, value=value, by=by, annual=annual,
                           year_start=year_start, min_coverage=min_coverage, missing=missing,
                           decimal_comma=decimal_comma, date_format=date_format)
    frame = pd.DataFrame({"station": pd.Series(got["station"], dtype=object),
                          "year": got["year"], "value": got["value"], "line": got["line"]})
    frame.attrs["hydrorand"] = {
        "path": os.fspath(path), "title": got["title"], "reading": got["reading"],
        "warnings": got["warnings"], "series_warnings": got["series_warnings"],
        "stations": got["stations"]}
    return frame
