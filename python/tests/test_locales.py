"""Values after the host process set a German or French locale, as a script
does with locale.setlocale(locale.LC_ALL, ""): numbers are still written
with a point, and the locale's comma is read as the point."""
import locale
import os
import subprocess

import pytest

import kalmeno

LOCALES = ["C", "de_DE.UTF-8", "fr_FR.UTF-8"]


@pytest.fixture(scope="module")
def locale_path(tmp_path_factory):
    folder = tmp_path_factory.mktemp("locales")
    for name in ("de_DE", "fr_FR"):
        made = subprocess.run(["localedef", "-i", name, "-f", "UTF-8", str(folder / (name + ".UTF-8"))],
                              capture_output=True)
        assert made.returncode in (0, 1) and (folder / (name + ".UTF-8")).exists(), made.stderr
    old = os.environ.get("LOCPATH")
    os.environ["LOCPATH"] = str(folder)
    yield folder
    locale.setlocale(locale.LC_ALL, "C")
    if old is None:
        del os.environ["LOCPATH"]
    else:
        os.environ["LOCPATH"] = old


@pytest.mark.parametrize("name", LOCALES)
@pytest.mark.parametrize("type_name,text,written", [
    ("GPKaCellSize", "10", "10"),
    ("GPKaCellSize", "2.5", "2.5"),
    ("GPKaRadius", "fixed 500.5 3", "FIXED 500.5 3"),
    ("GPKaSemiVariogram", "Spherical 12.5 100 50 0", "Spherical 12.500000 100.000000 50.000000 0.000000"),
    ("GPKaFuzzyFunction", "GAUSSIAN 10.5 0.25", "GAUSSIAN 10.5 0.25"),
])
def test_numbers_read_back_in_every_locale(locale_path, name, type_name, text, written):
    locale.setlocale(locale.LC_ALL, name)
    try:
        value = kalmeno.value(type_name, text)
        assert str(value) == written
        assert str(kalmeno.value_from_xml(value.xml())) == written
        assert str(kalmeno.value_from_stream(type_name, value.stream())) == written
    finally:
        locale.setlocale(locale.LC_ALL, "C")


def test_the_locales_comma_reads_as_the_point(locale_path):
    locale.setlocale(locale.LC_ALL, "de_DE.UTF-8")
    try:
        assert str(kalmeno.value("GPKaCellSize", "2,5")) == "2.5"
    finally:
        locale.setlocale(locale.LC_ALL, "C")
    assert str(kalmeno.value("GPKaCellSize", "2,5")) == "2"
