#!/bin/sh
# Configures (once) and builds Trevant in build/: everything, or only the
# targets named as arguments (`make run` builds just the programs it runs).
set -e
cd "$(dirname "$0")/.."
. scripts/ccache.sh
if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $LAUNCHER >/dev/null
fi
if [ $# -gt 0 ]; then
    cmake --build build -j"$(nproc)" --target "$@"
else
    cmake --build build -j"$(nproc)"
fi
