#!/bin/sh
# Runs a test program as the unprivileged test user: root ignores file modes,
# so tests of access rights mean something only without it. Unprivileged
# callers run the program directly.
set -eu
if [ "$(id -u)" -ne 0 ]; then
    exec "$@"
fi
user=ulvanetest
here=$(cd "$(dirname "$0")" && pwd)
if [ -f "$here/../portable/ensure-test-user.sh" ]; then
    sh "$here/../portable/ensure-test-user.sh" "$user"
elif ! id -u "$user" >/dev/null 2>&1; then
    # Another test process may create it at the same moment.
    useradd --system --user-group --no-create-home --shell /usr/sbin/nologin "$user" 2>/dev/null ||
        id -u "$user" >/dev/null
fi
group=$(id -gn "$user")
as_user() {
    setpriv --reuid="$user" --regid="$group" --clear-groups "$@"
}
if [ ! -x "$1" ]; then
    echo "$0: no program $1" >&2
    exit 1
fi
# Home, temporary and runtime folder of its own, gone afterwards. The
# program runs from a copy there: the build folder may be closed to others.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chown "$user:$group" "$scratch"
chmod 700 "$scratch"
program=$scratch/$(basename "$1")
cp "$1" "$program"
chown "$user:$group" "$program"
shift
as_user env HOME="$scratch" TMPDIR="$scratch" XDG_RUNTIME_DIR="$scratch" \
    QT_QPA_PLATFORM=offscreen "$program" "$@"
