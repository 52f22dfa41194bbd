#!/bin/sh
# Runs every test: the whole suite once under AddressSanitizer and UBSan
# (widget tests included), then again in the normal build. Widget tests use
# Qt's offscreen platform, so no display is needed.
set -e
cd "$(dirname "$0")/.."
jobs=$(nproc)
. scripts/ccache.sh

# Configured every time, so that a tree made by an older version of this
# script (core only) takes the widgets in too.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DTREVANT_SANITIZE=ON -DTREVANT_CORE_ONLY=OFF $LAUNCHER >/dev/null
cmake --build build-asan -j"$jobs"
echo "== all tests under AddressSanitizer and UBSan =="
ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== all tests =="
ctest --test-dir build --output-on-failure -j"$jobs"
