# SPDX-License-Identifier: MIT
# The Python front against the command line: the CSV's numbers to the bit on
# every example and on random series, the table front's rows, errors and
# statuses, the GIL released, Ctrl-C, and no end of the interpreter when a
# series fails. HYDRORAND_BINARY names the command line (default: build/).
import csv
import io
import math
import os
import signal
import struct
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pandas as pd
import pytest

import hydrorand
from hydrorand import _core

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLES = os.path.join(ROOT, "examples")
BINARY = os.environ.get("HYDRORAND_BINARY", os.path.join(ROOT, "build", "hydrorand"))


def command_line(args, cwd=None):
    """The command line's CSV rows as dicts of the fields' text."""
    p = subprocess.run([BINARY, "--csv"] + args, capture_output=True, cwd=cwd, check=False)
    return list(csv.DictReader(io.StringIO(p.stdout.decode())))


def bits(x):
    return struct.pack("<d", x)


def assert_row_equal(row, fields, skip=()):
    """A front's row (a Series or a dict) equal to the CSV's fields: words as
    written, numbers to the bit (NaN for an empty field)."""
    for name in hydrorand.COLUMNS:
        if name in skip:
            continue
        text, got = fields[name], row[name]
        if name in {"series", "title", "message", "warnings", "station", "verdict"}:
            assert got == text, name
        elif name == "status":
            assert int(got) == int(text), name
        elif text == "":
            assert math.isnan(got), (name, got)
        else:
            assert bits(float(got)) == bits(float(text)), (name, got, text)


def own_format(path):
    """The title and the (year, value) records of a series file."""
    with open(path) as f:
        lines = f.read().splitlines()
    pairs = [line.replace(",", " ").split() for line in lines[1:] if line.strip()]
    return np.array([float(p[0]) for p in pairs]), np.array([p[1] for p in pairs], dtype=np.float32)


@pytest.mark.parametrize("name", sorted(f for f in os.listdir(EXAMPLES) if f.endswith(".txt")))
def test_every_example_series_is_the_csv_to_the_bit(name):
    path = os.path.join(EXAMPLES, name)
    [fields] = command_line([path])
    years, values = own_format(path)
    row = hydrorand.analyse(values, years)
    # The title and the series' name come from the file, which analyse never sees.
    assert_row_equal(row, fields, skip={"series", "title"})


TABLES = [
    ("caudal_diario.csv", ["--annual", "mean", "--min-coverage", "0.5"],
     dict(annual="mean", min_coverage=0.5)),
    ("estacoes_longo.csv", ["--by", "1"], dict(by="1")),
    ("mensal_largo.csv", [], {}),
    ("postos_ponto_e_virgula.csv", [], {}),
]


@pytest.mark.parametrize("name,args,options", TABLES)
def test_a_table_read_and_analysed_is_the_command_lines_rows(name, args, options):
    path = os.path.join(EXAMPLES, name)
    rows = command_line(args + [path])
    assert rows and all(r["status"] == "0" for r in rows), rows[:1]
    frame = hydrorand.read_table(path, **options)
    table = hydrorand.analyse_table(frame)
    assert len(table) == len(rows)
    for (_, row), fields in zip(table.iterrows(), rows):
        assert_row_equal(row, fields)
    summary = table.attrs["network"]
    assert [s["test"] for s in summary] == ["autocorrelation", "trend", "mean", "variance"]
    assert summary[1]["series"] == len(rows)


def test_a_table_with_an_empty_column_keeps_its_failed_row(tmp_path):
    path = tmp_path / "gaps.csv"
    path.write_text("year,a,b,c\n" + "".join("%d,%s,,%s\n" % (1960 + k, 10 + k % 7, 3 + k % 5)
                                             for k in range(30)))
    rows = command_line([str(path)])
    table = hydrorand.analyse_table(hydrorand.read_table(path))
    assert [r["status"] for r in rows] == ["0", "83", "0"]
    assert len(table) == 3
    for (_, row), fields in zip(table.iterrows(), rows):
        assert_row_equal(row, fields)


def write_series(path, years, values):
    with open(path, "w") as f:
        f.write("random\n")
        for y, v in zip(years, values):
            f.write("%d %s\n" % (y, np.format_float_positional(v, unique=True) if not math.isnan(v) else ""))


@pytest.mark.parametrize("seed,n", [(1, 2), (2, 3), (3, 11), (4, 60), (5, 81), (6, 500), (7, 1001),
                                    (8, 5000), (9, 100000)])
def test_random_series_with_ties_and_gaps_are_the_csv_to_the_bit(tmp_path, seed, n):
    rng = np.random.default_rng(seed)
    # Ties (values on a coarse grid) and missing years (steps of 2).
    values = (np.round(rng.normal(500, 100, n) / rng.choice([0.1, 1, 10])) *
              rng.choice([0.1, 1, 10])).astype(np.float32)
    years = 1000 + np.cumsum(rng.choice([1, 1, 1, 2], n))
    path = tmp_path / "s.txt"
    write_series(path, years, values)
    [fields] = command_line([str(path), "--permutations", "999"])
    row = hydrorand.analyse(values, years, permutations=999)
    assert_row_equal(row, fields, skip={"series", "title"})


def test_a_wide_frame_is_the_table_it_makes(tmp_path):
    rng = np.random.default_rng(4)
    frame = pd.DataFrame({"a": rng.normal(size=40), "b": rng.gamma(2.0, size=40)},
                         index=pd.Index(np.arange(1961, 2001), name="year"))
    frame.loc[1970, "b"] = np.nan  # a missing value: the year is left out
    path = tmp_path / "wide.csv"
    frame.to_csv(path)
    rows = command_line([str(path)])
    table = hydrorand.analyse_table(frame)
    assert list(table.columns) == hydrorand.COLUMNS
    for (_, row), fields in zip(table.iterrows(), rows):
        # Lines name rows of the frame (row 1 is line 2, after the header).
        assert_row_equal(row, fields, skip={"series"})
    assert "1970" in table.loc[1, "warnings"]


def test_bad_arguments_raise_with_the_command_lines_words():
    x = np.arange(10.0)
    cases = [
        (dict(alpha=2), ValueError, "invalid value for --alpha: '2' (a level between 0 and 1"),
        (dict(alpha="0.05"), TypeError, "alpha must be a number, not str"),
        (dict(permutations=-1), ValueError, "invalid value for --permutations: '-1'"),
        (dict(permutations=9.5), TypeError, "permutations must be an integer, not float"),
        (dict(n1=-2), ValueError, "invalid value for --n1: '-2' (a whole number from 0)"),
        (dict(n1=2, split_year=1), ValueError, "give one of them"),
    ]
    for options, error, words in cases:
        with pytest.raises(error) as raised:
            hydrorand.analyse(x, **options)
        assert words in str(raised.value)
    with pytest.raises(TypeError, match="values must be numbers"):
        hydrorand.analyse(["a", "b"])
    with pytest.raises(ValueError, match="invalid value for --annual: 'median'"):
        hydrorand.analyse_table(pd.DataFrame({"year": [1, 2], "q": [1.0, 2.0]}), annual="median")
    # Row 3 of the frame is line 4 of its text, after the header.
    with pytest.raises(ValueError, match=r"line 4: repeated year 1961 \(also on line 3\)"):
        hydrorand.analyse_table(pd.DataFrame({"year": [1960, 1961, 1961], "q": [1.0, 2.0, 3.0]}))


def test_a_failing_series_is_a_status_and_the_interpreter_goes_on():
    cases = [
        (dict(values=[1.0, 2.0, 3.0, 4.0], n1=9), 85, "--n1 9 is outside 0..4"),
        (dict(values=[1.0, 2.0, 3.0], years=[1, 3, 2]), 80, "line 3: years not strictly increasing"),
        (dict(values=[1.0, 2.0], years=[1, 1.5]), 81, "line 2: year 1.5 is not a whole number"),
        (dict(values=[np.nan, np.nan]), 83, "no values"),
        (dict(values=[1.0, 2.0, 3.0], split_year=1990), 86, "no record has the year 1990"),
    ]
    for options, status, words in cases:
        row = hydrorand.analyse(**options)
        assert row["status"] == status and row["message"].startswith(words), row["message"]
        assert math.isnan(row["trend_statistic"])


def run_python(code, timeout=120):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=timeout, env=env)


def test_memory_that_runs_out_is_status_41_not_an_end():
    p = run_python("""
        import resource, numpy as np, hydrorand
        x = np.random.default_rng(1).normal(size=30_000_000).astype(np.float32)
        resource.setrlimit(resource.RLIMIT_AS, (2_500_000_000, 2_500_000_000))
        r = hydrorand.analyse(x, permutations=0)
        print(r["status"], r["message"])
        print(hydrorand.analyse([1.0, 2.0, 3.0, 5.0])["status"])
    """)
    assert p.returncode == 0, p.stderr
    assert p.stdout.splitlines() == ["41 insufficient virtual memory", "0"]


def test_the_gil_is_released_while_a_series_is_analysed():
    x = np.random.default_rng(2).normal(size=400_000).astype(np.float32)
    state = {"in_call": False, "done": False}

    def work():
        state["in_call"] = True
        hydrorand.analyse(x, permutations=0)
        state["done"] = True

    worker = threading.Thread(target=work)
    worker.start()
    counted = 0
    while not state["done"]:
        if state["in_call"]:
            counted += 1
    worker.join()
    # With the GIL held through the call this thread would not run at all
    # until the call returned.
    assert counted > 10000


# One long series, and a block of many cells spread over threads.
LONG_CALLS = [
    "x = rng.normal(size=3_000_000).astype(np.float32)\n"
    "call = lambda: hydrorand.analyse(x, permutations=0)",
    "x = rng.normal(size=(50_000, 200)).astype(np.float32)\n"
    "call = lambda: _core.analyse_block(x, np.arange(200.0), jobs=4)",
]


@pytest.mark.parametrize("long_call", LONG_CALLS)
def test_ctrl_c_stops_a_long_call_with_keyboard_interrupt(long_call):
    p = run_python("""
        import os, signal, threading, time, numpy as np, hydrorand
        from hydrorand import _core
        rng = np.random.default_rng(3)
""" + textwrap.indent(long_call, " " * 8) + """
        sent = []
        def interrupt():
            sent.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGINT)
        threading.Timer(0.5, interrupt).start()
        try:
            call()
            print("finished")
        except KeyboardInterrupt:
            print("interrupted %.3f" % (time.monotonic() - sent[0]))
        print(hydrorand.analyse([1.0, 2.0, 3.0, 5.0])["status"])
    """)
    assert p.returncode == 0, p.stderr
    words = p.stdout.split()
    assert words[0] == "interrupted" and words[2] == "0", p.stdout
    # Well before the call would have ended (seconds); the figure is in bench/.
    assert float(words[1]) < 1.0


def test_the_chunk_kernel_is_analyse_per_cell():
    rng = np.random.default_rng(5)
    block = rng.normal(size=(7, 30))
    block[2, 5] = np.nan
    block[4, :] = np.nan
    years = np.arange(1971.0, 2001.0)
    out = _core.analyse_block(block, years, permutations=99, jobs=3)
    assert list(out) == hydrorand.COLUMNS
    assert out["status"].dtype == np.int32 and out["trend_statistic"].dtype == np.float64
    assert out["status"][4] == 83
    for cell in range(7):
        row = hydrorand.analyse(block[cell], years, permutations=99)
        for name in hydrorand.COLUMNS:
            if name.endswith("_q"):
                continue  # over the block's cells
            a, b = out[name][cell], row[name]
            assert a == b or (isinstance(a, float) and math.isnan(a) and math.isnan(b)), name
    p = np.stack([out["autocorrelation_exact_p"], out["trend_exact_p"], out["mean_exact_p"],
                  out["variance_exact_p"]], axis=1)
    p = np.where(np.isnan(p), np.stack([out[t + "_normal_p"] for t in
                                        ("autocorrelation", "trend", "mean", "variance")], 1), p)
    np.testing.assert_array_equal(_core.network_q(p)[:, 1], out["trend_q"])
