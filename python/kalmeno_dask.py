"""Exact value counts of rasters too large for one machine, as Dask tasks.

A raster (or a list of rasters) is split into windows that follow its
blocks; each window is counted by ``kalmeno.value_counts(path,
window=...)`` in a task, and the counts are added up exactly (in 64-bit
integers, never through floating point), in a tree of merge tasks.
Whatever scheduler Dask is given runs the tasks: the threads of this
process by default, or a ``distributed`` cluster when a client is passed
(or has been made, which makes it the default)::

    from distributed import Client
    import kalmeno.dask

    client = Client("tcp://scheduler.example:8786")
    values, counts = kalmeno.dask.value_counts(["north.tif", "south.tif"], client=client)

Every worker opens the rasters by the paths given, so they must name the
same files on every worker (a shared file system), and ``kalmeno`` must be
importable there. Only bands of whole numbers are counted: the bins of a
band of reals depend on the range of the cells a window holds, so they do
not add up across windows.
"""
from __future__ import annotations

from typing import List, Sequence, Tuple, Union

import numpy

import kalmeno

__all__ = ["windows", "count_tasks", "value_counts", "merge_counts"]

# About this many cells a task, unless told otherwise: some 32 MiB of
# 16-bit cells, a few tenths of a second of counting.
DEFAULT_TASK_CELLS = 1 << 24

_WHOLE_NUMBER_TYPES = None


def _whole_number_types():
    global _WHOLE_NUMBER_TYPES
    if _WHOLE_NUMBER_TYPES is None:
        from osgeo import gdal
        names = ["GDT_Byte", "GDT_Int8", "GDT_UInt16", "GDT_Int16", "GDT_UInt32", "GDT_Int32", "GDT_UInt64",
                 "GDT_Int64"]
        _WHOLE_NUMBER_TYPES = {getattr(gdal, n) for n in names if hasattr(gdal, n)}
    return _WHOLE_NUMBER_TYPES


def windows(path: str, band: int = 1, task_cells: int = DEFAULT_TASK_CELLS) -> List[Tuple[int, int, int, int]]:
    """The windows (column, row, width, height) that cover the band, each of
    whole blocks (the last ones cut at the raster's edge) and of about
    ``task_cells`` cells: rows of blocks across the whole raster, or, when a
    single row of blocks already holds more, runs of blocks along it."""
    from osgeo import gdal
    if task_cells < 1:
        raise ValueError("task_cells must be at least 1")
    ds = gdal.OpenEx(path, gdal.OF_RASTER | gdal.OF_READONLY)
    if ds is None:
        raise kalmeno.Error(f"{path}: not a raster")
    if band < 1 or band > ds.RasterCount:
        raise kalmeno.Error(f"{path}: no band {band}")
    b = ds.GetRasterBand(band)
    if b.DataType not in _whole_number_types():
        raise ValueError(f"{path}: band {band} holds no whole numbers: bins of reals do not add up across windows")
    columns, rows = ds.RasterXSize, ds.RasterYSize
    block_x, block_y = b.GetBlockSize()
    block_x, block_y = max(1, min(block_x, columns)), max(1, min(block_y, rows))
    out = []
    if columns * block_y <= task_cells:
        step = max(1, task_cells // (columns * block_y)) * block_y
        for row in range(0, rows, step):
            out.append((0, row, columns, min(step, rows - row)))
    else:
        step = max(1, task_cells // (block_x * block_y)) * block_x
        for row in range(0, rows, block_y):
            height = min(block_y, rows - row)
            for column in range(0, columns, step):
                out.append((column, row, min(step, columns - column), height))
    return out


def merge_counts(*parts: Tuple[numpy.ndarray, numpy.ndarray]) -> Tuple[numpy.ndarray, numpy.ndarray]:
    """Counts of several windows added up: the values in ascending order, each
    with the sum of its counts, in 64-bit integers."""
    parts = [p for p in parts if len(p[0])]
    if not parts:
        return numpy.zeros(0, dtype=numpy.int64), numpy.zeros(0, dtype=numpy.int64)
    values = numpy.concatenate([numpy.asarray(p[0]) for p in parts])
    counts = numpy.concatenate([numpy.asarray(p[1], dtype=numpy.int64) for p in parts])
    unique, where = numpy.unique(values, return_inverse=True)
    total = numpy.zeros(len(unique), dtype=numpy.int64)
    numpy.add.at(total, where, counts)
    return unique, total


def _count_window(path: str, band: int, window: Tuple[int, int, int, int], threads: int):
    values, counts = kalmeno.value_counts(path, exact=True, band=band, window=tuple(window), threads=threads)
    return numpy.asarray(values), numpy.asarray(counts, dtype=numpy.int64)


def count_tasks(paths: Union[str, Sequence[str]], band: int = 1, task_cells: int = DEFAULT_TASK_CELLS,
                threads: int = 1, fan_in: int = 16):
    """The Dask graph of the counts, as one ``dask.delayed`` object whose
    result is (values, counts): one task per window, merged ``fan_in`` at a
    time. ``threads`` is what each task counts with (1: the workers' own
    threads share the machine)."""
    import dask
    if isinstance(paths, str):
        paths = [paths]
    if fan_in < 2:
        raise ValueError("fan_in must be at least 2")
    count = dask.delayed(_count_window)
    merge = dask.delayed(merge_counts)
    level = [count(path, band, w, threads, dask_key_name=f"kalmeno-count-{i}-{j}-{path}")
             for i, path in enumerate(paths) for j, w in enumerate(windows(path, band, task_cells))]
    if not level:
        return dask.delayed(merge_counts)()
    depth = 0
    while len(level) > 1:
        level = [merge(*level[k:k + fan_in], dask_key_name=f"kalmeno-merge-{depth}-{k}")
                 for k in range(0, len(level), fan_in)]
        depth += 1
    return level[0]


def value_counts(paths: Union[str, Sequence[str]], band: int = 1, client=None,
                 task_cells: int = DEFAULT_TASK_CELLS, threads: int = 1,
                 fan_in: int = 16) -> Tuple[numpy.ndarray, numpy.ndarray]:
    """Every cell of the band of one raster or of several counted as Dask
    tasks and added up exactly: (values, counts) as ``kalmeno.value_counts(
    path, exact=True)`` answers for one raster (NoData cells left out). With
    ``client`` (a ``distributed.Client``) the tasks run on its cluster;
    otherwise on Dask's default scheduler."""
    graph = count_tasks(paths, band, task_cells, threads, fan_in)
    if client is not None:
        return client.compute(graph).result()
    return graph.compute()
