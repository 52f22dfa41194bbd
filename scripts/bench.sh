#!/bin/sh
# Runs every benchmark program of the build and prints its figures.
set -e
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
for b in build/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b") =="
    "$b"
done
