#!/usr/bin/env bash
# Checks the display, installs what is missing, builds the program and starts
# it on the demo database.
set -euo pipefail
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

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

bash "$repo/scripts/setup.sh"
echo "Building the program in build/ (the first build takes a few minutes)..."
bash "$repo/scripts/build.sh" "$repo/build" -- --target ulvane
bash "$repo/scripts/demo-db.sh" "$repo/demo"

export ODBCINI=$repo/demo/odbc.ini
export ULVANE_HKLM=$repo/demo/hklm.reg
exec "$repo/build/ulvane"
