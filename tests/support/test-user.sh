#!/bin/sh
# Creates the unprivileged user that servers and access-right tests run as
# (root ignores file modes), with a group of its own. The test command runs
# this once, as root, before any test starts; test programs only look the user
# up, so programs started in parallel never race to create it.
# The name is ULVANE_TEST_USER, ulvanetest unless set.
set -eu
user=${ULVANE_TEST_USER:-ulvanetest}
if [ "$(id -u)" -ne 0 ]; then
    echo "$0: run as root to create the test user $user" >&2
    exit 1
fi
getent group "$user" >/dev/null || groupadd --system "$user"
getent passwd "$user" >/dev/null ||
    useradd --system --gid "$user" --no-create-home --home-dir /nonexistent \
        --shell /usr/sbin/nologin "$user"
# What every test program will see from now on.
id "$user"
