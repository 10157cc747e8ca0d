#!/usr/bin/python3
"""Exact value counts of a 10000 by 10000 Int16 GeoTIFF: numpy.unique on the
band read whole through GDAL's Python bindings, numpy.bincount on the same
array, and `kalmeno values --exact` on the same file, in one run.

    /usr/bin/python3 bench/numpy_unique.py [--kalmeno build/bin/kalmeno] [--raster FILE] [--repeat 5]

Without --raster the file is made in a temporary folder with the values the
benchmark program bench_cell_counts writes (bench/bench_cell_counts.cpp).
Run pinned to one core (taskset -c N) for figures worth comparing. Needs
/usr/bin/python3 with GDAL and numpy (python3-gdal, python3-numpy).
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from osgeo import gdal

SIDE = 10000
NODATA = -32768


def make_raster(path):
    ds = gdal.GetDriverByName("GTiff").Create(path, SIDE, SIDE, 1, gdal.GDT_Int16)
    ds.SetGeoTransform([500000, 10, 0, 4000000, 0, -10])
    band = ds.GetRasterBand(1)
    band.SetNoDataValue(NODATA)
    c = np.arange(SIDE, dtype=np.int64)
    for r in range(SIDE):
        row = (c // 7 + r // 5) % 3000 + (c * 31 + r * 17) % 97 - 500
        row[(c + r) % 1009 == 0] = NODATA
        band.WriteArray(row.astype(np.int16).reshape(1, SIDE), 0, r)
    ds = None


def timed(fn, repeat):
    times = []
    result = None
    for _ in range(repeat):
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def numpy_unique(path):
    ds = gdal.Open(path)
    a = ds.GetRasterBand(1).ReadAsArray()
    values, counts = np.unique(a[a != NODATA], return_counts=True)
    return len(values)


def numpy_bincount(path):
    ds = gdal.Open(path)
    a = ds.GetRasterBand(1).ReadAsArray()
    counts = np.bincount(a.ravel().view(np.uint16), minlength=65536)
    counts[np.array(NODATA, dtype=np.int16).view(np.uint16)] = 0
    return int(np.count_nonzero(counts))


def kalmeno_exact(kalmeno, path):
    out = subprocess.run([kalmeno, "values", path, "--exact"], check=True, capture_output=True, text=True).stdout
    return sum(1 for line in out.splitlines() if not line.startswith("NODATA"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kalmeno", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "kalmeno"))
    parser.add_argument("--raster")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    gdal.UseExceptions()
    with tempfile.TemporaryDirectory(prefix="kalmeno-bench-") as folder:
        path = args.raster or os.path.join(folder, "int16-10000.tif")
        if not args.raster:
            make_raster(path)
        numpy_unique(path)  # warm the page cache for every contender alike
        rows = [
            ("numpy.unique", lambda: numpy_unique(path)),
            ("numpy.bincount", lambda: numpy_bincount(path)),
            ("kalmeno values --exact", lambda: kalmeno_exact(args.kalmeno, path)),
        ]
        print(f"{'method':<26}{'median s':>10}{'values':>9}")
        for name, fn in rows:
            seconds, values = timed(fn, args.repeat)
            print(f"{name:<26}{seconds:>10.3f}{values:>9}")


if __name__ == "__main__":
    sys.exit(main())
