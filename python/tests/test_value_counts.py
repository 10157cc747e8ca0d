"""Value counts of rasters written here with GDAL, against numpy."""
import concurrent.futures
import os

import numpy
import pytest
from osgeo import gdal

import kalmeno
from rasters import write_raster

gdal.UseExceptions()


@pytest.fixture()
def int_raster(tmp_path):
    rng = numpy.random.default_rng(7)
    array = rng.integers(-40, 300, size=(300, 200)).astype(numpy.int16)
    return write_raster(str(tmp_path / "classes.tif"), array, gdal.GDT_Int16), array


def test_exact_counts_equal_numpy_unique(int_raster):
    path, array = int_raster
    values, counts = kalmeno.value_counts(path, exact=True)
    expected_values, expected_counts = numpy.unique(array, return_counts=True)
    assert values.dtype == numpy.int64 and counts.dtype == numpy.int64
    numpy.testing.assert_array_equal(values, expected_values)
    numpy.testing.assert_array_equal(counts, expected_counts)


def test_nodata_cells_are_left_out_and_other_bands_counted(tmp_path):
    array = numpy.array([[1, 2, 2], [0, 0, 3]], dtype=numpy.uint8)
    path = write_raster(str(tmp_path / "small.tif"), array, gdal.GDT_Byte, nodata=0)
    values, counts = kalmeno.value_counts(path, exact=True)
    assert values.tolist() == [1, 2, 3] and counts.tolist() == [1, 2, 1]
    with pytest.raises(kalmeno.Error, match="no band 2"):
        kalmeno.value_counts(path, band=2)
    with pytest.raises(ValueError):
        kalmeno.value_counts(path, band=0)


def test_the_same_answer_as_the_command(int_raster):
    import json
    import subprocess
    path, _ = int_raster
    out = subprocess.run([os.environ.get("KALMENO_COMMAND", "kalmeno"), "values", path, "--exact", "--json"],
                         check=True, capture_output=True, text=True).stdout
    entries = json.loads(out)["entries"]
    values, counts = kalmeno.value_counts(path, exact=True)
    assert [e["value"] for e in entries] == values.tolist()
    assert [e["count"] for e in entries] == counts.tolist()


def test_reals_come_in_bins_by_their_lower_bound(tmp_path):
    array = numpy.linspace(0.0, 1.0, 100, dtype=numpy.float32).reshape(10, 10)
    path = write_raster(str(tmp_path / "reals.tif"), array, gdal.GDT_Float32)
    values, counts = kalmeno.value_counts(path, exact=True)
    assert values.dtype == numpy.float64
    assert counts.sum() == 100
    assert numpy.all(numpy.diff(values) > 0) and values[0] == pytest.approx(0.0)


def test_missing_rasters_and_fields_raise_error(int_raster, tmp_path):
    with pytest.raises(FileNotFoundError) as caught:
        kalmeno.value_counts(str(tmp_path / "absent.tif"))
    assert isinstance(caught.value, kalmeno.Error)
    assert any("not a raster" in r for r in caught.value.reasons), caught.value.reasons
    path, _ = int_raster
    with pytest.raises(kalmeno.Error, match="no field Nope"):
        kalmeno.value_counts(path, field="Nope")


def test_counts_run_in_threads_at_once(int_raster):
    path, array = int_raster
    expected = numpy.unique(array, return_counts=True)

    def count(_):
        values, counts = kalmeno.value_counts(path, exact=True)
        return numpy.array_equal(values, expected[0]) and numpy.array_equal(counts, expected[1])

    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        assert all(pool.map(count, range(24)))
