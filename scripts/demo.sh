#!/usr/bin/env bash
# Checks the display, installs what is missing, builds the program and starts
# it on the demo database.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The display first: without one, nothing is installed or built in vain.
no_display() {
    echo "$1"
    echo "Run the demo from a desktop session, or under a virtual display:"
    echo "    xvfb-run -a bash scripts/demo.sh"
    echo "(xvfb-run is in the package xvfb, which bash scripts/setup.sh installs.)"
    exit 2
}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    no_display "No graphical display here (DISPLAY is not set)."
fi
if [ -n "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    # A local display ":N" answers on its socket; a remote one is taken on trust.
    number=${DISPLAY#:}
    number=${number%%.*}
    if [[ $DISPLAY == :* ]] && [ ! -S "/tmp/.X11-unix/X$number" ]; then
        no_display "The display $DISPLAY does not answer (no X server on /tmp/.X11-unix/X$number)."
    fi
fi

bash "$root/scripts/setup.sh"
echo "Building the program in build/ (the first build takes a few minutes)..."
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target ulvane -j "$(nproc 2>/dev/null || echo 2)"
bash "$root/scripts/demo-db.sh" "$root/demo"

export ODBCINI=$root/demo/odbc.ini
export ULVANE_HKLM=$root/demo/hklm.reg
exec "$root/build/ulvane"
