# SPDX-License-Identifier: MIT
# Trend tests on one series in plain numpy and scipy, written here from the
# methods' definitions in the style of the per-series Python packages
# (pyMannKendall's, not installed): the Mann-Kendall test with the tie
# correction (Kendall 1975), Hamed and Rao's variance correction (J. Hydrol.
# 204, 1998), the trend-free pre-whitened test (Yue, Pilon, Phinney and
# Cavadias, Hydrol. Process. 16, 2002) and Sen's slope (JASA 63, 1968). For
# bench/embedded_fronts.py: the same columns timed beside hydrorand's.
import numpy as np
from scipy.stats import norm


def mk_score(x):
    n = len(x)
    s = 0
    for k in range(n - 1):
        s += np.sign(x[k + 1:] - x[k]).sum()
    return s


def mk_variance(x):
    n = len(x)
    _, counts = np.unique(x, return_counts=True)
    return (n * (n - 1) * (2 * n + 5) - np.sum(counts * (counts - 1) * (2 * counts + 5))) / 18


def z_of(s, var):
    if s > 0:
        return (s - 1) / np.sqrt(var)
    if s < 0:
        return (s + 1) / np.sqrt(var)
    return 0.0


def sens_slope(x):
    n = len(x)
    slopes = []
    for k in range(n - 1):
        slopes.append((x[k + 1:] - x[k]) / np.arange(1, n - k))
    return np.median(np.concatenate(slopes))


def mann_kendall(x):
    s = mk_score(x)
    var = mk_variance(x)
    z = z_of(s, var)
    return z, 2 * norm.sf(abs(z))


def acf(x, nlags):
    y = x - x.mean()
    d = np.dot(y, y)
    return np.array([np.dot(y[: len(y) - k], y[k:]) / d for k in range(nlags + 1)])


def hamed_rao(x, alpha=0.05):
    n = len(x)
    s = mk_score(x)
    var = mk_variance(x)
    beta = sens_slope(x)
    detrended = x - beta * np.arange(1, n + 1)
    ranks = np.argsort(np.argsort(detrended)) + 1.0
    r = acf(ranks, n - 1)[1:]
    bound = norm.ppf(1 - alpha / 2) / np.sqrt(n)
    i = np.arange(1, n)
    kept = np.abs(r) > bound
    factor = 1 + 2 / (n * (n - 1) * (n - 2)) * np.sum(((n - i) * (n - i - 1) * (n - i - 2) * r)[kept])
    z = z_of(s, var * factor)
    return z, 2 * norm.sf(abs(z))


def trend_free_prewhitened(x):
    n = len(x)
    beta = sens_slope(x)
    detrended = x - beta * np.arange(1, n + 1)
    r1 = acf(detrended, 1)[1]
    whitened = detrended[1:] - r1 * detrended[:-1] + beta * np.arange(2, n + 1)
    return mann_kendall(whitened)


def analyse(x):
    """The columns both give: the trend test's z and p, Hamed and Rao's, the
    pre-whitened test's, and Sen's slope."""
    x = np.asarray(x, dtype=np.float64)
    return mann_kendall(x), hamed_rao(x), trend_free_prewhitened(x), sens_slope(x)
