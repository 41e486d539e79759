#!/usr/bin/env bash
# Builds the 32-bit Windows program and its installer
# (scripts/windows-build.sh), installs it silently into a fresh 64-bit
# (WoW64) Wine prefix on a private Xvfb, and drives the installed program as
# an operator would, on the demo's SQLite data source through 32-bit drivers:
# Wine's 32-bit odbc32 hands ODBC to the host's 32-bit (i386) unixODBC, so
# ODBCINI and the host's i386 drivers serve the program, as a 64-bit Windows
# machine's 32-bit data sources serve the suite. Before that it installs
# and uninstalls while the program runs (silently, and interactively under
# code page 936 with each page's texts read back) and makes an install fail
# part-way; after it, it installs the program over that copy into a folder
# of the administrator's choice. Screenshots go to the artefacts
# folder (ULVANE_ARTEFACTS, default BUILD/test-artefacts).
#
#   bash tests/windows/windows-test.sh [build-dir]      (default: build-windows)
#
# Exits non-zero when anything fails, the program not starting included.
set -euo pipefail

# shellcheck source=../../scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
# shellcheck source=../../scripts/xvfb.sh
. "$repo/scripts/xvfb.sh"
build=$(build_dir "${1:-}" "$repo/build-windows")
artefacts=${ULVANE_ARTEFACTS:-$build/test-artefacts}
start=$SECONDS
checks=0

# shellcheck disable=SC1111 # the title's own quotation marks
title="修改“闵昶雯”问题"
rename_caption="批量修改单位名称"
para_caption="设置数据库【Lib】连接参数"
box_caption="提示信息"
# "sa" and "pw1" in the suite's digit form.
sa_digits=68586756
pw1_digits=685568685856

# Cases are named windows_<what>, as the suite's are <area>_<what>.
group=setup
case_group() {
    group=$1
    echo "== windows_$group"
}
pass() {
    checks=$((checks + 1))
    echo "ok: windows_$group: $*"
}

for tool in wine wineserver Xvfb xdotool xclip xwd xdpyinfo convert sqlite3 python3 localedef \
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
    "$repo/tests/windows/wintool.c" -lversion -lshell32 || fail "building wintool.exe"

case_group prefix
start_xvfb "$work" || fail "Xvfb did not start"
wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; fail "wineboot"; }
# Every program in one virtual desktop the size of the screen: Wine draws the
# frames and title bars, with no window manager.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
# Debian's Wine 8 says Windows 7 by default; the installer wants 10 (1809).
wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
pass "Xvfb on $DISPLAY, WoW64 prefix $WINEPREFIX; licence page: MIT, Qt's LGPL-3.0 and source, the runtime's"

# Wine takes its code page from the locale's name even when the locale is not
# installed, but then cannot make file names outside ASCII: the installer
# (Chinese Start-menu names) runs in C.UTF-8, the program in code page 936.
win_c() { LC_ALL=C.UTF-8 wine "$@"; }
win_zh() { LC_ALL=zh_CN.UTF-8 wine "$@"; }
reg_query() { win_c reg query "$@" 2>/dev/null | tr -d '\r'; }

case_group install_silent
win_c "$installer" /S >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "installer"; }
drive_c=$WINEPREFIX/drive_c
appdir=$drive_c/Program\ Files\ \(x86\)/ulvane
appdir_win='C:\Program Files (x86)\ulvane'
program="$appdir_win\ulvane.exe"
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
uninstaller_description=$(win_c "$work/wintool.exe" description "$appdir_win\Uninstall.exe" | tr -d '\r') || true
[ "$uninstaller_description" = "$rename_caption 卸载程序" ] ||
    fail "the uninstaller's version resource describes it as \"$uninstaller_description\""
pass "the uninstaller describes itself as $uninstaller_description"
copyright=$(win_c "$work/wintool.exe" description "$program" LegalCopyright | tr -d '\r') || true
[ "$copyright" = "Copyright (c) the ulvane authors (MIT)" ] ||
    fail "ulvane.exe's LegalCopyright is \"$copyright\""
pass "ulvane.exe's LegalCopyright: $copyright"
# The manifest as the loader finds it (type 24, id 1), entry by entry.
win_c "$work/wintool.exe" manifest "$program" >"$work/manifest.xml" 2>/dev/null ||
    fail "ulvane.exe carries no application manifest (resource type 24, id 1)"
python3 - "$work/manifest.xml" <<'PY' || fail "ulvane.exe's manifest: see above"
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
v3, compat = "{urn:schemas-microsoft-com:asm.v3}", "{urn:schemas-microsoft-com:compatibility.v1}"
problems = []
levels = root.findall(f".//{v3}requestedExecutionLevel")
if [(e.get("level"), e.get("uiAccess")) for e in levels] != [("asInvoker", "false")]:
    problems.append(f"requestedExecutionLevel: {[e.attrib for e in levels]}")
want_os = {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10 and 11"}
got_os = {e.get("Id") for e in root.findall(f".//{compat}supportedOS")}
for guid, name in want_os.items():
    if guid not in got_os:
        problems.append(f"no supportedOS for Windows {name}")
settings = {e.tag.split("}")[1]: (e.tag.split("}")[0][1:], (e.text or "").strip())
            for e in root.findall(f".//{v3}windowsSettings/*")}
if settings.get("dpiAwareness") != ("http://schemas.microsoft.com/SMI/2016/WindowsSettings", "PerMonitorV2, PerMonitor"):
    problems.append(f"dpiAwareness: {settings.get('dpiAwareness')}")
if settings.get("dpiAware") != ("http://schemas.microsoft.com/SMI/2005/WindowsSettings", "true/pm"):
    problems.append(f"dpiAware (before Windows 10 1607): {settings.get('dpiAware')}")
if "activeCodePage" in settings:
    problems.append("the manifest sets the process code page")
for p in problems:
    print("manifest:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
pass "ulvane.exe's manifest (type 24, id 1): asInvoker without uiAccess, Windows 7 to 11, per-monitor DPI (v2, then v1)"
# The licence page's paragraphs are lines of their own, to reflow.
for paragraph in 'Permission is hereby granted, free of charge, to any person obtaining a copy of this software and associated documentation files (the "Software"), to deal in the Software without restriction,' \
    'As used herein, "this License" refers to version 3 of the GNU Lesser General Public License, and the "GNU GPL" refers to version 3 of the GNU General Public License.'; do
    grep -qF "$paragraph" "$page" || fail "the licence page's text is hard-wrapped: no line holds \"$paragraph\""
done
pass "the licence page's paragraphs reflow (one line each)"
# A 32-bit program's entry, in the 32-bit view.
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ulvane'
uninstall_entry=$(reg_query "$uninstall_key" /reg:32) || true
for value in UninstallString DisplayVersion Publisher EstimatedSize; do
    grep -q "^ *$value " <<<"$uninstall_entry" || fail "the installed-programs entry lacks $value: $uninstall_entry"
done
pass "listed among the installed programs with version, publisher and size"

wineserver -w || true
wineserver -p
case_group program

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
    # shellcheck disable=SC2015 # fail when either is off, as meant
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
# start_rename FROM TO COPY: in the rename window, FROM picked by Down from
# the prompt (index: its entry), TO typed as the new name, the check box
# ticked and 开始处理 pressed; the table is copied to COPY first.
start_rename() {
    index=$(sqlite3 "$db" "SELECT pe_deptment FROM lib_people GROUP BY pe_deptment ORDER BY pe_deptment" |
        awk -v o="$1" '$0 == o { print NR + 1; exit }')
    [ -n "$index" ] || fail "the data source has no department $1"
    cp "$db" "$3"
    click 70 42
    for _ in $(seq "$index"); do keys Down; done
    click 270 42
    paste "$2"
    click 24 104 # the backup check box
    click 100 76 # 开始处理
}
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

# --- Installing and uninstalling while the program runs: nothing is touched.
# Interactively under a Chinese code page (a private compiled locale, so that
# Wine can make the Start menu's Chinese file names), the pages read back.
case_group install_while_running
mkdir -p "$work/locale"
localedef -i zh_CN -f UTF-8 "$work/locale/zh_CN.UTF-8" >"$work/localedef.log" 2>&1 ||
    { cat "$work/localedef.log"; fail "compiling the zh_CN.UTF-8 locale"; }
win_ui() { LOCPATH=$work/locale LC_ALL=zh_CN.UTF-8 wine "$@"; }
setup_caption="$rename_caption 安装"
uninstall_caption="$rename_caption 卸载"
nsi=$build/program/_CPack_Packages/win32/NSIS/project.nsi
# The installed copy, its entry and its Start-menu entries, as text.
snapshot() { # folder
    (cd "$1" && find . -type f -exec sha256sum {} + | sort -k 2)
    reg_query "$uninstall_key" /reg:32
    (cd "$menu/.." && find "$rename_caption" | sort)
}
# page_texts CAPTION: the texts of every window so captioned: a box, or the
# installer's window, whose caption NSIS ends with a blank.
page_texts() {
    { win_c "$work/wintool.exe" texts "$1" || true; win_c "$work/wintool.exe" texts "$1 " || true; } 2>/dev/null |
        tr -d '\r'
}
# wait_text CAPTION TEXT: until a window so captioned shows TEXT; sets texts.
wait_text() {
    local end=$((SECONDS + 30))
    while [ $SECONDS -lt $end ]; do
        texts=$(page_texts "$1") || texts=
        grep -qF -- "$2" <<<"$texts" && return 0
        sleep 0.3
    done
    fail "no window \"$1\" showing \"$2\" within 30 s; it shows: $texts"
}
# No folder in any text ends in a backslash.
no_trailing_backslash() {
    ! grep -nE '\\$|\\[[:space:]]' <<<"$texts" || fail "$1: a folder ends in a backslash (above)"
}
template_text() { # the MUI define NAME's text in the installer script
    sed -n "s/^!define $1 \"\\(.*\\)\"\$/\\1/p" "$nsi"
}
wait_gone() { # pid seconds: the exit code of a process started in the background
    local end=$((SECONDS + $2))
    while kill -0 "$1" 2>/dev/null; do
        [ $SECONDS -lt $end ] || fail "process $1 still runs after $2 s"
        sleep 0.2
    done
    wait "$1"
}
# The temporary copy the uninstaller runs on from, and returns at once.
wait_uninstaller_copy() {
    local end=$((SECONDS + 60))
    while pgrep -f 'Au_\.exe' >/dev/null; do
        [ $SECONDS -lt $end ] || fail "the uninstaller's copy still runs after 60 s"
        sleep 0.3
    done
}
set_settings LibODBC $sa_digits
start_program "$odbcini"
wait_window "$rename_caption" 90 || fail "the rename window did not come up"
# install_leaves_copy RC LOG WHAT: a silent install that must exit with RC
# and leave the installed copy, its entry and Start-menu entries as they
# were, and nothing beside them.
install_leaves_copy() {
    local before rc=0
    before=$(snapshot "$appdir")
    win_c "$installer" /S >"$work/$2" 2>&1 || rc=$?
    [ "$rc" = "$1" ] || fail "$3 exited with $rc, not $1"
    [ "$(snapshot "$appdir")" = "$before" ] || fail "$3 changed the copy: $(diff <(echo "$before") <(snapshot "$appdir") | head -n 5)"
    if [ -e "$appdir.new" ] || [ -e "$appdir.old" ]; then fail "$3 left $appdir.new or .old"; fi
}
install_leaves_copy 3 install-running.log "installing silently while the program runs"
before=$(snapshot "$appdir")
pass "silent install while the program runs: exit code 3, every file, the entry and the Start-menu entries as they were"
win_c "$appdir/Uninstall.exe" /S >"$work/uninstall-running.log" 2>&1 || fail "the uninstaller did not start"
sleep 1
wait_uninstaller_copy
[ "$(snapshot "$appdir")" = "$before" ] || fail "uninstalling silently while the program runs changed the copy: $(diff <(echo "$before") <(snapshot "$appdir") | head -n 5)"
pass "silent uninstall while the program runs: every file, the entry and the Start-menu entries as they were"

# Interactively: the licence page and the folder page read back against the
# installer's script, then the question, answered 取消.
win_ui "$installer" >"$work/install-ui.log" 2>&1 &
setup_pid=$!
wait_text "$setup_caption" "是否用本安装程序替换已安装的版本？"
grep -qxF "$appdir_win" <<<"$texts" || fail "the question to replace the copy installed: $texts"
no_trailing_backslash "the question to replace the copy installed"
pass "the question to replace the copy installed names $appdir_win"
keys y
wait_text "$setup_caption" "$(template_text MUI_LICENSEPAGE_TEXT_TOP)"
grep -qxF "$(template_text MUI_LICENSEPAGE_TEXT_BOTTOM)" <<<"$texts" || fail "licence page: $texts"
grep -qx '我接受(&I)' <<<"$texts" || fail "licence page buttons: $texts"
pass "licence page: the script's texts above and below the licence, 我接受"
keys Return
wait_text "$setup_caption" "$appdir_win"
grep -qxF "$appdir_win" <<<"$texts" || fail "folder page: $texts"
no_trailing_backslash "the folder page"
pass "folder page: $appdir_win"
keys Return
wait_text "$setup_caption" "$rename_caption正在运行。"
grep -qF '点“取消”则放弃安装，本机的文件保持不变。' <<<"$texts" || fail "the question while the program runs: $texts"
for button in '重试(&R)' '取消'; do
    grep -qxF "$button" <<<"$texts" || fail "the question's buttons: $texts"
done
pass "the question while the program runs: in Chinese, 重试 and 取消"
keys Escape
rc=0
wait_gone "$setup_pid" 30 || rc=$?
[ "$rc" = 3 ] || fail "the installer cancelled while the program runs exited with $rc, not 3"
[ "$(snapshot "$appdir")" = "$before" ] || fail "cancelling the installer changed the copy"
pass "取消: exit code 3, the copy as it was"

# Again, and 重试 once the program has ended: the install goes on.
win_ui "$installer" >"$work/install-ui2.log" 2>&1 &
setup_pid=$!
wait_text "$setup_caption" "是否用本安装程序替换已安装的版本？"
keys y
wait_text "$setup_caption" "$(template_text MUI_LICENSEPAGE_TEXT_TOP)"
keys Return
wait_text "$setup_caption" "$appdir_win"
keys Return
wait_text "$setup_caption" "$rename_caption正在运行。"
# Its window closed as by its close box: the program ends.
win_c "$work/wintool.exe" close "$rename_caption" || fail "closing the rename window"
wait_exit 20 || fail "the program did not end when its window closed"
# 重试 (the default button), once the box has the keyboard again.
end=$((SECONDS + 20))
while page_texts "$setup_caption" | grep -qF "$rename_caption正在运行。"; do
    [ $SECONDS -lt $end ] || fail "重试 did not go on after the program ended: $(windows | tr '\n' '|') $(page_texts "$setup_caption")"
    win_c "$work/wintool.exe" focus 2>/dev/null | grep -qF "$setup_caption" && keys Return
    sleep 0.5
done
wait_text "$setup_caption" "已经成功安装到本机"
no_trailing_backslash "the finish page"
keys Return
rc=0
wait_gone "$setup_pid" 30 || rc=$?
[ "$rc" = 0 ] || fail "the install after 重试 exited with $rc"
same_files() { # folder what: byte for byte the deployment folder, and the uninstaller
    local got want
    got=$( (cd "$1" && find . -type f ! -name Uninstall.exe -exec sha256sum {} + | sort -k 2))
    want=$( (cd "$build/deploy" && find . -type f -exec sha256sum {} + | sort -k 2))
    [ "$got" = "$want" ] || fail "$2: the folder differs from the deployment: $(diff <(echo "$want") <(echo "$got") | head -n 6 | tr '\n' ' ')"
    [ -f "$1/Uninstall.exe" ] || fail "$2: no Uninstall.exe"
}
same_files "$appdir" "installed after 重试"
pass "重试 after the program ended: installed, the finish page, every file byte for byte the deployment's"

# The uninstaller, interactively, while the program runs: its confirmation
# page, the question, 取消.
start_program "$odbcini"
wait_window "$rename_caption" 90 || fail "the rename window did not come up"
before=$(snapshot "$appdir")
win_ui "$appdir/Uninstall.exe" >"$work/uninstall-ui.log" 2>&1 &
wait_text "$uninstall_caption" "$appdir_win"
no_trailing_backslash "the uninstaller's confirmation page"
pass "the uninstaller's confirmation page: $appdir_win"
keys Return
wait_text "$uninstall_caption" "$rename_caption正在运行。"
grep -qF '点“取消”则放弃卸载，本机的文件保持不变。' <<<"$texts" || fail "the uninstaller's question: $texts"
keys Escape
sleep 1
wait_uninstaller_copy
[ "$(snapshot "$appdir")" = "$before" ] || fail "cancelling the uninstaller changed the copy"
pass "uninstall while the program runs, 取消: every file, the entry and the Start-menu entries as they were"
win_c "$work/wintool.exe" close "$rename_caption" || fail "closing the rename window"
wait_exit 20 || fail "the program did not end when its window closed"

# --- An install that fails part-way (a Start-menu entry that cannot be
# written) puts the copy installed back as it was, and says so.
case_group install_fails
rm "$link"
mkdir "$link"
install_leaves_copy 2 install-fails.log "an install whose shortcut cannot be written"
pass "a shortcut that cannot be written: exit code 2, every file, the entry and the Start-menu entries as they were"
rmdir "$link"
win_c "$installer" /S >"$work/install-mend.log" 2>&1 || fail "installing again after the failed install"
[ -f "$link" ] || fail "no Start-menu entry after installing again"
same_files "$appdir" "installed again"
# Too old a Windows: refused before anything is written.
win_c reg add 'HKCU\Software\Wine' /v Version /d win7 /f >/dev/null 2>&1
before=$(snapshot "$appdir")
rc=0
win_c "$installer" /S >"$work/install-win7.log" 2>&1 || rc=$?
win_c reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
[ "$rc" = 4 ] || fail "installing on Windows 7 exited with $rc, not 4"
[ "$(snapshot "$appdir")" = "$before" ] || fail "the refused install on Windows 7 changed the copy"
pass "on Windows 7: refused with exit code 4, nothing changed"

case_group program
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
start_rename "$old" "$new" "$work/before.db"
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
# Shown while no window of the program is: centred on the screen, all of it
# on the screen (the virtual desktop is the screen here).
read -r screen_w screen_h < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
dx=$(((wx * 2 + ww) - screen_w)) dy=$(((wy * 2 + wh) - screen_h))
if [ "${dx#-}" -gt 4 ] || [ "${dy#-}" -gt 4 ] || [ "$wx" -lt 0 ] || [ "$wy" -lt 0 ] ||
    [ $((wx + ww)) -gt "$screen_w" ] || [ $((wy + wh)) -gt "$screen_h" ]; then
    fail "the report before any window (${ww}x${wh}+$wx+$wy) is not centred on the ${screen_w}x${screen_h} screen"
fi
pass "the report before any window: centred on the screen, all of it on it (${ww}x${wh}+$wx+$wy)"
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
# shellcheck disable=SC2015 # fail when either is off, as meant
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
# shellcheck disable=SC2012 # the names are only shown
[ ! -e "$appdir" ] || fail "installing into $custom_win left the copy before: $(ls -A "$appdir" | tr '\n' ' ')"
same_copy "$custom" "installed into $custom_win"
pass "installed over the copy in Program Files (x86) into $custom_win: that copy is gone"
# Marked old: a copy replaced has the installer's files (dated as built).
touch -d 2001-01-01 "$custom/ulvane.exe" "$custom/Uninstall.exe"
touch -d 2002-01-01 "$work/2002"
win_c "$installer" /S >"$work/install-again.log" 2>&1 || { cat "$work/install-again.log"; fail "installing again"; }
[ ! -e "$appdir" ] || fail "installing again put a second copy into Program Files (x86)"
same_copy "$custom" "installed again"
# shellcheck disable=SC2015 # fail when either is old, as meant
[ "$custom/ulvane.exe" -nt "$work/2002" ] && [ "$custom/Uninstall.exe" -nt "$work/2002" ] ||
    fail "installing again did not replace the copy in $custom_win"
pass "installed again without a folder: the copy in $custom_win replaced, no second copy"
appdir=$custom

# --- Run in place (_?=, which waits), the uninstaller gives its exit code:
# 3 while the program runs, nothing changed.
case_group uninstall
set_settings LibODBC $sa_digits
program="$custom_win\ulvane.exe"
start_program "$odbcini"
wait_window "$rename_caption" 90 || fail "the rename window did not come up"
before=$(snapshot "$appdir")
rc=0
win_c "$appdir/Uninstall.exe" /S "_?=$custom_win" >"$work/uninstall-inplace.log" 2>&1 || rc=$?
[ "$rc" = 3 ] || fail "the uninstaller run in place while the program runs exited with $rc, not 3"
[ "$(snapshot "$appdir")" = "$before" ] || fail "the uninstaller run in place while the program runs changed the copy"
pass "uninstaller run in place (_?=) while the program runs: exit code 3, every file, the entry and the Start-menu entries as they were"
win_c "$work/wintool.exe" close "$rename_caption" || fail "closing the rename window"
wait_exit 20 || fail "the program did not end when its window closed"
saved=$(settings_32)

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

# --- The MSI package, in the same prefix, X server and HOME, once the NSIS
# copy is gone: its cases use this driver's functions and the settings and
# table it left.
case_group msi
# shellcheck source=msi.sh
. "$repo/tests/windows/msi.sh"
echo "windows-test: $checks checks passed in $((SECONDS - start)) s; screenshots in $artefacts"
