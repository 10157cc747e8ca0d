"""The module keeps Python's conventions: paths as str, bytes or pathlib.Path,
a __version__, OSError subclasses for file problems, messages that are
messages, values that pickle and show themselves, data types described and
drawn as the command describes and draws them."""
import copy
import errno
import json
import os
import pathlib
import pickle
import re
import subprocess

import numpy
import pytest
from osgeo import gdal

import kalmeno
from rasters import write_raster

gdal.UseExceptions()
LEGACY = pathlib.Path(__file__).resolve().parents[2] / "tests" / "data" / "legacy"


def run_command(*args):
    return subprocess.run([os.environ.get("KALMENO_COMMAND", "kalmeno"), *args], capture_output=True, text=True)


@pytest.fixture()
def raster(tmp_path):
    array = numpy.array([[1, 2, 2, 0], [3, 0, 3, 3]], dtype=numpy.int16)
    return write_raster(tmp_path / "small.tif", array, nodata=0), array


def test_version_is_the_commands():
    done = run_command("--version")
    assert done.returncode == 0, done.stderr
    assert re.fullmatch(r"\d+\.\d+\.\d+", kalmeno.__version__)
    assert done.stdout.split()[1] == kalmeno.__version__


@pytest.mark.parametrize("kind", [str, pathlib.Path, os.fsencode])
def test_paths_are_str_bytes_or_path_like(kind, raster, tmp_path):
    path, _ = raster
    values, counts = kalmeno.value_counts(kind(path), exact=True)
    assert values.tolist() == [1, 2, 3] and counts.tolist() == [1, 2, 3]
    model = kalmeno.import_model(kind(LEGACY / "site_model.xml"))
    model.save(kind(tmp_path / "m.xml"))
    assert (tmp_path / "m.xml").read_text().startswith("<?xml")
    model.graph(kind(tmp_path / "g.svg"))
    assert "<svg" in (tmp_path / "g.svg").read_text()
    kalmeno.picture(kalmeno.value("GPKaRadius", "FIXED 500 3"), kind(tmp_path / "r.svg"))
    assert (tmp_path / "r.svg").exists()


def test_a_path_of_another_kind_is_a_type_error():
    for bad in (42, None, ["a.tif"]):
        with pytest.raises(TypeError, match="os.PathLike"):
            kalmeno.value_counts(bad)
    with pytest.raises(ValueError, match="NUL"):
        kalmeno.import_model("a\0b.xml")


def test_a_message_quoting_a_file_name_that_is_not_utf8_still_raises(tmp_path):
    latin = os.fsencode(tmp_path) + b"/r\xe9sum\xe9.tif"
    with pytest.raises(FileNotFoundError) as caught:
        kalmeno.value_counts(latin)
    assert caught.value.filename == os.fsdecode(latin)
    assert any("\ufffd" in r for r in caught.value.reasons), caught.value.reasons


def file_cases(tmp_path):
    folder = tmp_path / "folder"
    folder.mkdir()
    missing = tmp_path / "absent.tif"
    return [
        (lambda: kalmeno.value_counts(missing), FileNotFoundError, errno.ENOENT, missing, 0x80030002),
        (lambda: kalmeno.value_counts(folder), IsADirectoryError, errno.EISDIR, folder, 0x80070057),
        (lambda: kalmeno.import_model(tmp_path / "absent.xml"), FileNotFoundError, errno.ENOENT,
         tmp_path / "absent.xml", 0x80030002),
        (lambda: kalmeno.import_model(folder), IsADirectoryError, errno.EISDIR, folder, 0x80070057),
        (lambda: kalmeno.import_model(LEGACY / "site_model.xml").save(tmp_path / "no such folder" / "m.xml"),
         FileNotFoundError, errno.ENOENT, tmp_path / "no such folder" / "m.xml", 0x80030002),
        (lambda: kalmeno.import_model(LEGACY / "site_model.xml").save(folder), IsADirectoryError, errno.EISDIR,
         folder, 0x80070057),
        (lambda: kalmeno.picture(kalmeno.value("GPKaRadius", "FIXED 500 3"), folder), IsADirectoryError,
         errno.EISDIR, folder, 0x80070057),
    ]


def test_file_problems_raise_os_errors_that_are_kalmeno_errors(tmp_path):
    for call, builtin, code, name, status in file_cases(tmp_path):
        with pytest.raises(builtin) as caught:
            call()
        e = caught.value
        assert isinstance(e, kalmeno.Error) and isinstance(e, OSError)
        assert e.errno == code and e.filename == str(name)
        assert e.status == status
        assert e.reasons, "what the command said comes with it"
        assert str(e).startswith(f"[Errno {code}]")


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads and writes files whatever their permissions")
def test_a_file_that_may_not_be_read_is_a_permission_error(raster):
    path, _ = raster
    os.chmod(path, 0)
    try:
        with pytest.raises(PermissionError) as caught:
            kalmeno.value_counts(path)
        assert isinstance(caught.value, kalmeno.Error) and caught.value.errno == errno.EACCES
    finally:
        os.chmod(path, 0o644)


def test_errors_carry_a_status_and_the_reasons_behind_them(tmp_path):
    cases = [
        (lambda: kalmeno.value_from_stream("GPKaCellSize", b"\x01"), "no readable GPKaCellSize record"),
        (lambda: kalmeno.value_from_xml("<not a document"), "no readable value"),
        (lambda: kalmeno.value("GPKaCelSize", "10"), "did you mean GPKaCellSize"),
        (lambda: kalmeno.describe("GPKaCelSize"), "did you mean GPKaCellSize"),
        (lambda: kalmeno.picture(kalmeno.value("GPKaCellSize", "30")), "no picture for a GPKaCellSize"),
    ]
    for call, words in cases:
        with pytest.raises(kalmeno.Error) as caught:
            call()
        e = caught.value
        assert not isinstance(e, OSError)
        assert words in str(e)
        assert isinstance(e.status, int) and e.status & 0x80000000, hex(e.status)
        assert "status 0x" not in str(e), "the status is an attribute, not words ahead of the reason"
        assert isinstance(e.reasons, list)
    garbage = tmp_path / "garbage.xml"
    garbage.write_bytes(b"\x00\x01<<not xml")
    with pytest.raises(kalmeno.Error) as caught:
        kalmeno.import_model(garbage)
    assert not isinstance(caught.value, OSError), "a file that is there but holds no document"


@pytest.mark.parametrize("type_name,text,reason", [
    ("GPKaCellSize", "-5", "a cell size must be above 0 (-5)"),
    ("GPKaRemap", "1 2;3 4;x y z", 'record 3 "x y z"'),
    ("GPKaNumberRemap", "1 2;3 4;5 a", 'record 3 "5 a"'),
    ("GPKaCellSize", "/nonexistent/dem.tif", "/nonexistent/dem.tif: file not found"),
    ("GPKaNeighborhood", "WEIGHT /nonexistent/kernel.txt", "kernel file /nonexistent/kernel.txt: file not found"),
])
def test_a_refused_value_says_its_message_and_why(type_name, text, reason):
    with pytest.raises(kalmeno.InvalidValue) as caught:
        kalmeno.value(type_name, text)
    e = caught.value
    assert str(e) == e.text and not str(e).startswith("(")
    assert e.args == (e.text,)
    assert any(reason in r for r in e.reasons), e.reasons
    assert any(reason in n for n in getattr(e, "__notes__", [])), "a traceback shows the reason"


def test_a_type_alone_gives_a_new_value(describe):
    for name, _ in kalmeno.types():
        v = kalmeno.value(name)
        assert v.type_name == name
        assert v.text == describe(name)["newValue"], name


def test_describe_answers_what_the_command_prints(describe):
    for name, _ in kalmeno.types():
        assert kalmeno.describe(name) == describe(name), name
    assert kalmeno.describe("gpkacellsize")["name"] == "GPKaCellSize"


def test_every_example_pickles_and_copies_through_its_stream_record(describe, example_datasets):
    for name, _ in kalmeno.types():
        about = describe(name)
        example = about["example"] if about["example"] is not None else about["newValue"]
        for rel in about.get("exampleData", []):
            example = example.replace(rel, example_datasets(rel))
        v = kalmeno.value(name, example)
        for back in (pickle.loads(pickle.dumps(v)), copy.copy(v), copy.deepcopy(v)):
            assert back == v and back.text == v.text and back is not v, name
            assert back.stream() == v.stream(), name


def test_repr_of_a_short_value_makes_it_again_and_a_long_one_says_its_size():
    for v in (kalmeno.value("GPKaCellSize", "30"), kalmeno.value("GPKaRemap", "1 10;2 5 20;NODATA 0"),
              kalmeno.value("GPKaNeighborhood", "Rectangle 5 5 CELL"), kalmeno.value("GPKaCellSize")):
        assert eval(repr(v), {"kalmeno": kalmeno}) == v, repr(v)
    long = kalmeno.value("GPKaRemap", ";".join(f"{i} {i + 1}" for i in range(500)))
    shown = repr(long)
    assert shown.startswith("<kalmeno.Value GPKaRemap, ") and "characters" in shown and len(shown) < 200
    model = kalmeno.import_model(LEGACY / "site_model.xml")
    assert repr(model) == (f"<kalmeno.Model 'Site suitability' from {str(LEGACY / 'site_model.xml')!r}: "
                           f"{len(model.variables)} variables, {len(model.processes)} processes>")


def test_value_counts_has_the_nodata_count_subdatasets_and_bins(tmp_path, raster):
    path, array = raster
    counts = kalmeno.value_counts(path, exact=True)
    assert counts.nodata == int((array == 0).sum()) == 2
    assert counts.values.tolist() == [1, 2, 3] and counts.counts.tolist() == [1, 2, 3]
    # A GeoPackage with two raster tables: each by its number.
    gpkg = str(tmp_path / "two.gpkg")
    first = numpy.full((3, 4), 7, dtype=numpy.uint8)
    second = numpy.arange(12, dtype=numpy.uint8).reshape(3, 4) % 3 + 10
    for table, data, mode in (("one", first, []), ("two", second, ["APPEND_SUBDATASET=YES"])):
        ds = gdal.GetDriverByName("GPKG").Create(gpkg, 4, 3, 1, gdal.GDT_Byte,
                                                 options=[f"RASTER_TABLE={table}", *mode])
        ds.SetGeoTransform([0, 1, 0, 3, 0, -1])
        ds.GetRasterBand(1).WriteArray(data)
        ds = None
    for number, data in ((1, first), (2, second)):
        values, counts = kalmeno.value_counts(gpkg, exact=True, subdataset=number)
        expected = numpy.unique(data, return_counts=True)
        assert values.tolist() == expected[0].tolist() and counts.tolist() == expected[1].tolist()
    with pytest.raises(kalmeno.Error, match="no subdataset 3"):
        kalmeno.value_counts(gpkg, subdataset=3)
    with pytest.raises(ValueError):
        kalmeno.value_counts(gpkg, subdataset=-1)
    # Reals in as many bins as asked, every cell in one of them.
    reals = write_raster(tmp_path / "reals.tif", numpy.linspace(0, 1, 60, dtype=numpy.float32).reshape(6, 10),
                         gdal.GDT_Float32)
    for bins in (1, 4, 10):
        values, counts = kalmeno.value_counts(reals, exact=True, bins=bins)
        assert len(values) == bins and counts.sum() == 60
    with pytest.raises(ValueError):
        kalmeno.value_counts(reals, bins=4)  # bins are counted cell by cell
    with pytest.raises(ValueError):
        kalmeno.value_counts(reals, exact=True, bins=0)
    values, counts = pickle.loads(pickle.dumps(kalmeno.value_counts(path, exact=True)))
    assert values.tolist() == [1, 2, 3]


def test_pictures_as_the_command_draws_them(tmp_path):
    v = kalmeno.value("GPKaSemiVariogram", "Spherical 12 100 50 0")
    svg = kalmeno.picture(v)
    assert svg.startswith("<?xml") and "<svg" in svg
    kalmeno.picture(v, tmp_path / "model.svg")
    done = run_command("value", "GPKaSemiVariogram", "Spherical 12 100 50 0", "--svg", str(tmp_path / "cmd.svg"))
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "model.svg").read_text() == (tmp_path / "cmd.svg").read_text() == svg
    kalmeno.picture(v, tmp_path / "model.png")
    png = (tmp_path / "model.png").read_bytes()
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    assert int.from_bytes(png[16:20], "big") == 760 and int.from_bytes(png[20:24], "big") == 500
    model = kalmeno.import_model(LEGACY / "site_model.xml")
    model.graph(tmp_path / "graph.png")
    graph = (tmp_path / "graph.png").read_bytes()
    width, height = int.from_bytes(graph[16:20], "big"), int.from_bytes(graph[20:24], "big")
    assert height > width, "the graph reads down the page"
