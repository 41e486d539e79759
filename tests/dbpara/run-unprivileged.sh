#!/bin/sh
# Runs a test program as the unprivileged test user: root ignores file modes,
# so tests of access rights mean something only without it. Unprivileged
# callers run the program directly.
set -eu
if [ "$(id -u)" -ne 0 ]; then
    exec "$@"
fi
user=${ULVANE_TEST_USER:-ulvanetest}
if ! id -u "$user" >/dev/null 2>&1; then
    echo "$0: the test user $user does not exist: run tests/support/test-user.sh" \
        "as root before the tests (scripts/test.sh does)" >&2
    exit 1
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
