#!/bin/sh
# Runs a program on a private session bus whose accessibility bus is its
# own too: the bus launcher keeps its socket under XDG_RUNTIME_DIR, which
# another run (or a desktop session of the same user) would share and
# remove when it ends.
set -eu
runtime=$(mktemp -d "${TMPDIR:-/tmp}/ulvane-atspi.XXXXXX")
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR=$runtime
export XDG_RUNTIME_DIR
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
rc=0
dbus-run-session -- "$@" || rc=$?
exit "$rc"
