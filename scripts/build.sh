#!/bin/sh
# Configures (once) and builds Trevant in build/.
set -e
cd "$(dirname "$0")/.."
. scripts/ccache.sh
if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $LAUNCHER >/dev/null
fi
cmake --build build -j"$(nproc)"
