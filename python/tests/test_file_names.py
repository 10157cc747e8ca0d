"""A file name that is not UTF-8 (Latin-1 bytes) opens as GDAL opens it, given
as bytes, as the str os.fsdecode makes of them (surrogate escapes) or as a
pathlib.Path; a value's text keeps such a name, so that os.fsencode gives its
bytes back."""
import os
import pathlib
import pickle

import numpy
import pytest
from osgeo import gdal

import kalmeno

gdal.UseExceptions()
LEGACY = pathlib.Path(__file__).resolve().parents[2] / "tests" / "data" / "legacy"


def make_raster(path_bytes):
    """A 4 x 3 raster of cell size 30 holding 0 to 11, made by GDAL under the bytes given."""
    ds = gdal.GetDriverByName("GTiff").Create(path_bytes, 4, 3, 1, gdal.GDT_Int32)
    ds.SetGeoTransform([0, 30, 0, 90, 0, -30])
    ds.GetRasterBand(1).WriteArray(numpy.arange(12, dtype=numpy.int32).reshape(3, 4))
    ds = None
    assert os.path.isfile(path_bytes)
    return path_bytes


NAMES = [b"caf\xe9.tif", "café.tif".encode(), b"d\xe9j\xe0/r\xe9sum\xe9.tif", b"\xff\xfe.tif"]


@pytest.mark.parametrize("name", NAMES, ids=["latin-1", "utf-8", "latin-1 folder", "no utf-8 at all"])
def test_a_raster_of_any_name_opens_however_the_path_is_given(tmp_path, name):
    (tmp_path / os.fsdecode(b"d\xe9j\xe0")).mkdir(exist_ok=True)
    raw = make_raster(os.fsencode(tmp_path) + b"/" + name)
    for given in (raw, os.fsdecode(raw), pathlib.Path(os.fsdecode(raw))):
        with pytest.warns(UserWarning):  # the cells were counted: no statistics stored
            counts = kalmeno.value_counts(given)
        assert counts.values.tolist() == list(range(12)), given
        assert counts.counts.tolist() == [1] * 12
        for text in (raw, os.fsdecode(raw)):
            assert kalmeno.value("GPKaCellSize", text).text == "30"


def test_a_text_keeps_a_name_that_is_not_utf8(tmp_path):
    raw = os.fsencode(tmp_path) + b"/caf\xe9.tif"
    value = kalmeno.value("GPString", os.fsdecode(raw))
    assert os.fsencode(value.text) == raw
    assert os.fsencode(str(value)) == raw
    assert eval(repr(value), {"kalmeno": kalmeno}) == value
    assert os.fsencode(pickle.loads(pickle.dumps(value)).text) == raw
    # The XML form stays well-formed: such a byte is U+FFFD there.
    xml = value.xml()
    assert "\ufffd" in xml
    xml.encode("utf-8")
    # A surrogate that stands for no byte is refused, as Python refuses it.
    with pytest.raises(UnicodeEncodeError):
        kalmeno.value("GPString", "a\ud800b")


def test_a_legacy_document_of_a_latin1_name_imports(tmp_path):
    raw = os.fsencode(tmp_path) + b"/site \xe9t\xe9.xml"
    with open(raw, "wb") as out:
        out.write((LEGACY / "site_model.xml").read_bytes())
    model = kalmeno.import_model(raw)
    saved = os.fsencode(tmp_path) + b"/mod\xe8le.xml"
    model.save(saved)
    assert os.path.isfile(saved)
    assert kalmeno.import_model(os.fsdecode(raw)).report()["counts"] == model.report()["counts"]


def test_a_missing_latin1_name_is_file_not_found(tmp_path):
    raw = os.fsencode(tmp_path) + b"/nix\xe9.tif"
    with pytest.raises(FileNotFoundError) as caught:
        kalmeno.value_counts(raw)
    assert caught.value.filename == os.fsdecode(raw)
