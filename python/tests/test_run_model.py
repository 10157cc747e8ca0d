"""kalmeno.run_model: a legacy model run through the host's tools, its
slope against GDAL's own DEM processing, progress, and a stop asked by the
progress callback leaving nothing."""
import numpy
import pytest
from osgeo import gdal

import kalmeno

gdal.UseExceptions()

LEGACY = """<MDDOC><NAME>Py</NAME><WORKDIR>D:\\\\Survey</WORKDIR><MDNODELIST>
<MDLAYERNODE><NAME>elevation</NAME><FILENAME>Elev</FILENAME><MDLAYER><NAME>elevation</NAME>
<LAYERTYPE>FLOATGRID</LAYERTYPE></MDLAYER></MDLAYERNODE>
<MDDERIVEDDATA><NAME>slope</NAME><FILENAME>slope</FILENAME><MDLAYER><NAME>slope</NAME>
<LAYERTYPE>FLOATGRID</LAYERTYPE></MDLAYER></MDDERIVEDDATA>
<MDDERIVEDDATA><NAME>shade</NAME><FILENAME>shade</FILENAME><MDLAYER><NAME>shade</NAME>
<LAYERTYPE>FLOATGRID</LAYERTYPE></MDLAYER></MDDERIVEDDATA>
<MDSLOPE><INPUTLIST>elevation</INPUTLIST><OUTPUTLIST>slope</OUTPUTLIST><SLOPETYPE>PERCENT</SLOPETYPE></MDSLOPE>
<MDHILLSHADE><INPUTLIST>elevation</INPUTLIST><OUTPUTLIST>shade</OUTPUTLIST></MDHILLSHADE>
</MDNODELIST></MDDOC>"""


@pytest.fixture()
def site(tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    ds = gdal.GetDriverByName("GTiff").Create(str(data / "elev.tif"), 40, 30, 1, gdal.GDT_Float32)
    ds.SetGeoTransform((0, 10, 0, 300, 0, -10))
    y, x = numpy.mgrid[0:30, 0:40]
    ds.GetRasterBand(1).WriteArray((200 - numpy.hypot(x - 20, y - 15) * 4).astype(numpy.float32))
    ds = None
    (tmp_path / "site.xml").write_text(LEGACY)
    out = tmp_path / "out"
    out.mkdir()
    return tmp_path, data, out


def test_run_model_writes_the_outputs(site):
    folder, data, out = site
    seen = []
    written = kalmeno.run_model(folder / "site.xml", data=data, out=out,
                                progress=lambda step, steps, process, tool, f: seen.append((step, steps, tool, f)))
    assert sorted(p.name for p in written) == ["shade.tif", "slope.tif"]
    expected = gdal.DEMProcessing("", str(data / "elev.tif"), "slope", format="MEM", computeEdges=True,
                                  slopeFormat="percent").ReadAsArray()
    got = gdal.Open(str(out / "slope.tif")).ReadAsArray()
    assert numpy.allclose(got, expected, atol=1e-4)
    assert {s[2] for s in seen} == {"Slope_ka", "HillShade_ka"}
    assert all(s[1] == 2 for s in seen) and (1, 2, "HillShade_ka", 1.0) in seen

    # A model from import_model runs the same; existing outputs need overwrite.
    model = kalmeno.import_model(str(folder / "site.xml"))
    with pytest.raises(kalmeno.Error, match="exists"):
        kalmeno.run_model(model, data=data, out=out)
    assert len(kalmeno.run_model(model, data=data, out=out, overwrite=True, threads=2)) == 2


def test_a_stop_from_the_callback_leaves_nothing(site):
    folder, data, out = site

    def stop(step, steps, process, tool, fraction):
        if step == 1:
            raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        kalmeno.run_model(folder / "site.xml", data=data, out=out, progress=stop)
    assert list(out.iterdir()) == []


def test_refusals_name_the_process_and_the_reason(site):
    folder, data, out = site
    with pytest.raises(kalmeno.Error, match="Slope_ka.*not on this machine"):
        kalmeno.run_model(folder / "site.xml", data=folder / "nowhere", out=out)
