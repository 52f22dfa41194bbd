#!/bin/sh
# Installs the Debian packages Trevant needs to build, test and run.
# Idempotent: prints nothing and touches nothing when all are present.
# (openssh-server is for the tests, which start their own sshd on loopback;
# on a machine with systemd its package also enables the system's sshd;
# gnome-keyring and dbus-daemon are for the tests too, which start their
# own keyring on a D-Bus session of their own.)
set -e

PACKAGES="cmake g++ ninja-build make
qt6-base-dev qt6-webengine-dev
googletest libgtest-dev
xvfb xauth x11-utils fonts-wqy-zenhei
lrzsz busybox-static python3
libvterm-dev aha
clang libclang-rt-14-dev time
libssh-dev openssh-client openssh-server desktop-file-utils
qtkeychain-qt6-dev gnome-keyring dbus-daemon libqt6sql6-sqlite"

missing=""
for p in $PACKAGES; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $p" ;;
    esac
done

[ -z "$missing" ] && exit 0

echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
