#!/bin/sh
# Runs every test: the core tests once more under AddressSanitizer and
# UBSan, then the whole suite of the normal build. Widget tests use Qt's
# offscreen platform, so no display is needed.
set -e
cd "$(dirname "$0")/.."
jobs=$(nproc)
. scripts/ccache.sh

if [ ! -f build-asan/CMakeCache.txt ]; then
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DTREVANT_SANITIZE=ON -DTREVANT_CORE_ONLY=ON $LAUNCHER >/dev/null
fi
cmake --build build-asan -j"$jobs"
echo "== core tests under AddressSanitizer and UBSan =="
ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== all tests =="
ctest --test-dir build --output-on-failure -j"$jobs"
