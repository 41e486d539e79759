#!/usr/bin/env bash
# Builds the 32-bit Windows program and its installer
# (scripts/windows-build.sh), installs it silently into a fresh 64-bit
# (WoW64) Wine prefix on a private Xvfb, and drives the installed program as
# an operator would, on the demo's SQLite data source through 32-bit drivers:
# Wine's 32-bit odbc32 hands ODBC to the host's 32-bit (i386) unixODBC, so
# ODBCINI and the host's i386 drivers serve the program, as a 64-bit Windows
# machine's 32-bit data sources serve the suite. Then it installs the program
# over that copy into a folder of the administrator's choice. Screenshots go to the artefacts
# folder (ULVANE_ARTEFACTS, default BUILD/test-artefacts).
#
#   bash scripts/windows-test.sh [build-dir]      (default: build-windows)
#
# Exits non-zero when anything fails, the program not starting included.
set -euo pipefail

# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=xvfb.sh
. "$repo/scripts/xvfb.sh"
build=$(build_dir "${1:-}" "$repo/build-windows")
artefacts=${ULVANE_ARTEFACTS:-$build/test-artefacts}
start=$SECONDS
checks=0

title="修改“闵昶雯”问题"
rename_caption="批量修改单位名称"
para_caption="设置数据库【Lib】连接参数"
box_caption="提示信息"
# "sa" and "pw1" in the suite's digit form.
sa_digits=68586756
pw1_digits=685568685856

pass() {
    checks=$((checks + 1))
    echo "ok: $*"
}

for tool in wine wineserver Xvfb xdotool xclip xwd convert sqlite3 python3 \
    i686-w64-mingw32-gcc-posix; do
    command -v "$tool" >/dev/null || fail "$tool is missing (see scripts/packages/windows.txt)"
done
# The 32-bit drivers the 32-bit program reaches through Wine's 32-bit odbc32.
lib32=/usr/lib/i386-linux-gnu
sqlite32=$lib32/odbc/libsqlite3odbc.so
psql32=$lib32/odbc/psqlodbcw.so
for f in /usr/lib/wine/wine /usr/lib/wine/wine64 $lib32/libodbc.so.2 "$sqlite32" "$psql32" \
    /usr/lib/i386-linux-gnu/wine/i386-windows/odbc32.dll; do
    [ -f "$f" ] || fail "$f is missing (32-bit Wine and ODBC: see scripts/packages/windows.txt)"
done

ULVANE_WINDOWS_ARCH=x86 bash "$repo/scripts/windows-build.sh" "$build" || fail "building the Windows program"
installer=$(ls "$build"/ulvane-*-win32.exe)
# The installer's licence page: ours and the notices of what it ships.
page=$build/program/nsis/licence-page.txt
for licence in 'MIT License' 'Copyright (c) the ulvane authors' 'GNU LESSER GENERAL PUBLIC LICENSE' \
    'Version 3, 29 June 2007' 'qt6-base, version' 'GCC RUNTIME LIBRARY EXCEPTION' 'winpthreads'; do
    grep -qF "$licence" "$page" || fail "the installer's licence page lacks \"$licence\""
done

work=$build/wine-test
xvfb_pid=
app_pid=
helper_pids=()
cleanup() {
    set +e
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    for p in "${helper_pids[@]}"; do kill "$p" 2>/dev/null; done
    WINEPREFIX=$work/prefix wineserver -k >/dev/null 2>&1
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    return 0
}
trap cleanup EXIT

# A fresh prefix each run: the installer meets a machine that never had the
# program. Wine's home folders point into a private HOME, and no menu entries
# for the host's desktop are made.
rm -rf "$work"
mkdir -p "$work/home" "$artefacts"
export HOME=$work/home
export WINEPREFIX=$work/prefix
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset ODBCINI ODBCSYSINI
i686-w64-mingw32-gcc-posix -O2 -Wall -Wextra -static -o "$work/wintool.exe" \
    "$repo/tests/wine/wintool.c" -lversion -lshell32 || fail "building wintool.exe"

echo "== Xvfb and the Wine prefix"
start_xvfb "$work" || fail "Xvfb did not start"
wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; fail "wineboot"; }
# Every program in one virtual desktop the size of the screen: Wine draws the
# frames and title bars, with no window manager.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
pass "Xvfb on $DISPLAY, WoW64 prefix $WINEPREFIX; licence page: MIT, Qt's LGPL-3.0 and source, the runtime's"

# Wine takes its code page from the locale's name even when the locale is not
# installed, but then cannot make file names outside ASCII: the installer
# (Chinese Start-menu names) runs in C.UTF-8, the program in code page 936.
win_c() { LC_ALL=C.UTF-8 wine "$@"; }
win_zh() { LC_ALL=zh_CN.UTF-8 wine "$@"; }
reg_query() { win_c reg query "$@" 2>/dev/null | tr -d '\r'; }

echo "== installing silently"
win_c "$installer" /S >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "installer"; }
drive_c=$WINEPREFIX/drive_c
appdir=$drive_c/Program\ Files\ \(x86\)/ulvane
program='C:\Program Files (x86)\ulvane\ulvane.exe'
deployed=(ulvane.exe Uninstall.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Sql.dll
    libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll platforms/qwindows.dll
    sqldrivers/qsqlodbc.dll styles/qwindowsvistastyle.dll imageformats/qico.dll
    imageformats/qjpeg.dll translations/qtbase_zh_CN.qm licenses/LICENSE.txt
    licenses/THIRD-PARTY-NOTICES.txt licenses/LGPL-3.0.txt licenses/GPL-3.0.txt
    licenses/GCC-RUNTIME-EXCEPTION-3.1.txt)
for f in "${deployed[@]}"; do
    [ -f "$appdir/$f" ] || fail "installed folder lacks $f"
done
pass "installed into C:\\Program Files (x86)\\ulvane, licences beside the program"
menu=$drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/$rename_caption
link=$menu/$rename_caption.lnk
[ -f "$link" ] || fail "no Start-menu entry $link"
grep -a -q 'ulvane.exe' "$link" || fail "the Start-menu entry does not point to ulvane.exe"
# The shortcut shows the exe's own icon, its first icon resource.
icons=$(win_c "$work/wintool.exe" icons "$program" | tr -d '\r') || true
[ "${icons:-0}" -ge 1 ] || fail "ulvane.exe carries no icon for its Start-menu entry"
[ -f "$menu/卸载$rename_caption.lnk" ] || fail "no Start-menu entry 卸载$rename_caption: $(ls "$menu")"
pass "Start-menu entries $rename_caption → ulvane.exe, with the exe's icon, and 卸载$rename_caption"
description=$(win_c "$work/wintool.exe" description "$program" | tr -d '\r') || true
[ "$description" = "$title" ] || fail "ulvane.exe's file description is \"$description\", not $title"
pass "ulvane.exe describes itself as $title (the task bar's name for the program)"
setup_description=$(win_c "$work/wintool.exe" description "$(winepath -w "$installer" 2>/dev/null)" |
    tr -d '\r') || true
[ "$setup_description" = "$rename_caption 安装程序" ] ||
    fail "the installer's version resource describes it as \"$setup_description\""
pass "the installer carries a version resource: $setup_description"
# A 32-bit program's entry, in the 32-bit view.
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ulvane'
uninstall_entry=$(reg_query "$uninstall_key" /reg:32) || true
for value in UninstallString DisplayVersion Publisher EstimatedSize; do
    grep -q "^ *$value " <<<"$uninstall_entry" || fail "the installed-programs entry lacks $value: $uninstall_entry"
done
pass "listed among the installed programs with version, publisher and size"

wineserver -w || true
wineserver -p
echo "== the installed program"

# Visible top-level windows of the desktop: left top width height
# client-left client-top has-task-bar-button is-foreground TAB title
windows() { win_c "$work/wintool.exe" windows 2>/dev/null | tr -d '\r'; }
# wait_window TITLE [seconds]: sets cx cy (client origin) ww wh wx wy of a
# window of the program with that title.
wait_window() {
    local want=$1 limit=${2:-60} line
    local end=$((SECONDS + limit))
    while [ $SECONDS -lt $end ]; do
        # Not the application window, the one-pixel owner of them all.
        line=$(windows | awk -F'\t' -v t="$want" '$2 == t { split($1, f, " ");
            if (f[3] > 1) { print $1; exit } }')
        if [ -n "$line" ]; then
            read -r wx wy ww wh cx cy _ _ <<<"$line"
            return 0
        fi
        if [ -n "$app_pid" ] && ! kill -0 "$app_pid" 2>/dev/null; then
            echo "windows-test: the program ended; its output:" >&2
            cat "$work/app.log" >&2
            return 1
        fi
        sleep 0.3
    done
    echo "windows-test: no window \"$want\" within $limit s; windows now:" >&2
    windows >&2
    return 1
}
wait_exit() {
    local end=$((SECONDS + ${1:-20}))
    while kill -0 "$app_pid" 2>/dev/null; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.2
    done
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}
# taskbar WHEN: the program has one task-bar button, titled with the
# application title, whatever window is up (the windows are owned by the
# application window, and Windows gives owned windows no button).
taskbar_phases=()
taskbar() {
    local buttons
    buttons=$(windows | awk -F'\t' '{ split($1, f, " "); if (f[7] == 1) print $2 }')
    [ "$buttons" = "$title" ] || fail "task-bar buttons $1: $(tr '\n' '|' <<<"$buttons")"
    taskbar_phases+=("$1")
}
start_program() { # odbc.ini
    ODBCINI=$1 win_zh "$program" >"$work/app.log" 2>&1 &
    app_pid=$!
}
# click X Y: a point of the client area of the window found last.
click() {
    xdotool mousemove $((cx + $1)) $((cy + $2)) click 1
    sleep 0.3
}
keys() {
    xdotool key --delay 60 "$@"
    sleep 0.3
}
# paste TEXT into the control that has the focus: typing CJK through
# xdotool gives wrong characters, the clipboard does not.
paste() {
    printf '%s' "$1" | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
    local clip=$!
    sleep 0.3
    keys ctrl+a ctrl+v
    kill "$clip" 2>/dev/null || true
    wait "$clip" 2>/dev/null || true
}
# shot NAME: the window found last, as Wine drew it.
shot() {
    xwd -root -silent | convert xwd:- -crop "${ww}x${wh}+${wx}+${wy}" +repage "$artefacts/$1.png"
}
# read_box CAPTION: sets box to the caption, text and buttons of the message
# box that is up, as Qt on Windows copies them on ctrl+c (lines between
# dashes). Waits for a box of that caption other than the one read last.
box=
read_box() {
    local text='' end=$((SECONDS + 20))
    while [ $SECONDS -lt $end ]; do
        keys ctrl+c
        text=$(xclip -o -selection clipboard 2>/dev/null | tr -d '\r') || text=
        if [ "$(sed -n 2p <<<"$text")" = "$1" ] && [ "$text" != "$box" ]; then
            box=$text
            return 0
        fi
        if [ -n "$app_pid" ] && ! kill -0 "$app_pid" 2>/dev/null; then
            cat "$work/app.log" >&2
            fail "the program ended while a message box \"$1\" was expected"
        fi
        sleep 0.3
    done
    fail "no message box \"$1\" within 20 s (clipboard: $text)"
}
# centred WHAT: the window found last (a box) stands centred over the
# rename window (mx my mw mh), to a pixel or two of rounding.
centred_boxes=()
centred() {
    local dx=$(((wx * 2 + ww) - (mx * 2 + mw))) dy=$(((wy * 2 + wh) - (my * 2 + mh)))
    [ "${dx#-}" -le 4 ] && [ "${dy#-}" -le 4 ] ||
        fail "$1 (${ww}x${wh}+$wx+$wy) is not centred over the rename window (${mw}x${mh}+$mx+$my)"
    centred_boxes+=("$1")
}
# focus_on TITLE WHEN: keys go to the window of that title (not to the
# application window out of sight).
focus_on() {
    local got='' end=$((SECONDS + 10))
    while [ $SECONDS -lt $end ]; do
        got=$(win_c "$work/wintool.exe" focus 2>/dev/null | tr -d '\r') || got=
        [ "${got#*$'\t'}" = "$1" ] && return 0
        sleep 0.3
    done
    fail "$2 the keyboard is with \"$got\", not $1"
}
table() { sqlite3 "$1" "SELECT pe_id, pe_name, quote(pe_deptment) FROM lib_people ORDER BY pe_id"; }
settings_32() { reg_query 'HKLM\SOFTWARE\Brenquist\Lib' /reg:32; }
set_settings() { # ODBCNAME USERNAME
    win_c reg delete 'HKLM\SOFTWARE\Brenquist' /reg:32 /f >/dev/null 2>&1 || true
    win_c reg add 'HKLM\SOFTWARE\Brenquist\Lib' /reg:32 /v ODBCNAME /d "$1" /f >/dev/null 2>&1
    win_c reg add 'HKLM\SOFTWARE\Brenquist\Lib' /reg:32 /v USERNAME /d "$2" /f >/dev/null 2>&1
    win_c reg add 'HKLM\SOFTWARE\Brenquist\Lib' /reg:32 /v PASSWORD /d "" /f >/dev/null 2>&1
}

demo=$work/demo
bash "$repo/scripts/demo-db.sh" "$demo" >/dev/null
db=$demo/lib.db
odbcini=$demo/odbc.ini
# The 32-bit program loads only 32-bit drivers.
sed -i "s|^Driver *=.*|Driver      = $sqlite32|" "$odbcini"

# --- The rename window lists the names, and a rename changes exactly its rows.
set_settings LibODBC $sa_digits
start_program "$odbcini"
wait_window "$rename_caption" 90 || fail "the rename window did not come up"
pass "rename window \"$rename_caption\" on the SQLite data source (32-bit driver)"
read -r mx my mw mh <<<"$wx $wy $ww $wh"
taskbar "with the rename window"
shot wine-rename
# The old-name list: the prompt, an empty entry, then the names as stored in
# the listing's order; "图书馆" (whose name starts "图书馆采编部" too) is
# reached by Down from the prompt.
old=图书馆
new=葡萄酒学院
index=$(sqlite3 "$db" "SELECT pe_deptment FROM lib_people GROUP BY pe_deptment ORDER BY pe_deptment" |
    awk -v o="$old" '$0 == o { print NR + 1; exit }')
[ -n "$index" ] || fail "the demo has no department $old"
cp "$db" "$work/before.db"
click 70 42
for _ in $(seq "$index"); do keys Down; done
click 270 42
paste "$new"
click 24 104 # the backup check box
click 100 76 # 开始处理
wait_window "$box_caption" 20 || fail "no question box after 开始处理"
centred "the question box"
read_box "$box_caption"
question=$box
grep -qxF "确认将【$old】改成【$new】吗？" <<<"$question" ||
    fail "question box reads: $question (the list did not hold $old at entry $index?)"
grep -q '^是(&Y) *否(&N) *$' <<<"$question" || fail "question box buttons: $question"
pass "question box 确认将【$old】改成【$new】吗？ with 是 and 否"
taskbar "with the question box"
shot wine-question
# 否: the window is back with the keyboard, on the button it was on, so
# that Space asks again.
keys n
focus_on "$rename_caption" "after 否"
box=
keys space
wait_window "$box_caption" 20 || fail "Space after 否 did not reach 开始处理 (no second question)"
read_box "$box_caption"
[ "$box" = "$question" ] || fail "second question reads: $box"
pass "after 否 the rename window has the keyboard, on 开始处理"
keys y
sleep 0.5
wait_window "$box_caption" 20 || fail "no completion box"
centred "the completion box"
read_box "$box_caption"
done_box=$box
grep -qxF "处理完成！" <<<"$done_box" || fail "completion box reads: $done_box"
grep -q '^确定 *$' <<<"$done_box" || fail "completion box button: $done_box"
pass "处理完成！ with 确定"
keys Return
focus_on "$rename_caption" "after 处理完成！"
pass "boxes centred over the rename window (${centred_boxes[*]}); after 确定 it has the keyboard"
sqlite3 "$work/before.db" "UPDATE lib_people SET pe_deptment = '$new' WHERE pe_deptment = '$old'"
if ! diff <(table "$work/before.db") <(table "$db") >"$work/table.diff"; then
    head -n 20 "$work/table.diff" >&2
    fail "the table after the rename differs from the expected one"
fi
changed=$(sqlite3 "$db" "SELECT count(*) FROM lib_people WHERE pe_deptment = '$new'")
[ "$changed" -gt 0 ] || fail "no row renamed"
pass "rename changed exactly the $changed rows of $old (whole table compared)"
wait_window "$rename_caption" 10 || fail "the rename window went away"
click 308 76 # 退出
wait_exit 20 || fail "the program did not end on 退出"
pass "退出 ends the program"

# --- A first load that fails: the report captioned with the application
# title, then the rename window.
sqlite3 "$work/empty.db" "CREATE TABLE other (x INTEGER)"
sed "s|^Database *=.*|Database = $work/empty.db|" "$odbcini" >"$work/empty.ini"
start_program "$work/empty.ini"
# The splash window carries the title too, but holds no text to copy.
read_box "$title"
report=$box
wait_window "$title" 10 || fail "no error report window"
grep -q 'lib_people' <<<"$report" || fail "error report text: $report"
grep -q '^确定 *$' <<<"$report" || fail "error report button: $report"
pass "failed first load: report captioned $title, 确定"
taskbar "with the error report"
shot wine-error-report
keys Return
wait_window "$rename_caption" 20 || fail "no rename window after the report"
pass "then the rename window"
keys alt+F4
wait_exit 20 || fail "the program did not end on alt+F4"

# --- The splash window while the connection waits for a server that never
# answers; then the parameters window.
python3 - "$work/silent.port" >"$work/silent.log" 2>&1 <<'PY' &
import signal, socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))
held = []
while True:
    held.append(s.accept()[0])
PY
silent_pid=$!
helper_pids+=("$silent_pid")
for _ in $(seq 50); do
    [ -s "$work/silent.port" ] && break
    sleep 0.1
done
[ -s "$work/silent.port" ] || fail "the silent server did not start"
cat >"$work/silent.ini" <<INI
[LibODBC]
Driver     = $psql32
Servername = 127.0.0.1
Port       = $(cat "$work/silent.port")
Database   = lib
SSLmode    = disable
INI
start_program "$work/silent.ini"
wait_window "$title" 90 || fail "no splash window while connecting"
[ "$ww" = 400 ] && [ "$wh" = 300 ] || fail "splash window is ${ww}x${wh}, not 400x300"
sleep 0.5
shot wine-splash
taskbar "with the splash window"
pass "splash window 400x300"
kill "$silent_pid"
wait "$silent_pid" 2>/dev/null || true
wait_window "$para_caption" 60 || fail "no parameters window after the failed connection"
pass "parameters window after a failed connection"
click 412 84 # 取消
wait_exit 20 || fail "the program did not end on 取消"

# --- A data source that does not exist: the parameters window; saving
# writes the digit form in the 32-bit view and nothing in the 64-bit one.
set_settings NoSuchDsn $sa_digits
start_program "$odbcini"
wait_window "$para_caption" 90 || fail "no parameters window for a missing data source"
pass "missing data source: parameters window \"$para_caption\""
taskbar "with the parameters window"
shot wine-dbpara
click 412 52 # 修改数据库连接参数
wait_window "$para_caption" 10
[ "$wh" -ge 250 ] || fail "the settings panel did not open (window height $wh)"
shot wine-dbpara-open
click 140 138
paste LibODBC
click 140 162
keys ctrl+a
xdotool type --delay 60 sa
click 140 186
keys ctrl+a
xdotool type --delay 60 pw1
click 404 180 # 保存数据库连接参数
wait_exit 20 || fail "the program did not end after saving"
saved=$(settings_32)
grep -Eq '^ +ODBCNAME +REG_SZ +LibODBC$' <<<"$saved" || fail "ODBCNAME not saved: $saved"
grep -Eq "^ +USERNAME +REG_SZ +$sa_digits\$" <<<"$saved" || fail "USERNAME not in digit form: $saved"
grep -Eq "^ +PASSWORD +REG_SZ +$pw1_digits\$" <<<"$saved" || fail "PASSWORD not in digit form: $saved"
pass "saved under HKLM\\SOFTWARE\\WOW6432Node\\Brenquist\\Lib in digit form"
if reg_query 'HKLM\SOFTWARE\Brenquist\Lib' /reg:64 >/dev/null; then
    fail "settings written in the 64-bit view too"
fi
pass "nothing under the 64-bit HKLM\\SOFTWARE\\Brenquist\\Lib"

pass "one task-bar button, $title: ${taskbar_phases[*]}"

# --- A broken deployment says what is broken. Without Qt's ODBC driver:
# the standard error report naming the file, then the parameters window.
# Without the platform plugin: a Chinese box naming it (Qt's own is English).
mv "$appdir/sqldrivers/qsqlodbc.dll" "$work/qsqlodbc.dll"
start_program "$odbcini"
read_box "$title"
grep -qF 'sqldrivers\qsqlodbc.dll' <<<"$box" || fail "report of the missing ODBC plugin: $box"
keys Return
wait_window "$para_caption" 60 || fail "no parameters window after the report of the missing plugin"
click 412 84 # 取消
wait_exit 20 || fail "the program did not end on 取消"
mv "$work/qsqlodbc.dll" "$appdir/sqldrivers/qsqlodbc.dll"
pass "missing Qt ODBC plugin: report naming sqldrivers\\qsqlodbc.dll, then the parameters window"
mv "$appdir/platforms/qwindows.dll" "$work/qwindows.dll"
start_program "$odbcini"
# Windows' own box, before Qt: its texts are read from its controls.
wait_window "$title" 30 || fail "no box for the missing platform plugin"
texts=$(win_c "$work/wintool.exe" texts "$title" 2>/dev/null | tr -d '\r') || texts=
grep -qF '缺少Qt的Windows平台插件C:\Program Files (x86)\ulvane\platforms\qwindows.dll' <<<"$texts" ||
    fail "report of the missing platform plugin: $texts"
keys Return
wait_exit 20 || fail "the program did not end after the report of the missing platform plugin"
mv "$work/qwindows.dll" "$appdir/platforms/qwindows.dll"
pass "missing platform plugin: a Chinese box naming platforms\\qwindows.dll"

# --- Installing over the installed copy: into a folder of the
# administrator's choice, then again without naming it. Each run replaces the
# copy installed (its uninstaller first), wherever that is: one copy, no
# stray Uninstall.exe, the entry pointing at the new folder.
# No blanks: Wine would quote the argument, and NSIS takes /D= unquoted only.
custom_win='C:\LibTools\ulvane'
custom=$drive_c/LibTools/ulvane
expected=$( (cd "$build/deploy" && find . -type f && echo ./Uninstall.exe) | sort)
same_copy() { # folder what
    local got
    got=$( (cd "$1" && find . -type f) | sort)
    [ "$got" = "$expected" ] || fail "$2: the folder differs from the deployment: $(diff <(echo "$expected") <(echo "$got") | head -n 10 | tr '\n' ' ')"
    location=$(reg_query "$uninstall_key" /reg:32 | sed -n 's/^ *InstallLocation *REG_SZ *//p')
    [ "$location" = "$custom_win" ] || fail "$2: the installed-programs entry names \"$location\""
}
win_c "$installer" /S "/D=$custom_win" >"$work/install-custom.log" 2>&1 ||
    { cat "$work/install-custom.log"; fail "installing into $custom_win"; }
[ ! -e "$appdir" ] || fail "installing into $custom_win left the copy before: $(ls -A "$appdir" | tr '\n' ' ')"
same_copy "$custom" "installed into $custom_win"
pass "installed over the copy in Program Files (x86) into $custom_win: that copy is gone"
# Marked old: a copy replaced has the installer's files (dated as built).
touch -d 2001-01-01 "$custom/ulvane.exe" "$custom/Uninstall.exe"
touch -d 2002-01-01 "$work/2002"
win_c "$installer" /S >"$work/install-again.log" 2>&1 || { cat "$work/install-again.log"; fail "installing again"; }
[ ! -e "$appdir" ] || fail "installing again put a second copy into Program Files (x86)"
same_copy "$custom" "installed again"
[ "$custom/ulvane.exe" -nt "$work/2002" ] && [ "$custom/Uninstall.exe" -nt "$work/2002" ] ||
    fail "installing again did not replace the copy in $custom_win"
pass "installed again without a folder: the copy in $custom_win replaced, no second copy"
appdir=$custom

# --- The uninstaller removes what was installed and keeps the settings.
win_c "$appdir/Uninstall.exe" /S >"$work/uninstall.log" 2>&1 || { cat "$work/uninstall.log"; fail "uninstaller"; }
# It runs on from a copy of itself, and returns at once.
end=$((SECONDS + 60))
while [ -e "$appdir" ] || [ -e "$menu" ]; do
    [ $SECONDS -lt $end ] || fail "after uninstalling, still there: $(ls -d "$appdir" "$menu" 2>/dev/null)"
    sleep 0.3
done
[ ! -e "$drive_c/LibTools" ] || [ -z "$(ls -A "$drive_c/LibTools")" ] ||
    fail "uninstalling left files beside the folder"
pass "uninstalled: the folder and the Start-menu entry are gone"
if reg_query "$uninstall_key" /reg:32 >/dev/null || reg_query "$uninstall_key" /reg:64 >/dev/null; then
    fail "the installer's registry entries are still there"
fi
[ "$(settings_32)" = "$saved" ] || fail "uninstalling changed the settings: $(settings_32)"
pass "the settings under WOW6432Node\\Brenquist\\Lib are kept"

# shellcheck source=../tests/windows/msi.sh
. "$repo/tests/windows/msi.sh"
echo "windows-test: $checks checks passed in $((SECONDS - start)) s; screenshots in $artefacts"
