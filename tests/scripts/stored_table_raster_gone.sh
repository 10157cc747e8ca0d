#!/bin/bash
# A weighted overlay table saved while its rasters were there still reads
# from its XML form and its stream record once one of them is gone (as a
# weighted sum's XML does), keeps the row with its path, and says at
# --validate that the raster is missing.
# Usage: stored_table_raster_gone.sh BUILD_DIR
set -u
B=$1
K=$B/bin/kalmeno
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

/usr/bin/python3 - "$W" <<'PY' || fail "cannot make the rasters through GDAL"
import sys
from osgeo import gdal
gdal.UseExceptions()
for n in (1, 2):
    ds = gdal.GetDriverByName("GTiff").Create(f"{sys.argv[1]}/r{n}.tif", 10, 10, 1, gdal.GDT_Byte)
    ds.SetGeoTransform((0, 30, 0, 300, 0, -30))
    ds.GetRasterBand(1).Fill(n)
    ds = None
PY
text="('$W/r1.tif' 50 'Value' (1 1;NODATA NODATA); '$W/r2.tif' 50 'Value' (2 5;NODATA NODATA));1 9 1"
"$K" value GPKaWeightedOverlayTable "$text" --stream "$W/t.bin" --xml >"$W/t.out" 2>"$W/err" || fail "the table is refused: $(cat "$W/err")"
[ "$(head -1 "$W/t.out")" = "$text" ] || fail "the table writes $(head -1 "$W/t.out")"
tail -n +2 "$W/t.out" >"$W/t.xml"
"$K" value GPKaWeightedSum "$W/r1.tif Value 1" --xml | tail -n +2 >"$W/s.xml"
rm "$W/r1.tif"

for form in stream xml; do
  file=$W/t.bin
  [ $form = xml ] && file=$W/t.xml
  "$K" value GPKaWeightedOverlayTable --from-$form "$file" >"$W/out" 2>"$W/err"
  code=$?
  [ $code -eq 0 ] || fail "table --from-$form: exit $code: $(head -1 "$W/err")"
  [ "$(head -1 "$W/out")" = "$text" ] || fail "table --from-$form reads back as $(head -1 "$W/out")"
  "$K" value GPKaWeightedOverlayTable --from-$form "$file" --validate >"$W/out" 2>"$W/err"
  code=$?
  [ $code -eq 2 ] || fail "table --from-$form --validate: exit $code, not 2"
  grep -q "Raster not found in record 1: $W/r1.tif" "$W/out" "$W/err" || fail "--validate does not name the missing raster: $(cat "$W/out" "$W/err")"
  grep -q "record 2" "$W/out" "$W/err" && fail "--validate reports the raster that is there"
done
"$K" value GPKaWeightedSum --from-xml "$W/s.xml" >/dev/null 2>"$W/err" || fail "weighted sum --from-xml: $(head -1 "$W/err")"
echo "ok"
