# SPDX-License-Identifier: MIT
"""python3 -m hydrorand.grid: per-cell trends and change points of a NetCDF
grid, written as NetCDF, with a map of the slope.

    python3 -m hydrorand.grid IN.nc --var pr --annual sum --out trends.nc \\
        [--map map.png] [--scheduler ADDRESS] [--workers N]

Without --scheduler the cells run on a distributed.LocalCluster of --workers
processes on this machine; with it, on the cluster whose scheduler is at
ADDRESS (tcp://host:8786). A progress bar is shown on a terminal.
"""

import argparse
import os
import sys

from . import xarray as grid_xarray


def _parser():
    p = argparse.ArgumentParser(
        prog="python3 -m hydrorand.grid",
        description="Per-cell randomness, trend and change-point tests of a NetCDF grid "
                    "(hydrorand's command line, cell by cell).")
    p.add_argument("input", metavar="IN.nc", help="the NetCDF file to read")
    p.add_argument("--var", required=True, help="the variable to analyse")
    p.add_argument("--dim", default="time", help="the time dimension (default: time)")
    p.add_argument("--annual", choices=["mean", "max", "min", "sum"],
                   help="make daily or monthly records annual with this statistic")
    p.add_argument("--year-start", type=int, default=1, metavar="MONTH",
                   help="the month the (water) year starts in (default: 1)")
    p.add_argument("--min-coverage", type=float, default=1.0, metavar="F",
                   help="the share of a year's days or months that must be there (default: 1)")
    p.add_argument("--alpha", type=float, default=0.05, help="the level of the verdicts")
    p.add_argument("--field-alpha", type=float, metavar="A",
                   help="field significance: cells with q <= 2A (Wilks 2016)")
    p.add_argument("--permutations", type=int, default=9999,
                   help="draws of the permutation p-values (default: 9999; 0 none)")
    p.add_argument("--out", required=True, metavar="OUT.nc", help="the NetCDF file to write")
    p.add_argument("--map", metavar="MAP.png", help="a map of the slope, significant cells marked")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="a dask scheduler's address (default: a cluster on this machine)")
    p.add_argument("--workers", type=int, default=os.cpu_count() or 1, metavar="N",
                   help="worker processes of the cluster on this machine (default: one per core)")
    p.add_argument("--chunk", type=int, default=None, metavar="CELLS",
                   help="cells along each other dimension per chunk (default: a chunk per worker)")
    return p


def _spatial(ds):
    """The two dimensions a map is drawn over, latitude first when it is named."""
    dims = list(ds["trend_slope"].dims)
    if len(dims) != 2:
        raise ValueError(f"a map needs two dimensions besides time, not {len(dims)}")
    lat = [d for d in dims if str(d).lower() in ("lat", "latitude", "y", "rlat")]
    return (lat[0], [d for d in dims if d != lat[0]][0]) if lat else tuple(dims)


def write_map(ds, path):
    """A picture of the Theil-Sen slope per cell, the cells whose verdict finds a trend dotted."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy as np

    y_dim, x_dim = _spatial(ds)
    slope = ds["trend_slope"].transpose(y_dim, x_dim)
    x, y = ds[x_dim].values, ds[y_dim].values
    values = slope.values
    finite = values[np.isfinite(values)]
    limit = float(np.max(np.abs(finite))) if finite.size else 1.0
    fig, ax = plt.subplots(figsize=(9, 5), dpi=110)
    mesh = ax.pcolormesh(x, y, values, cmap="RdBu_r", vmin=-limit, vmax=limit, shading="auto")
    bar = fig.colorbar(mesh, ax=ax)
    bar.set_label("Theil-Sen slope" + (f" ({slope.attrs['units']})" if "units" in slope.attrs
                                        else " (per year)"))
    flags = ds["verdict"].transpose(y_dim, x_dim).values
    trend = (flags & 0b110) != 0
    yy, xx = np.nonzero(trend)
    if yy.size:
        ax.scatter(x[xx], y[yy], s=6, c="black", marker=".", label="trend in the verdict")
        ax.legend(loc="lower left", fontsize=8)
    ax.set_xlabel("longitude" if "lon" in str(x_dim).lower() else str(x_dim))
    ax.set_ylabel("latitude" if "lat" in str(y_dim).lower() else str(y_dim))
    ax.set_title(ds.attrs.get("title", "hydrorand"), fontsize=9)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def main(argv=None):
    args = _parser().parse_args(argv)
    import xarray as xr

    try:
        source = xr.open_dataset(args.input, use_cftime=None)
    except (OSError, ValueError) as error:
        print(f"hydrorand.grid: {args.input}: {error}", file=sys.stderr)
        return 2
    if args.var not in source:
        print(f"hydrorand.grid: {args.input}: no variable {args.var!r} (it holds "
              f"{', '.join(map(str, source.data_vars))})", file=sys.stderr)
        return 2
    da = source[args.var]
    others = [d for d in da.dims if d != args.dim]
    workers = max(1, args.workers)
    if args.chunk:
        chunks = {d: args.chunk for d in others}
    else:
        # About one chunk per worker along the first other dimension.
        first = others[0] if others else None
        chunks = {first: max(1, -(-da.sizes[first] // workers))} if first else {}
    da = da.chunk({**chunks, args.dim: -1})

    import distributed
    progress = sys.stderr.isatty()
    cluster = None
    if args.scheduler:
        client = distributed.Client(args.scheduler)
    else:
        cluster = distributed.LocalCluster(n_workers=workers, threads_per_worker=1,
                                           processes=True, dashboard_address=None)
        client = distributed.Client(cluster)
    try:
        try:
            ds = grid_xarray.analyse_grid(
                da, args.dim, annual=args.annual, year_start=args.year_start,
                min_coverage=args.min_coverage, alpha=args.alpha, permutations=args.permutations,
                field_alpha=args.field_alpha, scheduler=client, progress=progress)
        except (TypeError, ValueError) as error:
            print(f"hydrorand.grid: {args.input}: {error}", file=sys.stderr)
            return 2
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    # Written whole under another name, then renamed: a stopped run leaves
    # no half-written file.
    temporary = args.out + ".part"
    ds.to_netcdf(temporary)
    os.replace(temporary, args.out)
    if args.map:
        write_map(ds, args.map)
    print(f"{args.out}: {ds.attrs['cells_analysed']} of {ds.attrs['cells']} cells analysed "
          f"({ds.attrs['cells_all_missing']} all missing)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
