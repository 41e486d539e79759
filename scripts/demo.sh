#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on the demo database.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build" >/dev/null
bash "$root/scripts/demo-db.sh" "$root/demo"

export ODBCINI=$root/demo/odbc.ini
export ULVANE_HKLM=$root/demo/hklm.reg
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No graphical display here (DISPLAY is not set)."
    echo "Run the demo from a desktop session, or under a virtual display:"
    echo "    xvfb-run -a bash scripts/demo.sh"
    exit 2
fi
exec "$root/build/ulvane"
