"""Shared fixtures: the built command (for the type descriptions) and test rasters."""
import json
import os
import subprocess

import pytest


def command():
    return os.environ.get("KALMENO_COMMAND", "kalmeno")


@pytest.fixture(scope="session")
def describe():
    """The command's description of a type, as a dict."""
    cache = {}

    def get(type_name):
        if type_name not in cache:
            out = subprocess.run([command(), "describe", type_name, "--json"], check=True,
                                 capture_output=True, text=True).stdout
            cache[type_name] = json.loads(out)
        return cache[type_name]

    return get


@pytest.fixture()
def example_datasets(tmp_path):
    """The datasets the examples of table types name, made on first use:
    integer rasters with a Value field and a line layer with a field elev."""
    from osgeo import gdal, ogr, osr
    import numpy
    gdal.UseExceptions()
    sr = osr.SpatialReference()
    sr.ImportFromEPSG(32633)

    def make(rel):
        path = tmp_path / rel
        if rel.endswith(".tif") and not path.exists():
            ds = gdal.GetDriverByName("GTiff").Create(str(path), 4, 4, 1, gdal.GDT_Int16)
            ds.SetGeoTransform([1000, 10, 0, 2000, 0, -10])
            ds.SetProjection(sr.ExportToWkt())
            ds.GetRasterBand(1).WriteArray((numpy.indices((4, 4)).sum(axis=0) % 3 + 1).astype(numpy.int16))
            ds = None
        elif "/" in rel:
            file = tmp_path / rel.split("/")[0]
            if not file.exists():
                ds = ogr.GetDriverByName("GPKG").CreateDataSource(str(file))
                layer = ds.CreateLayer(rel.split("/")[1], sr, ogr.wkbLineString)
                layer.CreateField(ogr.FieldDefn("elev", ogr.OFTReal))
                feature = ogr.Feature(layer.GetLayerDefn())
                feature.SetField("elev", 10)
                feature.SetGeometry(ogr.CreateGeometryFromWkt("LINESTRING (1000 1990, 1030 1970)"))
                layer.CreateFeature(feature)
                ds = None
        return str(path)

    return make
