#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it on this
# machine and starts the installed program under a private Xvfb on SQLite
# data sources: the rename window must come up and its old-name list must
# hold the names in use; the lines it writes and its exit status must be
# those its manual pages describe.
#
#   bash scripts/deb-test.sh [build-dir]      (default: build-deb)
#
# Installing needs root (or sudo without a password). The program reads a
# private odbc.ini (ODBCINI) and, but for one part, a private settings store
# (ULVANE_HKLM). That part uses the package's store: root saves it from the
# parameters window, then the test user (ULVANE_TEST_USER, ulvanetest; made
# by tests/support/test-user.sh), in the group ulvane for that part only,
# starts the program. A store the machine had is moved aside in its folder
# and put back at the end; the one the test made is removed.
# A package that was not installed before is purged again at the end, and the
# group ulvane it made removed; one that was is left installed, as built here.
# Exits non-zero when anything fails.
set -euo pipefail

# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=xvfb.sh
. "$repo/scripts/xvfb.sh"
build=$(build_dir "${1:-}" "$repo/build-deb")
title="批量修改单位名称"
start=$SECONDS
checks=0

pass() {
    checks=$((checks + 1))
    echo "ok: $*"
}

for tool in cmake cpack dpkg-shlibdeps file lintian man lexgrog Xvfb xwininfo xdotool sqlite3; do
    command -v "$tool" >/dev/null || fail "$tool is missing (see scripts/packages/deb.txt)"
done
if [ "$(id -u)" = 0 ]; then
    as_root=()
elif sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
else
    fail "installing the package needs root or sudo without a password"
fi
operator=${ULVANE_TEST_USER:-ulvanetest}
getent passwd "$operator" >/dev/null ||
    fail "the test user $operator is missing (sh tests/support/test-user.sh, as root, makes it)"

work=$(mktemp -d)
xvfb_pid=
app_pid=
lint_pid=
installed_before=false
[ "$(dpkg-query -W -f='${Status}' ulvane 2>/dev/null)" = "install ok installed" ] &&
    installed_before=true
group_before=false
getent group ulvane >/dev/null && group_before=true
operator_added=false
store=
store_dir=
store_saved=
store_dir_before=
store_ours=false
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$lint_pid" ] && kill "$lint_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    if $operator_added; then
        "${as_root[@]}" gpasswd -d "$operator" ulvane >/dev/null ||
            echo "deb-test: could not take $operator out of the group ulvane again" >&2
    fi
    [ -d "$work/operator" ] && "${as_root[@]}" rm -rf "$work/operator"
    rm -rf "$work"
    if ! $installed_before && dpkg-query -W ulvane >/dev/null 2>&1; then
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q \
            -o DPkg::Lock::Timeout=600 ulvane >/dev/null 2>&1 ||
            echo "deb-test: could not purge the package ulvane again" >&2
        if ! $group_before && getent group ulvane >/dev/null; then
            "${as_root[@]}" groupdel ulvane || echo "deb-test: could not remove the group ulvane" >&2
        fi
        echo "deb-test: the package installed for the test is purged again"
    fi
    restore_store
}
# The machine's own store, moved aside within its folder (a rename keeps its
# owner, group, mode, access list and inode), is put back; one the test made
# is removed. Purging would remove either, and may remove the folder.
restore_store() {
    if [ -n "$store_dir_before" ] && [ ! -d "$store_dir" ]; then
        "${as_root[@]}" mkdir "$store_dir" || echo "deb-test: could not make $store_dir again" >&2
    fi
    if [ -n "$store_saved" ]; then
        if "${as_root[@]}" mv -fT "$store_saved" "$store"; then
            echo "deb-test: the machine's settings store $store is back in place"
        else
            echo "deb-test: could not put the machine's settings store back: it is $store_saved" >&2
        fi
    elif $store_ours; then
        "${as_root[@]}" rm -f "$store" || echo "deb-test: could not remove the test's store $store" >&2
    fi
    if [ -n "$store_dir_before" ] && [ -d "$store_dir" ]; then
        "${as_root[@]}" chown "${store_dir_before% *}" "$store_dir" &&
            "${as_root[@]}" chmod "$(printf '0%04d' "${store_dir_before#* }")" "$store_dir" ||
            echo "deb-test: could not give $store_dir its owner and mode $store_dir_before again" >&2
    fi
}
trap cleanup EXIT

echo "== building the package in $build"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr "${launcher[@]}" \
    -DULVANE_BUILD_TESTS=OFF >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; fail "configuring"; }
cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 ||
    { tail -n 80 "$build/build.log"; fail "building"; }
rm -f "$build"/ulvane_*.deb
(cd "$build" && cpack -G DEB) >"$build/cpack.log" 2>&1 || { cat "$build/cpack.log"; fail "cpack"; }
deb=$(ls "$build"/ulvane_*.deb)
pass "built $(basename "$deb")"

# The machine's own store, if any, is moved aside before installing: neither
# the test's first save nor a purge after a failed step may touch it.
store=$(sed -n 's/^ULVANE_HKLM_DEFAULT:STRING=//p' "$build/CMakeCache.txt")
[ -n "$store" ] || fail "no ULVANE_HKLM_DEFAULT in $build/CMakeCache.txt"
store_dir=$(dirname "$store")
if "${as_root[@]}" test -d "$store_dir"; then
    store_dir_before=$("${as_root[@]}" stat -c '%u:%g %a' "$store_dir")
fi
if "${as_root[@]}" test -e "$store" || "${as_root[@]}" test -L "$store"; then
    saved=$store.deb-test-saved-$$
    ! "${as_root[@]}" test -e "$saved" || fail "$saved is in the way"
    "${as_root[@]}" mv -T "$store" "$saved" || fail "could not move the machine's store $store aside"
    store_saved=$saved
    echo "deb-test: the machine's settings store is $store_saved until the end of the test"
fi

depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
for p in unixodbc libqt6sql6-odbc qt6-translations-l10n fonts-arphic-uming libqt6widgets6; do
    [[ ",$depends," == *[\ ,]${p}[\ ,\(]* ]] || fail "Depends lacks $p: $depends"
done
for p in libsqliteodbc odbc-postgresql odbc-mariadb fcitx5-frontend-qt6; do
    [[ ",$recommends," == *[\ ,]${p}[\ ,\(]* ]] || fail "Recommends lacks $p: $recommends"
done
pass "Depends and Recommends"
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/ulvane/copyright 2>/dev/null) ||
    fail "no /usr/share/doc/ulvane/copyright in the package"
# shellcheck disable=SC2015 # fail when either line is missing, as meant
grep -q '^Copyright: [0-9-]* the ulvane authors$' <<<"$copyright" && grep -q '^License: Expat$' <<<"$copyright" ||
    fail "the copyright file lacks the MIT (Expat) licence of the ulvane authors"
pass "Debian copyright file with the MIT licence"

# At lintian's default level (errors and warnings); what it may not hold
# against the package is in packaging/lintian-overrides, each with its
# reason. Not as root, which lintian warns against; while the package
# installs, which takes longer.
lint=(lintian --fail-on "error,warning")
[ "$(id -u)" = 0 ] && lint=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work" "${lint[@]}")
chmod 755 "$work"
"${lint[@]}" "$deb" >"$build/lintian.log" 2>&1 &
lint_pid=$!

echo "== installing"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 \
    --reinstall "$deb" >"$build/install.log" 2>&1 || { cat "$build/install.log"; fail "apt-get install"; }
[ "$(dpkg-query -W -f='${Status}' ulvane)" = "install ok installed" ] || fail "ulvane not installed"
program=/usr/bin/ulvane
[ -x "$program" ] || fail "$program missing"
pass "installed"

lint_status=0
wait "$lint_pid" || lint_status=$?
lint_pid=
[ "$lint_status" = 0 ] || { cat "$build/lintian.log"; fail "lintian (status $lint_status)"; }
[ ! -s "$build/lintian.log" ] || { cat "$build/lintian.log"; fail "lintian has remarks"; }
pass "lintian finds nothing at its default level"

[ "$(stat -c '%U:%G %a' "$store_dir")" = "root:ulvane 2750" ] ||
    fail "$store_dir is $(stat -c '%U:%G %a' "$store_dir"), not root:ulvane 2750"
pass "store folder $store_dir is root:ulvane 2750"

desktop=/usr/share/applications/ulvane.desktop
[ -f "$desktop" ] || fail "$desktop missing"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "$desktop is not valid"
fi
# shellcheck disable=SC2015 # fail when either line is missing, as meant
grep -qx 'Exec=ulvane' "$desktop" && grep -qx 'Icon=ulvane' "$desktop" || fail "$desktop: Exec/Icon"
# Menus in a locale without a translation (C.UTF-8, say) show the default name.
grep -qx "Name=$title" "$desktop" || fail "$desktop: the default name is not $title"
icon=/usr/share/icons/hicolor/32x32/apps/ulvane.png
file "$icon" | grep -q 'PNG image data, 32 x 32' || fail "$icon is not a 32 x 32 PNG"
pass "desktop entry and icon"

doc=/usr/share/doc/ulvane
for f in README.md administrator.md administrator.zh-CN.md changelog.Debian.gz copyright; do
    [ -s "$doc/$f" ] || fail "$doc/$f missing"
done
pass "README, the administrator's guide in English and Chinese and the changelog in $doc"

# The page man finds for each language, with every warning of groff's on an
# 80-column terminal (man sets the Chinese page with groff's zh macros, which
# break lines between Chinese characters; lintian lets line-breaking warnings
# of Chinese pages pass, this does not), and its text with one line per
# paragraph and runs of blanks as one, to find the program's lines in.
declare -A page
for lang in en zh_CN; do
    file=$(LC_ALL=C.UTF-8 man -L "$lang" -w ulvane) || fail "man -L $lang finds no page ulvane"
    [ "$lang" = en ] && want=/usr/share/man/man1/ulvane.1.gz || want=/usr/share/man/$lang/man1/ulvane.1.gz
    [ "$file" = "$want" ] || fail "man -L $lang finds $file, not $want"
    LC_ALL=C.UTF-8 lexgrog "$file" >/dev/null || fail "$file: lexgrog finds no whatis entry"
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" >/dev/null 2>"$work/man.err" ||
        fail "$file: man fails"
    [ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "$file: groff warns"; }
    page[$lang]=$(LC_ALL=C.UTF-8 MANWIDTH=2000 man -E UTF-8 -l "$file" | tr -s ' ')
done
pass "manual pages ulvane(1) in English and Chinese, without warnings"

# described "what" LINE...: each line the program wrote is in both pages.
described() {
    local what=$1 line lang
    shift
    for line in "$@"; do
        for lang in en zh_CN; do
            grep -qF -- "$(tr -s ' ' <<<"$line")" <<<"${page[$lang]}" ||
                fail "the $lang manual page does not describe $what: $line"
        done
    done
}
set +e
nodisplay=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" 2>&1 >/dev/null)
status=$?
set -e
[ "$status" = 2 ] || fail "without a display the program ended with $status, not 2: $nodisplay"
mapfile -t lines <<<"$nodisplay"
[ ${#lines[@]} = 2 ] || fail "without a display the program wrote ${#lines[@]} lines, not 2: $nodisplay"
described "the lines without a display" "${lines[@]}"
for file in /usr/share/man/man1/ulvane.1.gz /usr/share/man/zh_CN/man1/ulvane.1.gz; do
    grep -qx '\.B 2' <(zcat "$file") || fail "$file lacks the exit status 2"
done
pass "without a display: status 2 and the two lines the manual pages describe"

echo "== starting the installed program under Xvfb"
# The program's own architecture: a machine set up for the Windows tests
# also has the i386 driver, which a 64-bit program cannot load.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
driver=/usr/lib/$multiarch/odbc/libsqlite3odbc.so
[ -f "$driver" ] || driver=
[ -n "$driver" ] || fail "SQLite ODBC driver missing (libsqliteodbc)"
start_xvfb "$work" || fail "Xvfb did not start"
pass "Xvfb on $DISPLAY"

# A start with neither a store nor a data source: the parameters window and
# the one line, of which the pages give the text around the driver's reason.
mkdir "$work/nostore"
: >"$work/nostore/odbc.ini"
ODBCINI=$work/nostore/odbc.ini ULVANE_HKLM=$work/nostore/hklm.reg "$program" >/dev/null 2>"$work/nostore/err" &
app_pid=$!
for _ in $(seq 100); do
    grep -q '^ulvane: ' "$work/nostore/err" && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=
line=$(grep -m 1 '^ulvane: ' "$work/nostore/err") || { cat "$work/nostore/err"; fail "a failed start wrote no line"; }
reason_start="window): "
[[ "$line" == *"$reason_start"*" (未找到设置键 "* ]] ||
    fail "the failed start's line is not as the manual pages give it: $line"
described "the failed start's line" "${line%%"$reason_start"*}${reason_start% }" "(未找到设置键 ${line##*" (未找到设置键 "}"
pass "a failed start without a store: the line the manual pages describe"

# Toplevel windows that are on screen, as "id height".
visible_windows() {
    xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p' | while read -r id; do
        info=$(xwininfo -id "$id" 2>/dev/null) || continue
        grep -q 'Map State: IsViewable' <<<"$info" || continue
        echo "$id $(sed -n 's/^ *Height: //p' <<<"$info")"
    done
}

# Starts the program on a database with the given rows, waits for the rename
# window, drops down the old-name list by its arrow and sets `height` to the
# height of the list that opens.
height=
list_height() {
    local case=$1 rows=$2
    local dir=$work/$case
    mkdir -p "$dir"
    sqlite3 "$dir/lib.db" "CREATE TABLE lib_people (pe_id INTEGER PRIMARY KEY,
        pe_name TEXT, pe_deptment TEXT); $rows"
    # Not the default name: the window comes up only if the store was read.
    printf '[DebTest]\nDriver=%s\nDatabase=%s\n' "$driver" "$dir/lib.db" >"$dir/odbc.ini"
    printf 'Windows Registry Editor Version 5.00\r\n\r\n%s\r\n%s\r\n%s\r\n%s\r\n' \
        '[HKEY_LOCAL_MACHINE\SOFTWARE\Brenquist\Lib]' '"ODBCNAME"="DebTest"' \
        '"USERNAME"=""' '"PASSWORD"=""' >"$dir/hklm.reg"
    ODBCINI=$dir/odbc.ini ULVANE_HKLM=$dir/hklm.reg "$program" >"$dir/app.log" 2>&1 &
    app_pid=$!
    local win=
    for _ in $(seq 100); do
        win=$(xdotool search --name "^$title\$" 2>/dev/null | head -n 1) && [ -n "$win" ] && break
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$win" ]; then
        xwininfo -root -tree >&2
        cat "$dir/app.log" >&2
        fail "$case: no window titled $title"
    fi
    local before after popup
    before=$(visible_windows)
    # The arrow of the old-name box: box at 16,32, 145 x 20.
    xdotool mousemove --window "$win" 153 42 click 1
    for _ in $(seq 50); do
        after=$(visible_windows)
        popup=$(comm -13 <(sort <<<"$before") <(sort <<<"$after") | head -n 1)
        [ -n "$popup" ] && break
        sleep 0.1
    done
    [ -n "$popup" ] || fail "$case: the old-name list did not drop down"
    height=${popup#* }
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}

# The list holds the prompt, an empty entry, then one entry per distinct
# name; every entry has the same height. Three databases (0, 1 and 4 names)
# give three heights: the names must add entries, each one as much.
list_height none ""
h0=$height
pass "rename window \"$title\" came up (no names: list $h0 px high)"
list_height one "INSERT INTO lib_people (pe_name, pe_deptment) VALUES
    ('a', '图书馆'), ('b', '图书馆');"
h1=$height
list_height four "INSERT INTO lib_people (pe_name, pe_deptment) VALUES
    ('a', '信息技术部'), ('b', ' 采编部 '), ('c', '图书馆'), ('d', '图书馆'),
    ('e', 'O''Neill: 外事处');"
h4=$height
item=$((h1 - h0))
[ "$item" -gt 0 ] || fail "one name added no entry to the list ($h0 -> $h1 px)"
[ $((h4 - h0)) -eq $((4 * item)) ] ||
    fail "four names should add four entries of $item px: $h0 -> $h4 px"
pass "old-name list lists the names: one and four names add one and four entries of $item px"

# The package as it is used: root's first save from the parameters window
# creates the store in the package's folder, and an operator of the group
# ulvane then reads it and connects. The test user is the operator, in the
# group for this part only; the program reads the default store, not
# ULVANE_HKLM.
echo "== root's first save, then an operator of the group ulvane"
part=$SECONDS
para_caption="设置数据库【Lib】连接参数"
shared=$work/shared
mkdir "$shared"
sqlite3 "$shared/lib.db" "CREATE TABLE lib_people (pe_id INTEGER PRIMARY KEY,
    pe_name TEXT, pe_deptment TEXT); INSERT INTO lib_people (pe_name, pe_deptment)
    VALUES ('a', '图书馆');"
printf '[DebShared]\nDriver=%s\nDatabase=%s\n' "$driver" "$shared/lib.db" >"$shared/odbc.ini"
chmod 755 "$shared"
chmod 644 "$shared/lib.db" "$shared/odbc.ini"

# window CAPTION: sets win (and win_w, win_h) to the viewable window of that
# caption, waiting 20 s at most; never the splash window, which has the
# rename window's caption. Fails when the program ends first.
win=
win_w=
win_h=
window() {
    local end=$((SECONDS + 20)) id info
    while [ $SECONDS -lt $end ]; do
        for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
            info=$(xwininfo -id "$id" 2>/dev/null) || continue
            win_w=$(sed -n 's/^ *Width: //p' <<<"$info")
            win_h=$(sed -n 's/^ *Height: //p' <<<"$info")
            if [ "$win_w" != 400 ] || [ "$win_h" != 300 ]; then
                win=$id
                return 0
            fi
        done
        kill -0 "$app_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
# ended: waits 20 s at most for the program to end; sets ended_status.
ended_status=
ended() {
    local end=$((SECONDS + 20))
    while kill -0 "$app_pid" 2>/dev/null; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.1
    done
    ended_status=0
    wait "$app_pid" 2>/dev/null || ended_status=$?
    app_pid=
}

# No store: the built-in data source is not in this odbc.ini, so the
# parameters window comes up. Its panel holds the fields (group box at 8,112):
# edOdbc, edUser and edPass at 72,16 / 72,40 / 72,64, 121 x 20; btOk at
# 336,56, 121 x 25. btMod at 352,40.
! "${as_root[@]}" test -e "$store" || fail "$store exists although it was moved aside"
store_ours=true
"${as_root[@]}" env -u ULVANE_HKLM DISPLAY="$DISPLAY" ODBCINI="$shared/odbc.ini" "$program" \
    >"$work/save.log" 2>&1 &
app_pid=$!
window "$para_caption" || { cat "$work/save.log"; fail "root without a store: no window \"$para_caption\""; }
xdotool mousemove --window "$win" 412 52 click 1
for _ in $(seq 100); do
    window "$para_caption" && [ "$win_h" -ge 225 ] && break
    sleep 0.1
done
[ "$win_h" -ge 225 ] || fail "the settings panel did not open (window height $win_h)"
xdotool mousemove --window "$win" 140 138 click 1 type DebShared
xdotool mousemove --window "$win" 140 162 click 1 type sa
xdotool mousemove --window "$win" 140 186 click 1 type pw1
xdotool mousemove --window "$win" 404 180 click 1
if ! ended; then
    cat "$work/save.log"
    xdotool search --onlyvisible --name '^提示信息$' >/dev/null &&
        fail "root's save failed: the box 提示信息 came up"
    fail "the program did not end after saving"
fi
[ "$ended_status" = 0 ] || { cat "$work/save.log"; fail "saving ended with status $ended_status, not 0"; }
rights=$("${as_root[@]}" stat -c '%U:%G %a' "$store") || fail "root's save made no store $store"
[ "$rights" = "root:ulvane 640" ] || fail "root's first save made $store $rights, not root:ulvane 640"
content=$("${as_root[@]}" cat "$store" | tr -d '\r')
for value in '"ODBCNAME"="DebShared"' '"USERNAME"="68586756"' '"PASSWORD"="685568685856"'; do
    grep -qxF "$value" <<<"$content" || fail "the store lacks $value: $content"
done
pass "root's first save from the parameters window: $store root:ulvane 0640, the login in digit form"

if ! id -nG "$operator" | tr ' ' '\n' | grep -qx ulvane; then
    "${as_root[@]}" gpasswd -a "$operator" ulvane >/dev/null || fail "gpasswd -a $operator ulvane"
    operator_added=true
fi
# Its own home and runtime folder, in the test's folder, for what Qt writes;
# its own odbc.ini: unixODBC reads a user's odbc.ini only where that user
# may write it, else only the machine's.
op_group=$(id -g "$operator")
"${as_root[@]}" install -d -m 700 -o "$operator" -g "$op_group" "$work/operator" "$work/operator/run"
"${as_root[@]}" install -m 600 -o "$operator" -g "$op_group" "$shared/odbc.ini" "$work/operator/odbc.ini"
"${as_root[@]}" setpriv --reuid="$operator" --regid="$op_group" --init-groups \
    env -u ULVANE_HKLM -u DBUS_SESSION_BUS_ADDRESS HOME="$work/operator" \
    XDG_RUNTIME_DIR="$work/operator/run" DISPLAY="$DISPLAY" ODBCINI="$work/operator/odbc.ini" \
    "$program" >"$work/operator.log" 2>&1 &
app_pid=$!
window "$title" || {
    cat "$work/operator.log"
    xdotool search --onlyvisible --name "^$para_caption\$" >/dev/null &&
        fail "$operator, of the group ulvane, got the parameters window: the store was not read"
    fail "$operator, of the group ulvane: no rename window \"$title\"; windows up:$(
        for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
            printf ' "%s"' "$(xdotool getwindowname "$id")"
        done)"
}
! grep -q '^ulvane: ' "$work/operator.log" || fail "$operator's start wrote: $(cat "$work/operator.log")"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
pass "$operator, of the group ulvane, reads the store and connects: the rename window, ${win_w}x$win_h"
echo "deb-test: root's first save and the operator's start took $((SECONDS - part)) s"

echo "deb-test: all $checks checks passed in $((SECONDS - start)) s"
