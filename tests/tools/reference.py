"""Independent references of the tool tests: numpy on the same arrays and
GDAL's own utilities on the same grid. Each command reads the tool's output
and the inputs, computes what the output must hold, and prints "ok" or what
differs. Run by /usr/bin/python3 (GDAL's bindings and numpy)."""
import json
import math
import sys

import numpy as np
from osgeo import gdal

gdal.UseExceptions()


def read(path):
    ds = gdal.Open(path)
    band = ds.GetRasterBand(1)
    return ds, band.ReadAsArray().astype(np.float64), band.GetNoDataValue(), band.DataType


def valid_mask(a, nodata):
    m = ~np.isnan(a)
    if nodata is not None and not math.isnan(nodata):
        m &= a != nodata
    return m


def compare(expected, expected_valid, path, tol=0.0, want_type=None):
    ds, got, nd, dtype = read(path)
    if want_type is not None and gdal.GetDataTypeName(dtype) != want_type:
        return "type %s, expected %s" % (gdal.GetDataTypeName(dtype), want_type)
    if got.shape != expected.shape:
        return "shape %s, expected %s" % (got.shape, expected.shape)
    got_valid = valid_mask(got, nd)
    bad = got_valid != expected_valid
    both = got_valid & expected_valid
    diff = np.zeros(got.shape, dtype=bool)
    diff[both] = np.abs(got[both] - expected[both]) > tol
    bad |= diff
    if bad.any():
        r, c = np.argwhere(bad)[0]
        return "%d cells differ; first at row %d col %d: got %s (valid %s), expected %s (valid %s)" % (
            bad.sum(), r, c, got[r, c], got_valid[r, c], expected[r, c], expected_valid[r, c])
    return "ok"


def reclassify(inp, out, records, missing_to_nodata, nodata_map):
    """records: [[from, to, new or null]]; the first record holding a value decides."""
    _, a, nd, dtype = read(inp)
    valid = valid_mask(a, nd)
    result = np.zeros(a.shape)
    result_valid = np.zeros(a.shape, dtype=bool)
    taken = np.zeros(a.shape, dtype=bool)
    for lo, hi, new in records:
        lo, hi = min(lo, hi), max(lo, hi)
        m = valid & ~taken & (a >= lo) & (a <= hi)
        if new is not None:
            result[m] = new
            result_valid[m] = True
        taken |= m
    rest = valid & ~taken
    if not missing_to_nodata:
        result[rest] = np.trunc(a[rest])
        result_valid[rest] = True
    if nodata_map is not None:
        result[~valid] = nodata_map
        result_valid[~valid] = True
    return compare(result, result_valid, out, want_type="Int32")


def reclassify_field(inp, out, field, remap, missing_to_nodata):
    """field: {cell value: field text}; remap: {text: new or null}."""
    _, a, nd, _ = read(inp)
    valid = valid_mask(a, nd)
    result = np.zeros(a.shape)
    result_valid = np.zeros(a.shape, dtype=bool)
    for (r, c), v in np.ndenumerate(a):
        if not valid[r, c]:
            continue
        text = field.get(str(int(v)))
        if text is not None and text in remap:
            if remap[text] is not None:
                result[r, c] = remap[text]
                result_valid[r, c] = True
        elif not missing_to_nodata:
            result[r, c] = v
            result_valid[r, c] = True
    return compare(result, result_valid, out, want_type="Int32")


def operand(text):
    if text.startswith("const:"):
        v = float(text[6:])
        return v, None, v == int(v), None
    ds, a, nd, dtype = read(text)
    integer = gdal.GetDataTypeName(dtype) in ("Byte", "Int8", "UInt16", "Int16", "Int32")
    return a, valid_mask(a, nd), integer, gdal.GetDataTypeName(dtype)


def arithmetic(op, a_text, b_text, out):
    a, av, ai, at = operand(a_text)
    b, bv, bi, bt = operand(b_text)
    shape = (a if av is not None else b).shape
    valid = np.ones(shape, dtype=bool)
    for v in (av, bv):
        if v is not None:
            valid &= v
    a = np.broadcast_to(a, shape)
    b = np.broadcast_to(b, shape)
    integer = ai and bi and op != "divide"
    with np.errstate(all="ignore"):
        if op == "plus":
            r = a + b
        elif op == "minus":
            r = a - b
        elif op == "times":
            r = a * b
        else:
            r = np.where(b == 0, np.nan, a / np.where(b == 0, 1, b))
    if integer:
        valid &= (r > -2147483648) & (r <= 2147483647)
        want = "Int32"
    else:
        wide = "Float64" in (at, bt) or "UInt32" in (at, bt)
        want = "Float64" if wide else "Float32"
        if not wide:
            r = r.astype(np.float32).astype(np.float64)
        valid &= np.isfinite(r)
    return compare(r, valid, out, want_type=want)


def overlay(out, restricted, records, scale_min=1.0, increment=1.0):
    """records: [{path, influence, remap: {text: new or null}}]: each cell's value through its remap; the
    restricted code anywhere restricts the cell, NoData (or restricted - 1) anywhere makes it NoData, else
    the sum of code x influence, rounded to the nearest value of the scale (min + k x increment), halves
    away from the minimum."""
    total = None
    state = None
    for rec in records:
        _, a, nd, _ = read(rec["path"])
        valid = valid_mask(a, nd)
        if total is None:
            total = np.zeros(a.shape)
            state = np.zeros(a.shape, dtype=np.int8)
        for (r, c), v in np.ndenumerate(a):
            key = str(int(v)) if valid[r, c] else "NODATA"
            code = rec["remap"].get(key)
            if code is None or code == restricted - 1:
                if state[r, c] == 0:
                    state[r, c] = 1
            elif code == restricted:
                state[r, c] = 2
            else:
                total[r, c] = total[r, c] + code * rec["influence"]
    steps = (total - scale_min) / increment
    result = np.where(state == 2, restricted,
                      scale_min + np.sign(steps) * np.floor(np.abs(steps) + 0.5) * increment)
    return compare(result, state != 1, out, want_type="Int32")


def dem(mode, inp, out, options):
    expected = gdal.DEMProcessing("", inp, mode, format="MEM", computeEdges=True, **options)
    band = expected.GetRasterBand(1)
    e = band.ReadAsArray().astype(np.float64)
    return compare(e, valid_mask(e, band.GetNoDataValue()), out, tol=1e-4)


def rasterize(vector, layer, field, out):
    ds = gdal.Open(out)
    mem = gdal.GetDriverByName("MEM").Create("", ds.RasterXSize, ds.RasterYSize, 1, ds.GetRasterBand(1).DataType)
    mem.SetGeoTransform(ds.GetGeoTransform())
    mem.SetProjection(ds.GetProjection())
    nd = ds.GetRasterBand(1).GetNoDataValue()
    mem.GetRasterBand(1).SetNoDataValue(nd)
    mem.GetRasterBand(1).Fill(nd)
    gdal.Rasterize(mem, vector, layers=[layer], attribute=field)
    e = mem.GetRasterBand(1).ReadAsArray().astype(np.float64)
    return compare(e, valid_mask(e, nd), out)


def dem_to_raster(inp, out, z, integer):
    _, a, nd, _ = read(inp)
    valid = valid_mask(a, nd)
    r = a * z
    if integer:
        r = np.sign(r) * np.floor(np.abs(r) + 0.5)
        return compare(r, valid, out, want_type="Int32")
    return compare(r.astype(np.float32).astype(np.float64), valid, out, want_type="Float32")


def distance(source, dist_path, dir_path, max_distance, layer):
    """Brute force: each cell's distance to its nearest source cell centre (sources: the source raster's
    valid cells, or the cells GDAL burns the features into, on the output's grid), and the direction to it
    in degrees clockwise from north (360 north, 0 on a source), any of equally near sources allowed."""
    ds = gdal.Open(dist_path)
    gt = ds.GetGeoTransform()
    cols, rows = ds.RasterXSize, ds.RasterYSize
    if layer:
        mem = gdal.GetDriverByName("MEM").Create("", cols, rows, 1, gdal.GDT_Byte)
        mem.SetGeoTransform(gt)
        mem.SetProjection(ds.GetProjection())
        gdal.Rasterize(mem, source, layers=[layer], burnValues=[1])
        mask = mem.ReadAsArray() == 1
    else:
        _, a, nd, _ = read(source)
        mask = valid_mask(a, nd)
    src = np.argwhere(mask)
    if len(src) == 0:
        return "no source"
    rr, cc = np.mgrid[0:rows, 0:cols]
    dy = (rr[..., None] - src[None, None, :, 0]) * abs(gt[5])
    dx = (src[None, None, :, 1] - cc[..., None]) * gt[1]
    d = np.sqrt(dx * dx + dy * dy)
    best = d.min(axis=2)
    valid = np.ones(best.shape, dtype=bool) if max_distance <= 0 else best <= max_distance
    said = compare(best, valid, dist_path, tol=1e-3, want_type="Float32")
    if said != "ok" or not dir_path:
        return said
    _, got, nd, _ = read(dir_path)
    for (r, c), g in np.ndenumerate(got):
        if not valid[r, c]:
            if not math.isnan(g):
                return "direction at row %d col %d: %s, expected NoData" % (r, c, g)
            continue
        near = np.argwhere(d[r, c] <= best[r, c] + 1e-9)
        allowed = []
        for k in near[:, 0]:
            if dx[r, c, k] == 0 and dy[r, c, k] == 0:
                allowed.append(0.0)
                continue
            a = math.degrees(math.atan2(dx[r, c, k], dy[r, c, k]))
            a = a + 360 if a <= 0 else a
            allowed.append(a)
        if not any(abs(g - a) < 1e-3 for a in allowed):
            return "direction at row %d col %d: %s, expected one of %s" % (r, c, g, allowed)
    return "ok"


def idw(points_path, field, out, power, kind, distance, count, barrier_path):
    """Brute force: each cell centre's inverse distance weighted mean of the points its search takes
    (fixed: all within the distance, at least `count` nearest; variable: the `count` nearest, within the
    distance when one is given), leaving out points a barrier line stands between; a cell on a point
    takes that point."""
    from osgeo import ogr
    ds = ogr.Open(points_path)
    pts = []
    for f in ds.GetLayer(0):
        g = f.GetGeometryRef()
        pts.append((g.GetX(), g.GetY(), f.GetField(field)))
    segs = []
    if barrier_path:
        bd = ogr.Open(barrier_path)
        for f in bd.GetLayer(0):
            g = f.GetGeometryRef()
            p = g.GetPoints()
            segs += [(p[i][0], p[i][1], p[i + 1][0], p[i + 1][1]) for i in range(len(p) - 1)]

    def blocked(x, y, px, py):
        for (ax, ay, bx, by) in segs:
            d1 = (px - x) * (by - ay) - (py - y) * (bx - ax)
            if d1 == 0:
                continue
            t = ((ax - x) * (by - ay) - (ay - y) * (bx - ax)) / d1
            u = ((ax - x) * (py - y) - (ay - y) * (px - x)) / d1
            if 0 <= t <= 1 and 0 <= u <= 1:
                return True
        return False

    rds = gdal.Open(out)
    gt = rds.GetGeoTransform()
    cols, rows = rds.RasterXSize, rds.RasterYSize
    expected = np.full((rows, cols), np.nan)
    for r in range(rows):
        y = gt[3] + (r + 0.5) * gt[5]
        for c in range(cols):
            x = gt[0] + (c + 0.5) * gt[1]
            cand = sorted((math.hypot(px - x, py - y), z) for (px, py, z) in pts if not blocked(x, y, px, py))
            if kind == "fixed":
                take = [p for i, p in enumerate(cand) if p[0] <= distance or i < count]
            else:
                take = cand[:count]
                if distance > 0:
                    take = [p for p in take if p[0] <= distance]
            if not take:
                continue
            on = [z for d, z in take if d == 0]
            if on:
                expected[r, c] = sum(on) / len(on)
                continue
            w = [1 / d ** power for d, z in take]
            expected[r, c] = sum(wi * z for wi, (d, z) in zip(w, take)) / sum(w)
    expected = expected.astype(np.float32).astype(np.float64)
    return compare(expected, ~np.isnan(expected), out, tol=1e-4, want_type="Float32")


def bessel_k0(x):
    """K0(x) = integral over t from 0 to infinity of exp(-x cosh t), by the trapezoid rule."""
    t = np.linspace(0.0, 30.0, 30001)
    f = np.exp(-x * np.cosh(t))
    return float(np.sum((f[1:] + f[:-1]) * 0.5) * (t[1] - t[0]))


def spline_basis(r, tension, weight):
    c = 0.5772156649015329
    if r == 0:
        return 0.0
    if tension:
        phi = math.sqrt(weight)
        return -1 / (2 * math.pi * weight) * (math.log(r * phi / 2) + c + bessel_k0(r * phi))
    if weight == 0:
        return r * r * math.log(r) / (8 * math.pi)
    tau = math.sqrt(weight)
    return (r * r / 4 * (math.log(r / (2 * tau)) + c - 1) + weight * (bessel_k0(r / tau) + c + math.log(r / (2 * tau)))) / (2 * math.pi)


def spline(points_path, field, out, tension, weight, count, cells):
    """At the given cells: the spline of the `count` nearest points, S = a1 + a2 x + a3 y + sum of
    lambda_j R(r_j), solved with numpy."""
    from osgeo import ogr
    ds = ogr.Open(points_path)
    pts = [(f.GetGeometryRef().GetX(), f.GetGeometryRef().GetY(), f.GetField(field)) for f in ds.GetLayer(0)]
    rds = gdal.Open(out)
    gt = rds.GetGeoTransform()
    got = rds.GetRasterBand(1).ReadAsArray().astype(np.float64)
    for c, r in cells:
        x = gt[0] + (c + 0.5) * gt[1]
        y = gt[3] + (r + 0.5) * gt[5]
        near = sorted(range(len(pts)), key=lambda i: (math.hypot(pts[i][0] - x, pts[i][1] - y), i))[:count]
        n = len(near)
        a = np.zeros((n + 3, n + 3))
        b = np.zeros(n + 3)
        for i, pi in enumerate(near):
            for j, pj in enumerate(near):
                a[i, j] = spline_basis(math.hypot(pts[pi][0] - pts[pj][0], pts[pi][1] - pts[pj][1]), tension, weight)
            a[i, n:] = [1, pts[pi][0], pts[pi][1]]
            a[n:, i] = [1, pts[pi][0], pts[pi][1]]
            b[i] = pts[pi][2]
        sol = np.linalg.solve(a, b)
        v = sol[n] + sol[n + 1] * x + sol[n + 2] * y
        v += sum(sol[i] * spline_basis(math.hypot(pts[p][0] - x, pts[p][1] - y), tension, weight)
                 for i, p in enumerate(near))
        if not abs(got[r, c] - v) <= 1e-3 * max(1.0, abs(v)):
            return "cell %d,%d: got %s, expected %s" % (c, r, got[r, c], v)
    return "ok"


def main(argv):
    cmd = argv[0]
    if cmd == "reclassify":
        nodata_map = None if argv[5] == "none" else int(argv[5])
        return reclassify(argv[1], argv[2], json.loads(argv[3]), argv[4] == "true", nodata_map)
    if cmd == "reclassify-field":
        return reclassify_field(argv[1], argv[2], json.loads(argv[3]), json.loads(argv[4]), argv[5] == "true")
    if cmd == "arithmetic":
        return arithmetic(argv[1], argv[2], argv[3], argv[4])
    if cmd == "overlay":
        scale = [float(v) for v in argv[4:6]] if len(argv) > 5 else [1.0, 1.0]
        return overlay(argv[1], float(argv[2]), json.loads(argv[3]), *scale)
    if cmd == "dem":
        return dem(argv[1], argv[2], argv[3], json.loads(argv[4]))
    if cmd == "rasterize":
        return rasterize(argv[1], argv[2], argv[3], argv[4])
    if cmd == "dem-to-raster":
        return dem_to_raster(argv[1], argv[2], float(argv[3]), argv[4] == "true")
    if cmd == "spline":
        return spline(argv[1], argv[2], argv[3], argv[4] == "tension", float(argv[5]), int(argv[6]),
                      json.loads(argv[7]))
    if cmd == "idw":
        return idw(argv[1], argv[2], argv[3], float(argv[4]), argv[5], float(argv[6]), int(argv[7]),
                   argv[8] if len(argv) > 8 else "")
    if cmd == "distance":
        return distance(argv[1], argv[2], argv[3], float(argv[4]), argv[5] if len(argv) > 5 else "")
    return "unknown command " + cmd


if __name__ == "__main__":
    print(main(sys.argv[1:]))
