"""The legacy model importer through the Python module."""
import json
import os
import pathlib
import re
import subprocess

import pytest

import kalmeno

LEGACY = pathlib.Path(__file__).resolve().parents[2] / "tests" / "data" / "legacy"


def run_command(*args):
    return subprocess.run([os.environ.get("KALMENO_COMMAND", "kalmeno"), *args], capture_output=True, text=True)


def test_a_model_has_its_variables_processes_and_parameters():
    model = kalmeno.import_model(str(LEGACY / "site_model.xml"))
    assert model.name == "Site suitability"
    variables = {v["name"]: v for v in model.variables}
    assert variables["elevation"]["value"] == "/data/site/elev"
    slope = next(p for p in model.processes if p["tool"] == "Slope_ka")
    parameters = {p["name"]: p for p in slope["parameters"]}
    assert parameters["in_raster"]["variable"] == "elevation" and not parameters["in_raster"]["altered"]
    assert parameters["out_raster"]["direction"] == "output" and parameters["out_raster"]["altered"]
    assert parameters["output_measurement"]["value"] == "DEGREE"


def test_report_save_and_graph_agree_with_the_command(tmp_path):
    document = str(LEGACY / "site_model.xml")
    model = kalmeno.import_model(document)
    report_file, model_file = tmp_path / "r.json", tmp_path / "m.xml"
    done = run_command("import", document, "--report", str(report_file), "--model", str(model_file))
    assert done.returncode == 0, done.stderr
    assert model.report() == json.loads(report_file.read_text())
    saved = tmp_path / "saved.xml"
    model.save(str(saved))
    assert saved.read_bytes() == model_file.read_bytes()
    dot = model.graph()
    nodes = re.findall(r"^\s+[vp]\d+\s+\[", dot, re.M)
    assert len(nodes) == len(model.variables) + len(model.processes)


def test_documents_that_cannot_be_imported_raise_error(tmp_path):
    with pytest.raises(kalmeno.Error, match="the root element is MODEL, not MDDOC"):
        kalmeno.import_model(str(LEGACY / "not_a_model.xml"))
    with pytest.raises(kalmeno.NoSuchFileError) as caught:
        kalmeno.import_model(str(tmp_path / "absent.xml"))
    assert any("no such file" in r for r in caught.value.reasons), caught.value.reasons
    garbage = tmp_path / "garbage.xml"
    garbage.write_bytes(b"\x00\x01<<not xml")
    with pytest.raises(kalmeno.Error, match="cannot import"):
        kalmeno.import_model(str(garbage))
    model = kalmeno.import_model(str(LEGACY / "spline_and_aspect.xml"))
    with pytest.raises(kalmeno.Error) as caught:
        model.save(str(tmp_path / "no such folder" / "m.xml"))
    assert isinstance(caught.value, FileNotFoundError)
    assert any("cannot write" in r for r in caught.value.reasons), caught.value.reasons


def test_a_weighted_overlay_over_rasters_not_on_disk_saves_with_its_rows(tmp_path):
    model = kalmeno.import_model(str(LEGACY / "weighted_overlay.xml"))
    path = tmp_path / "m.xml"
    model.save(str(path))
    saved = path.read_text()
    assert 'version="2"' in saved
    assert 'modelVariable="landuse"' in saved and 'modelVariable="soils"' in saved
    process = next(p for p in model.processes if p["tool"] == "WeightedOverlay_ka")
    table = next(p for p in process["parameters"] if p["name"] == "in_weighted_overlay_table")
    assert table["value"].startswith("('/data/habitat/landuse' 60 ")
    notes = [s["text"] for n in model.report()["nodes"] for s in n["settings"] if "raster not found" in s["text"]]
    assert notes == ["row 1: raster not found at import: /data/habitat/landuse",
                     "row 2: raster not found at import: /data/habitat/soils"]
