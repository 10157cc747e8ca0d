"""Values, domains and their three forms through the Python module."""
import concurrent.futures

import pytest

import kalmeno


def test_types_name_every_data_type_with_its_display_name():
    types = dict(kalmeno.types())
    assert types["GPKaCellSize"] == "Cell Size"
    assert "GPKaRemap" in types and "GPKaNeighborhood" in types
    assert all(isinstance(name, str) and display for name, display in kalmeno.types())


def test_every_types_example_round_trips_through_text_xml_and_stream(describe, example_datasets):
    for name, _ in kalmeno.types():
        about = describe(name)
        example = about["example"] if about["example"] is not None else about["newValue"]
        for rel in about.get("exampleData", []):
            example = example.replace(rel, example_datasets(rel))
        v = kalmeno.value(name, example)
        assert v.type_name == name
        assert v.text == example, name
        assert kalmeno.value(name, v.text) == v, name
        from_xml = kalmeno.value_from_xml(v.xml())
        assert from_xml == v and from_xml.text == example, name
        from_stream = kalmeno.value_from_stream(name, v.stream())
        assert from_stream == v and from_stream.text == example, name


def test_copies_compare_equal_and_stay_apart():
    v = kalmeno.value("GPKaCellSize", "30")
    c = v.copy()
    assert c == v and c is not v
    assert kalmeno.value("GPKaCellSize", "40") != v
    assert v != "30"


@pytest.mark.parametrize("type_name,text,code", [
    ("GPKaCellSize", "-5", 10001),
    ("GPKaRemap", "1 x 2 3 4", 10375),
    ("GPKaNumberRemap", "a b", 10376),
    ("GPKaNeighborhood", "Rectangle -1 -1 CELL", 10146),
    ("GPKaRadius", "fixed -5", 10146),
    ("GPKaSemiVariogram", "Bogus 1", 10095),
])
def test_a_refused_text_raises_invalid_value_with_the_host_code(type_name, text, code):
    with pytest.raises(kalmeno.InvalidValue) as caught:
        kalmeno.value(type_name, text)
    assert isinstance(caught.value, ValueError)
    assert caught.value.code == code
    assert caught.value.text


def test_failures_raise_error_with_the_reason_in_words():
    with pytest.raises(kalmeno.Error, match="unknown data type.*did you mean GPKaCellSize"):
        kalmeno.value("GPKaCelSize", "10")
    with pytest.raises(kalmeno.Error, match="no readable GPKaCellSize record"):
        kalmeno.value_from_stream("GPKaCellSize", b"\x01")
    with pytest.raises(kalmeno.Error, match="no readable value"):
        kalmeno.value_from_xml("<not a document")
    with pytest.raises(kalmeno.Error, match="no readable domain"):
        kalmeno.domain_from_xml("<Nothing/>")


def test_older_document_versions_are_written_and_read():
    v = kalmeno.value("GPKaNeighborhood", "Rectangle 5 5 CELL")
    for version in range(0, 6):
        record = v.stream(doc_version=version)
        assert kalmeno.value_from_stream("GPKaNeighborhood", record, doc_version=version) == v


def test_validation_within_a_domain_read_from_xml():
    rect = kalmeno.value("GPKaNeighborhood", "Rectangle 3 3 CELL")
    circle = kalmeno.value("GPKaNeighborhood", "Circle 3 CELL")
    allowed_rect = kalmeno.domain_from_xml(
        '<?xml version="1.0"?>'
        '<Value xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
        'xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:typens="http://kalmeno.org/xml/geoprocessing" '
        'xsi:type="typens:GPKaNeighborhoodDomain">'
        '<NbdTypeArray xsi:type="typens:ArrayOfString"><String xsi:type="xs:string">RECTANGLE</String>'
        '</NbdTypeArray></Value>')
    assert "RECTANGLE" in allowed_rect.xml()
    assert rect.validate(allowed_rect) is None
    answer = circle.validate(allowed_rect)
    assert answer["error"] and answer["code"] != 0
    assert circle.validate() is None


def test_threads_call_the_module_at_once():
    def work(i):
        v = kalmeno.value("GPKaRemap", f"{i} {i + 1};NODATA 0")
        back = kalmeno.value_from_stream("GPKaRemap", v.stream())
        return back == v and kalmeno.value_from_xml(v.xml()).text == v.text

    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        assert all(pool.map(work, range(400)))


def test_the_stubs_name_every_public_name_and_everything_has_a_docstring():
    import pathlib
    import re
    stubs = (pathlib.Path(kalmeno.__file__).parent / "kalmeno.pyi").read_text()
    declared = set(re.findall(r"^(?:def|class) (\w+)", stubs, re.M))
    public = {n for n in dir(kalmeno) if not n.startswith("_")}
    assert public == declared
    for name in public:
        assert getattr(kalmeno, name).__doc__, name


@pytest.mark.parametrize("doc_version", [6, 9, 100, -1])
def test_a_code_that_is_no_document_version_is_refused(doc_version):
    value = kalmeno.value("GPKaNumberRemap", "0 10 1;NODATA 5")
    with pytest.raises(ValueError, match="not a document version code"):
        value.stream(doc_version=doc_version)
    with pytest.raises(ValueError, match="not a document version code"):
        kalmeno.value_from_stream("GPKaNumberRemap", value.stream(), doc_version=doc_version)


def test_a_record_that_loses_part_of_the_value_is_written_only_when_asked():
    value = kalmeno.value("GPKaNumberRemap", "0 10 1;NODATA 5")
    for doc_version in (0, 1):
        with pytest.raises(ValueError, match="cannot hold all of it"):
            value.stream(doc_version=doc_version)
        record = value.stream(doc_version=doc_version, lossy=True)
        back = kalmeno.value_from_stream("GPKaNumberRemap", record, doc_version=doc_version)
        assert str(back) == "0 10 1"
    # What the version carries whole is written without a word.
    whole = kalmeno.value("GPKaNumberRemap", "0 10 1")
    assert str(kalmeno.value_from_stream("GPKaNumberRemap", whole.stream(doc_version=0), doc_version=0)) == "0 10 1"
    current = value.stream(doc_version=5)
    assert str(kalmeno.value_from_stream("GPKaNumberRemap", current, doc_version=5)) == "0 10 1;NODATA 5"
