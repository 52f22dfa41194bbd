#!/bin/sh
# Starts the freshly built Trevant with the given arguments. When they name
# no address, the demonstration BBS is started first on this machine (port
# 2323, or a free port when that one is taken), Trevant connects to it, and
# the BBS is stopped again when Trevant exits.
cd "$(dirname "$0")/.."
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ] && [ -z "$QT_QPA_PLATFORM" ]; then
    echo "No display found: run Trevant from a desktop session (or set DISPLAY)." >&2
    exit 1
fi
# The embedded browser refuses to start as root without this.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

# True when the arguments name a site: "-a HOST", or a HOST or telnet://
# address on its own. Help and version requests need no BBS either.
names_site() {
    while [ $# -gt 0 ]; do
        case "$1" in
            -a|-A|-h|--help|-v|--version) return 0 ;;
            -p|-P) shift ;;
            -*) ;;
            *) return 0 ;;
        esac
        [ $# -gt 0 ] && shift
    done
    return 1
}

if names_site "$@"; then
    exec build/bin/trevant "$@"
fi

log=$(mktemp -t trevant-demobbs.XXXXXX) || exit 1
build/bin/trevant-demobbs --port 2323 --any-port-if-busy >"$log" 2>&1 &
demo=$!
stop_demo() {
    kill "$demo" 2>/dev/null && wait "$demo" 2>/dev/null
    rm -f "$log"
}
trap stop_demo EXIT
trap 'exit 130' INT TERM

# The server prints "listening on ADDRESS port PORT" once it accepts clients.
port=""
tries=0
while [ -z "$port" ] && [ $tries -lt 100 ] && kill -0 "$demo" 2>/dev/null; do
    sleep 0.05
    port=$(sed -n 's/^listening on .* port \([0-9][0-9]*\)$/\1/p' "$log")
    tries=$((tries + 1))
done
if [ -z "$port" ]; then
    echo "The demonstration BBS did not start; starting Trevant without it." >&2
    cat "$log" >&2
    build/bin/trevant "$@"
    exit $?
fi
echo "Demonstration BBS on 127.0.0.1 port $port, $(sed -n 's/^content folder /content in /p' "$log")"
build/bin/trevant -a 127.0.0.1 -p "$port" "$@"
