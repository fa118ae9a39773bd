#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""An independent model of hydrorand's arithmetic and of its result row.

Written from the definitions of the four randomness tests, in the most
direct form: every pair visited for Kendall's S, mid-ranks by counting,
single-precision storage by explicit rounding (struct 'f'), double-precision
intermediates in the order of evaluation the definitions give, and the
fixed-field rendering with exact decimal arithmetic. It shares no code with
the program, so when both agree byte for byte on many series, neither has
slipped.

Run as a test: model.py BINARY [COUNT] generates COUNT random series (with
heavy ties, negative zeros, constant runs and all lengths from 0 to 120),
runs the real binary on each with replies on standard input, and compares
the result row of every results file with the model's.
"""

import math
import os
import random
import struct
import subprocess
import sys
import tempfile
from decimal import ROUND_HALF_EVEN, Decimal


def f32(x):
    """Rounds a double to the nearest single-precision value."""
    return struct.unpack("f", struct.pack("f", x))[0]


C_033267 = f32(0.33267)
C_04361836 = f32(0.4361836)
C_M01201676 = f32(-0.1201676)
C_09372980 = f32(0.9372980)
C_25066283 = f32(2.5066283)


def fnred(x):
    negative = x < 0
    a = abs(x)
    t = f32(1.0 / (a * C_033267 + 1.0))
    z = math.exp(-(a * a) * 0.5) / C_25066283
    t2 = t * t
    q = (t * t2) * C_09372980 + (t2 * C_M01201676 + t * C_04361836)
    p = 1.0 - z * q
    return f32(1.0 - p if negative else p)


def normal_outcome(z):
    """asymptotic 1, statistic z and alfap from |z|, all as stored."""
    p = fnred(f32(abs(z)))
    return (1, f32(z), f32((1.0 - p) * 2.0))


def sign(d):
    return (d > 0) - (d < 0)


def tie_term(values):
    counts = {}
    for v in values:
        counts[v] = counts.get(v, 0) + 1  # -0.0 and 0.0 are one key
    return sum(t * (t - 1) * (2 * t + 5) for t in counts.values() if t > 1)


def kendall(x, y):
    n = max(len(x), 0)
    s = sum(sign(x[j] - x[i]) * sign(y[j] - y[i]) for i in range(n) for j in range(i + 1, n))
    if n <= 10:
        return (0, f32(s), None)
    v = (n * (n - 1) * (2 * n + 5) - (tie_term(x) + tie_term(y))) / 18.0
    if s == 0:
        return normal_outcome(0.0)
    if v <= 0:
        return (0, f32(s), None)
    root = math.sqrt(v)
    z = (s - 1) / root if s > 0 else (s + 1) / root
    return normal_outcome(z)


def mid_ranks(values):
    ranks = []
    ties = False
    for v in values:
        less = sum(1 for w in values if w < v)
        equal = sum(1 for w in values if w == v)
        ties = ties or equal > 1
        a, b = less + 1, less + equal
        ranks.append(f32((a + b) * 0.5))
    return ranks, ties


def mann_whitney(first, second):
    n1, n2 = len(first), len(second)
    n = n1 + n2
    ranks, ties = mid_ranks(first + second)
    s = 0.0
    for r in ranks[:n1]:
        s = f32(s + r)
    if not ties and n1 <= 10 and n2 <= 10:
        return (0, s, None)
    e = f32(n1 * (n + 1) / 2)
    if not ties:
        var = ((n1 * n2) * (n + 1.0)) / 12
    else:
        q = 0.0
        for r in ranks:
            q += r * r
        var = (q * (n1 * n2)) / (n * (n - 1)) - ((n + 1.0) * ((n + 1.0) * (n1 * n2))) / (
            (n - 1) * 4)
    sigma = math.sqrt(var)
    if s > e:
        z = ((s - 0.5) - e) / sigma
    elif s == e:
        z = 0.0
    else:
        z = ((s + 0.5) - e) / sigma
    return normal_outcome(z)


def deviations(values):
    if not values:
        return []
    total = 0.0
    for v in values:
        total += v
    mean = total / len(values)
    return [f32(abs(v - mean)) for v in values]


def squared_ranks(first, second):
    n1, n2 = len(first), len(second)
    n = n1 + n2
    ranks, ties = mid_ranks(deviations(first) + deviations(second))
    t = 0.0
    for r in ranks[:n1]:
        t = f32(t + r * r)
    if not ties and n1 <= 10 and n2 <= 10:
        return (0, t, None)
    if not ties:
        e = f32(((n1 * (n + 1)) * (n * 2.0 + 1.0)) / 6)
        var = ((n * 8.0 + 11.0) * ((n * 2.0 + 1.0) * ((n + 1.0) * (n1 * n2)))) / 180
    else:
        s2 = 0.0
        s4 = 0.0
        for r in ranks:
            s2 += r * r
            s4 += (r * r) * (r * r)
        m = s2 / n
        e = f32(n1 * m)
        var = (s4 * (n1 * n2)) / (n * (n - 1)) - (m * (m * (n1 * n2))) / (n - 1)
    if var <= 0:
        return normal_outcome(0.0)
    return normal_outcome((t - e) / math.sqrt(var))


def fixed(value, w):
    """The fixed field of w columns with 3 decimals."""
    if math.isnan(value):
        return (" NaN" + " " * w)[:w] if w >= 4 else "*" * w
    if math.isinf(value):
        word = " Infinity" if value > 0 else " -Infinity"
        return word.ljust(w) if w >= len(word) else "*" * w
    rounded = Decimal(abs(value)).quantize(Decimal("0.001"), rounding=ROUND_HALF_EVEN)
    digits = "%s" % rounded
    negative = math.copysign(1.0, value) < 0 and rounded != 0
    text = ("-" if negative else "") + digits
    if len(text) <= w:
        return text.rjust(w)
    zero = 1 if negative else 0
    if text[zero:zero + 2] == "0.":
        text = text[:zero] + text[zero + 1:]
        if len(text) <= w:
            return text.rjust(w)
    return "*" * w


def result_row(series, n1):
    n = len(series)
    outcomes = [
        kendall(series[:-1] if n > 0 else [], series[1:]),
        kendall([f32(i + 1) for i in range(n)], series),
        mann_whitney(series[:n1], series[n1:]),
        squared_ranks(series[:n1], series[n1:]),
    ]
    row = " " * 8 + (str(n).rjust(2) if len(str(n)) <= 2 else "**")
    for (asymptotic, statistic, alfap), w in zip(outcomes, (7, 6, 8, 8)):
        marker, reported = ("(Y)", alfap) if asymptotic else ("(N)", 2.0)
        row += " " + fixed(statistic, w) + " " + marker + " " + fixed(reported, 5)
    return row


def random_series(rng):
    n = rng.choice([0, 1, 2, 3, 5, 10, 11, 12, 13, 20, 21, 22, 25, 30, 40, 60, 80, 99, 100, 120])
    kind = rng.choice(["uniform", "ties", "constant", "integers", "zeros"])
    values = []
    for _ in range(n):
        if kind == "uniform":
            v = f32(rng.uniform(-1000, 3000))
        elif kind == "ties":
            v = float(rng.choice([612, 845, 530, 702.5, 0.1, 0.2, 0.3]))
        elif kind == "constant":
            v = 7.25
        elif kind == "integers":
            v = float(rng.randint(0, 9))
        else:
            v = rng.choice([0.0, -0.0, 1.0, 2.0, 0.0])
        values.append(f32(v))
    return values


def literal(v):
    """A decimal text that reads back as exactly this single-precision value."""
    if v == 0:
        return "-0.0" if math.copysign(1.0, v) < 0 else "0.0"
    return repr(v)  # shortest repr of the double, which equals the float exactly


def run_binary(binary, series, reply):
    with tempfile.TemporaryDirectory() as directory:
        lines = ["Serie de ensaio"] + [
            "%d %s" % (1900 + i, literal(v)) for i, v in enumerate(series)]
        with open(os.path.join(directory, "s.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")
        subprocess.run([binary], input=("s.txt\nr.txt\n" + reply).encode(), cwd=directory,
                       stdout=subprocess.DEVNULL, check=True)
        with open(os.path.join(directory, "r.txt"), "rb") as f:
            return f.read().split(b"\r\n")[23].decode()


def main():
    binary = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 150
    rng = random.Random(20261222)
    failures = 0
    for case in range(count):
        series = random_series(rng)
        n = len(series)
        if rng.random() < 0.5:
            reply, n1 = "N\n", n // 2
        else:
            n1 = rng.randint(0, n)
            reply = "S\n%d\n" % n1
        expected = result_row(series, n1)
        actual = run_binary(binary, series, reply)
        if actual != expected:
            failures += 1
            print("case %d: N=%d N1=%d series=%r" % (case, n, n1, series))
            print("  model:   %r" % expected)
            print("  program: %r" % actual)
    print("%d of %d series differ" % (failures, count))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
