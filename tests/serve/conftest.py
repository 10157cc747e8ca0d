# Shared fixtures of the kalmeno serve tests: a data folder made with GDAL,
# a server started on it (any free port), and small HTTP helpers that can
# send any Host, Origin or body.
import http.client
import json
import os
import re
import signal
import subprocess
import tempfile
import time

import numpy as np
import pytest
from osgeo import gdal

COMMAND = os.environ.get("KALMENO_COMMAND", "kalmeno")
SOURCE_DIR = os.environ.get("KALMENO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
LEGACY_DIR = os.path.join(SOURCE_DIR, "tests", "data", "legacy")


def write_raster(path, values, dtype=gdal.GDT_Int32, size=(4, 4)):
    """A GeoTIFF whose cells cycle through `values`, 10 map units a cell."""
    columns, rows = size
    ds = gdal.GetDriverByName("GTiff").Create(path, columns, rows, 1, dtype)
    ds.SetGeoTransform((0, 10, 0, rows * 10, 0, -10))
    cells = np.array([values[i % len(values)] for i in range(columns * rows)]).reshape(rows, columns)
    ds.GetRasterBand(1).WriteArray(cells)
    ds = None


def run_command(*args, cwd=None):
    return subprocess.run([COMMAND, *args], capture_output=True, text=True, cwd=cwd, timeout=120)


class Server:
    def __init__(self, data, extra=()):
        self.data = data
        self.proc = subprocess.Popen([COMMAND, "serve", "--port", "0", "--data", data, *extra],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().strip()
        m = re.fullmatch(r"http://(\[[^\]]+\]|[^:/]+):(\d+)/\?token=([0-9a-f]{64})", line)
        if not m:
            self.proc.kill()
            raise AssertionError(f"no link printed: {line!r} {self.proc.stderr.read()!r}")
        self.address, self.port, self.token = m.group(1), int(m.group(2)), m.group(3)
        self.url = line
        self.connect_to = self.address.strip("[]")
        self.host = f"{self.address}:{self.port}"

    def request(self, method, path, body=None, headers=None, token=True, host=None, content_type=None, timeout=30):
        """One request on a connection of its own; (status, headers, body bytes)."""
        conn = http.client.HTTPConnection(self.connect_to, self.port, timeout=timeout)
        conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        h = {"Host": host if host is not None else self.host}
        if token:
            h["X-Kalmeno-Token"] = self.token
        if body is not None:
            if isinstance(body, (dict, list)):
                body = json.dumps(body).encode()
                h["Content-Type"] = "application/json"
            elif isinstance(body, str):
                body = body.encode()
            h["Content-Length"] = str(len(body))
        if content_type:
            h["Content-Type"] = content_type
        h.update(headers or {})
        for k, v in h.items():
            if v is not None:
                conn.putheader(k, v)
        conn.endheaders()
        if body is not None:
            conn.send(body)
        res = conn.getresponse()
        data = res.read()
        result = (res.status, {k.lower(): v for k, v in res.getheaders()}, data)
        conn.close()
        return result

    def json(self, method, path, body=None, **kw):
        status, headers, data = self.request(method, path, body, **kw)
        assert headers.get("content-type", "").startswith("application/json"), (status, data[:200])
        return status, json.loads(data)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode


def snapshot(folder):
    """Every entry under a folder with its size and modification time."""
    out = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            p = os.path.join(root, name)
            st = os.lstat(p)
            out[os.path.relpath(p, folder)] = (st.st_size, st.st_mtime_ns)
    return out


@pytest.fixture(scope="module")
def site():
    """A folder holding the data folder and, beside it, files outside it."""
    with tempfile.TemporaryDirectory(prefix="kalmeno-serve-test-") as top:
        data = os.path.join(top, "data")
        os.mkdir(data)
        write_raster(os.path.join(data, "a.tif"), [1, 2, 3])
        write_raster(os.path.join(data, "b.tif"), [10, 20])
        write_raster(os.path.join(top, "outside.tif"), [7])
        with open(os.path.join(top, "outside.txt"), "w") as f:
            f.write("1 5;2 6\n")
        with open(os.path.join(data, ".hidden"), "w") as f:
            f.write("not listed\n")
        os.symlink(os.path.join(top, "outside.tif"), os.path.join(data, "link.tif"))
        yield top, data


@pytest.fixture(scope="module")
def server(site):
    top, data = site
    s = Server(data)
    yield s
    s.stop()


def wait_for(predicate, timeout=30, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise AssertionError("condition not met in time")
