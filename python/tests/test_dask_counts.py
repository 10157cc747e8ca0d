"""Counts of windows and their sum on a Dask cluster, against numpy and the
one-process counts of rasters written here with GDAL."""
import numpy
import pytest
from osgeo import gdal

import kalmeno
from rasters import write_raster

gdal.UseExceptions()


def expected_counts(*arrays, nodata=None):
    cells = numpy.concatenate([a.ravel() for a in arrays])
    if nodata is not None:
        cells = cells[cells != nodata]
    return numpy.unique(cells, return_counts=True)


@pytest.fixture()
def rasters(tmp_path):
    rng = numpy.random.default_rng(11)
    tiled = rng.integers(-300, 900, size=(203, 301)).astype(numpy.int16)
    tiled[::17, ::5] = -9999
    striped = rng.integers(0, 40000, size=(150, 97)).astype(numpy.uint16)
    striped[3:9, :] = 7
    return [
        (write_raster(str(tmp_path / "tiled.tif"), tiled, gdal.GDT_Int16, -9999,
                      ["TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=32"]), tiled, -9999),
        (write_raster(str(tmp_path / "striped.tif"), striped, gdal.GDT_UInt16, 7, ["BLOCKYSIZE=4"]), striped, 7),
    ]


def test_a_window_counts_its_cells_alone(rasters):
    path, array, nodata = rasters[0]
    cases = [(0, 0, 301, 203), (10, 20, 64, 32), (300, 202, 1, 1), (63, 31, 2, 2), (0, 100, 301, 1)]
    for column, row, width, height in cases:
        for threads in (1, 3):
            values, counts = kalmeno.value_counts(path, window=(column, row, width, height), threads=threads)
            want = expected_counts(array[row:row + height, column:column + width], nodata=nodata)
            numpy.testing.assert_array_equal(values, want[0])
            numpy.testing.assert_array_equal(counts, want[1])


def test_windows_outside_the_raster_are_refused(rasters):
    path, _, _ = rasters[0]
    with pytest.raises(kalmeno.Error, match="window"):
        kalmeno.value_counts(path, window=(300, 0, 2, 1))
    with pytest.raises(kalmeno.Error, match="window"):
        kalmeno.value_counts(path, window=(0, 200, 1, 4))
    for bad in [(-1, 0, 1, 1), (0, 0, 0, 1), (0, 0, 1, 0)]:
        with pytest.raises(ValueError):
            kalmeno.value_counts(path, window=bad)
    with pytest.raises(ValueError):
        kalmeno.value_counts(path, threads=-1)


@pytest.mark.parametrize("task_cells", [1, 2048, 20000, 1 << 30])
def test_windows_follow_the_blocks_and_cover_every_cell_once(rasters, task_cells):
    import kalmeno.dask
    for path, array, _ in rasters:
        block_x, block_y = gdal.Open(path).GetRasterBand(1).GetBlockSize()
        seen = numpy.zeros(array.shape, dtype=numpy.int32)
        for column, row, width, height in kalmeno.dask.windows(path, task_cells=task_cells):
            assert column % block_x == 0 and row % block_y == 0
            assert (column + width) % block_x == 0 or column + width == array.shape[1]
            assert (row + height) % block_y == 0 or row + height == array.shape[0]
            seen[row:row + height, column:column + width] += 1
        assert (seen == 1).all()


def test_merging_adds_up_exactly_beyond_what_a_double_holds():
    import kalmeno.dask
    big = (1 << 53) + 1
    values, counts = kalmeno.dask.merge_counts(
        (numpy.array([1, 5]), numpy.array([big, 2])), (numpy.array([5, 9]), numpy.array([3, 1])),
        (numpy.array([], dtype=numpy.int64), numpy.array([], dtype=numpy.int64)), (numpy.array([1]), numpy.array([1])))
    assert values.tolist() == [1, 5, 9]
    assert counts.tolist() == [big + 1, 5, 1]
    assert counts.dtype == numpy.int64
    empty = kalmeno.dask.merge_counts()
    assert len(empty[0]) == 0 and len(empty[1]) == 0


def test_bands_of_reals_are_refused(tmp_path):
    import kalmeno.dask
    path = write_raster(str(tmp_path / "reals.tif"), numpy.ones((4, 4), dtype=numpy.float32), gdal.GDT_Float32)
    with pytest.raises(ValueError, match="whole numbers"):
        kalmeno.dask.windows(path)


def test_counts_on_a_local_cluster_equal_the_one_process_counts(rasters):
    distributed = pytest.importorskip("distributed")
    import kalmeno.dask
    paths = [p for p, _, _ in rasters]
    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        # Small tasks, so that every worker counts some windows.
        graph = kalmeno.dask.count_tasks(paths, task_cells=2048, fan_in=4)
        values, counts = client.compute(graph).result()
        who = client.run(lambda: __import__("os").getpid())
        assert len(set(who.values())) == 3
        one_each = kalmeno.dask.value_counts(paths[0], client=client, task_cells=4096)

    singles = [kalmeno.value_counts(p, exact=True) for p in paths]
    merged = kalmeno.dask.merge_counts(*singles)
    numpy.testing.assert_array_equal(values, merged[0])
    numpy.testing.assert_array_equal(counts, merged[1])
    numpy.testing.assert_array_equal(one_each[0], singles[0][0])
    numpy.testing.assert_array_equal(one_each[1], singles[0][1])
    # And against numpy, NoData of each raster left out.
    (_, tiled, nd1), (_, striped, nd2) = rasters
    a = expected_counts(tiled, nodata=nd1)
    b = expected_counts(striped, nodata=nd2)
    want = kalmeno.dask.merge_counts(a, b)
    numpy.testing.assert_array_equal(values, want[0])
    numpy.testing.assert_array_equal(counts, want[1])


def test_counts_on_the_default_scheduler(rasters):
    import kalmeno.dask
    path, array, nodata = rasters[0]
    values, counts = kalmeno.dask.value_counts(path, task_cells=5000)
    want = expected_counts(array, nodata=nodata)
    numpy.testing.assert_array_equal(values, want[0])
    numpy.testing.assert_array_equal(counts, want[1])


def test_importing_kalmeno_leaves_dask_unloaded():
    import subprocess
    import sys
    out = subprocess.run([sys.executable, "-c", "import sys, kalmeno; print('dask' in sys.modules)"],
                         check=True, capture_output=True, text=True).stdout
    assert out.strip() == "False"
