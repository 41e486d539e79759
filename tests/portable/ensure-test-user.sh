#!/bin/sh
# Creates the unprivileged user that the access-rights tests run as (root
# ignores file modes, so those tests cannot run as root). Needs root.
set -e
user=${1:-ulvanetest}
if id -u "$user" >/dev/null 2>&1; then
    exit 0
fi
# Another test process may create it at the same moment.
useradd --system --user-group --no-create-home --shell /usr/sbin/nologin "$user" 2>/dev/null ||
    id -u "$user" >/dev/null
