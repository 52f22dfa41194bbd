# Sourced by the build scripts: compile through ccache when it is installed
# (optional; it only speeds up rebuilds and parallel checkouts).
LAUNCHER=""
if command -v ccache >/dev/null 2>&1; then
    LAUNCHER="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
    # Paths inside the checkout are hashed relative to it, so checkouts in
    # other folders share cached objects.
    CCACHE_BASEDIR="$(pwd)"
    # Debug info then names the build folder of whichever checkout hit first;
    # harmless for these builds.
    CCACHE_NOHASHDIR=1
    # The tests' precompiled headers are cached too.
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    export CCACHE_BASEDIR CCACHE_NOHASHDIR CCACHE_SLOPPINESS
fi
