#!/usr/bin/env bash
# Installs the Debian packages kalmeno builds with, only those missing. Runs
# as root (or through sudo). The reason for each package is in README.md.
set -euo pipefail

packages=(
  build-essential   # g++ and the C library headers
  cmake             # the build description (3.25 or newer)
  ninja-build       # the build tool CMake drives
  libgdal-dev       # rasters and feature data (GDAL/OGR)
  libtiff-dev       # the per-cell tools hand their compressed GeoTIFF tiles to the file (host/tools/tile_writer.cpp)
  libdeflate-dev    # the per-cell tools compress their GeoTIFF tiles on their own threads
  libproj-dev       # spatial references and reprojection (PROJ)
  libpugixml-dev    # XML documents
  libcli11-dev      # command-line parsing of kalmeno
  libgraphviz-dev   # model graphs of kalmeno import (gvc, cgraph)
  libpango1.0-dev   # pictures: label widths measured in the pictures' font (pangocairo)
  libcairo2-dev     # pictures: the image surface PNG renderings are drawn on
  librsvg2-dev      # pictures: PNG renderings of the SVG pictures (--png, picture(..., "x.png"))
  fonts-dejavu-core # pictures: DejaVu Sans, the font the pictures name and are measured in
  libeigen3-dev     # the linear systems of the spline tool (host/toolkernels)
  nlohmann-json3-dev  # the --json output of kalmeno and the import report
  pkg-config        # the install test checks the installed kalmeno.pc
  clang-format-14   # the style check (scripts/check-format.sh), pinned so that its output does not move
  libgtest-dev      # tests
  libgmock-dev      # tests
  libbenchmark-dev  # benchmarks
  python3-gdal      # the Python tests and bench/numpy_unique.py (GDAL's Python bindings)
  python3-numpy     # the Python module's arrays, bench/numpy_unique.py
  python3-dev       # the Python module's headers
  pybind11-dev      # the Python module
  python3-pytest    # the Python module's tests
  python3-dask      # kalmeno.dask: exact counts of large rasters as Dask tasks
  python3-distributed  # kalmeno.dask on a cluster, and its test on a local one
  libcpp-httplib-dev  # the HTTP server of kalmeno serve
  chromium          # the browser tests of kalmeno serve's pages (headless)
  chromium-driver   # drives Chromium for those tests (WebDriver)
  python3-selenium  # the browser tests' WebDriver client
  locales           # the locale tests build German and French locales with localedef from its sources
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: run as root to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
