"""Test rasters written with GDAL, shared by the suites that count values."""
from osgeo import gdal

gdal.UseExceptions()


def write_raster(path, array, gdal_type=gdal.GDT_Int16, nodata=None, options=()):
    """A one-band GeoTIFF of the 2-D array at path (str or pathlib.Path),
    10-unit cells from (1000, 2000); answers path as given."""
    rows, columns = array.shape
    ds = gdal.GetDriverByName("GTiff").Create(str(path), columns, rows, 1, gdal_type, list(options))
    ds.SetGeoTransform([1000, 10, 0, 2000, 0, -10])
    band = ds.GetRasterBand(1)
    if nodata is not None:
        band.SetNoDataValue(nodata)
    band.WriteArray(array)
    ds = None
    return path
