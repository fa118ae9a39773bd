#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Writes a small NetCDF grid for the grid front's worked example: monthly
# precipitation over 40 x 60 cells of the Iberian Peninsula, 1961-2020, AR(1)
# noise about a seasonal cycle, a drying trend growing to the south-east and
# the sea all missing. Usage: synthetic_grid.py OUT.nc
import sys

import numpy as np
import pandas as pd
import xarray as xr

rng = np.random.default_rng(1961)
lat = np.linspace(43.75, 36.25, 40)  # north to south, as many products store it
lon = np.linspace(-9.75, 4.75, 60)
time = pd.date_range("1961-01-01", "2020-12-01", freq="MS")
months = time.month.to_numpy()
noise = np.empty((len(time), len(lat), len(lon)))
noise[0] = rng.normal(size=(len(lat), len(lon)))
for t in range(1, len(time)):
    noise[t] = 0.3 * noise[t - 1] + rng.normal(size=(len(lat), len(lon)))
season = 60.0 + 40.0 * np.cos((months - 1) * 2 * np.pi / 12)[:, None, None]
drying = (np.arange(len(time)) / len(time))[:, None, None] * \
    (np.linspace(0.0, 1.0, len(lat))[:, None] * np.linspace(0.0, 1.0, len(lon))[None, :]) * 40.0
pr = np.maximum(0.0, season + 15.0 * noise - drying).astype(np.float32)
sea = (lon[None, :] < -9.0 + 0.2 * (lat[:, None] - 36.0)) | (lat[:, None] < 37.0) & (lon[None, :] > 0.0)
pr[:, sea] = np.nan
da = xr.DataArray(pr, dims=("time", "lat", "lon"), coords={"time": time, "lat": lat, "lon": lon},
                  name="pr", attrs={"units": "mm", "long_name": "monthly precipitation"})
da.to_dataset().to_netcdf(sys.argv[1])
