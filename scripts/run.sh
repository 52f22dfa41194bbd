#!/bin/sh
# Starts the freshly built Trevant with the given arguments.
cd "$(dirname "$0")/.."
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ] && [ -z "$QT_QPA_PLATFORM" ]; then
    echo "No display found: run Trevant from a desktop session (or set DISPLAY)." >&2
    exit 1
fi
# The embedded browser refuses to start as root without this.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
exec build/bin/trevant "$@"
