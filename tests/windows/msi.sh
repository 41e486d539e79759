# shellcheck shell=bash disable=SC2154 # the driver's variables
# The MSI package under Wine's msiexec, as a deployment tool runs it
# (silently): its tables' Chinese texts, the refusals (a Windows older than
# the minimum, a copy from the NSIS installer, an older version), the
# install, the program started and renaming, the upgrade in place by a
# higher version, and the uninstall that keeps the settings and the data
# sources.
#
# Sourced at the end of the Windows driver (windows-test.sh), after
# its own uninstall: it uses the driver's prefix, Xvfb, demo data source and
# settings, and its functions (pass, fail, win_c, reg_query, settings_32,
# start_program, wait_window, start_rename, click, keys, read_box, wait_exit, table).

echo "== the MSI package"
msi_start=$SECONDS
for tool in msiinfo iconv; do
    command -v "$tool" >/dev/null || fail "$tool is missing (see scripts/packages/windows.txt)"
done
msi_work=$work/msi
mkdir -p "$msi_work"
package=$(ls "$build"/ulvane-*-win32.msi)
msi_version=$(cat "$build/program/msi/version")
IFS=. read -r msi_major msi_minor msi_patch <<<"$msi_version"
higher_version=$msi_major.$msi_minor.$((msi_patch + 1))
older_version=0.0.1
higher=$msi_work/ulvane-$higher_version-win32.msi
older=$msi_work/ulvane-$older_version-win32.msi
bash "$repo/scripts/windows-msi.sh" "$build" "$higher_version" "$higher" >/dev/null || fail "building $higher"
bash "$repo/scripts/windows-msi.sh" "$build" "$older_version" "$older" >/dev/null || fail "building $older"

# --- The tables hold the texts of the description as written, in code page
# 936 (wixl writes Chinese as empty strings unless told the code page).
export_table() { msiinfo export "$package" "$1" | tr -d '\r' | tail -n +4; }
python3 - "$build/program/msi/ulvane.wxs" >"$msi_work/written.txt" <<'PY' || fail "reading the package description"
import sys, xml.etree.ElementTree as ET
ns = {"w": "http://schemas.microsoft.com/wix/2006/wi"}
root = ET.parse(sys.argv[1]).getroot()
def attr(path, name):
    element = root.find(path, ns)
    if element is None or not element.get(name):
        sys.exit("the package description has no %s with %s" % (path, name))
    return element.get(name)
print("Property\tProductName\t" + attr("w:Product", "Name"))
print("Property\tManufacturer\t" + attr("w:Product", "Manufacturer"))
print("Shortcut\tMenuEntry\t" + attr(".//w:Shortcut", "Name"))
print("Directory\tMenuFolder\t" + attr(".//w:Directory[@Id='MenuFolder']", "Name"))
print("LaunchCondition\tNOT WIX_DOWNGRADE_DETECTED\t" + attr("w:Product/w:MajorUpgrade", "DowngradeErrorMessage"))
for c in root.findall("w:Product/w:Condition", ns):
    print("LaunchCondition\t" + c.text + "\t" + c.get("Message"))
PY
while IFS=$'\t' read -r table key want; do
    case $table in
    Property) got=$(export_table Property | awk -F'\t' -v k="$key" '$1 == k { print $2 }') ;;
    Shortcut | Directory) got=$(export_table "$table" | awk -F'\t' -v k="$key" '$1 == k { print $3 }') ;;
    LaunchCondition) got=$(export_table LaunchCondition | awk -F'\t' -v k="$key" '$1 == k { print $2 }') ;;
    esac
    { [ -n "$want" ] && [ "$got" = "$want" ]; } || fail "the $table table's $key reads \"$got\", not \"$want\""
done <"$msi_work/written.txt"
for condition in ULVANE_WINDOWS_BUILD ULVANE_NSIS_COPY; do
    grep -q "^LaunchCondition	Installed OR .*$condition" "$msi_work/written.txt" ||
        fail "the package description has no launch condition on $condition"
done
grep -qxF "Property	ProductName	$rename_caption" "$msi_work/written.txt" ||
    fail "the package is not named $rename_caption"
[ "$(msiinfo export "$package" _ForceCodepage | tr -d '\r' | sed -n 3p)" = $'936\t_ForceCodepage' ] ||
    fail "the package's code page is not 936"
summary=$(msiinfo suminfo "$package")
{ grep -qxF "Subject: $rename_caption" <<<"$summary" && grep -qxF 'Template: Intel;2052' <<<"$summary"; } ||
    fail "the package's summary: $summary"
pass "MSI tables: the product, menu and refusal texts read back as written (code page 936, language 2052)"

# msiexec_run /i|/x PACKAGE EXIT LOG: msiexec … /qn ends with that code
# (Wine gives the shell only the low byte: 1603, a failed install, is 67).
msiexec_run() {
    local rc=0
    win_c msiexec "$1" "$(winepath -w "$2" 2>/dev/null)" /qn /l*v "$(winepath -w "$4" 2>/dev/null)" \
        >/dev/null 2>&1 || rc=$?
    [ "$rc" = "$3" ] || fail "msiexec $1 $(basename "$2") /qn exited $rc, not $3 (log: $4)"
}
msi_dir=$drive_c/Program\ Files\ \(x86\)/ulvane
# The entries among the installed programs: product code, version, name.
msi_entries() {
    local view key
    for view in /reg:32 /reg:64; do
        reg_query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' "$view" |
            { grep -o '{[0-9A-F-]*}$' || true; } | while read -r key; do
            win_c reg export "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$key" \
                "$(winepath -w "$msi_work/entry.reg")" "$view" /y >/dev/null 2>&1 || continue
            iconv -f UTF-16 -t UTF-8 "$msi_work/entry.reg" | tr -d '\r' |
                awk -v k="$key" -v v="$view" -F'"' '$2 == "DisplayVersion" { ver = $4 }
                    $2 == "DisplayName" { name = $4 } $2 == "Publisher" { pub = $4 }
                    END { print v, k, ver, name, pub }'
        done
    done
}
odbc_keys() { win_c reg export 'HKLM\SOFTWARE\ODBC' "$(winepath -w "$msi_work/odbc.reg")" /reg:32 /y \
    >/dev/null 2>&1 && iconv -f UTF-16 -t UTF-8 "$msi_work/odbc.reg"; }
menu_entry() {
    find "$drive_c/users" "$drive_c/ProgramData" \
        -path "*/Start Menu/Programs/$rename_caption/$rename_caption.lnk" 2>/dev/null || true
}
nothing_installed() { # WHEN
    [ ! -e "$msi_dir" ] || fail "$1: $msi_dir is there"
    [ -z "$(msi_entries)" ] || fail "$1: an installed-programs entry: $(msi_entries)"
    [ -z "$(menu_entry)" ] || fail "$1: a Start-menu entry: $(menu_entry)"
}

# A system data source in the registry beside the settings: neither the
# install nor the uninstall may touch either.
win_c reg add 'HKLM\SOFTWARE\ODBC\ODBC.INI\LibODBC' /reg:32 /v Driver /d "$sqlite32" /f >/dev/null 2>&1
win_c reg add 'HKLM\SOFTWARE\ODBC\ODBC.INI\ODBC Data Sources' /reg:32 /v LibODBC /d SQLite3 /f >/dev/null 2>&1
odbc_before=$(odbc_keys) || fail "reading HKLM\\SOFTWARE\\ODBC"
settings_before=$(settings_32)
[ -n "$settings_before" ] || fail "no settings to keep before the MSI install"
nothing_installed "before the MSI"

# --- Refusals that change nothing: Windows older than 10 1809 (Wine's
# default is Windows 7, build 7601), and a copy from the NSIS installer.
win_c winecfg /v win7 >/dev/null 2>&1
msiexec_run /i "$package" 67 "$msi_work/refused-win7.log"
in_log() { tr -d '\r' <"$2" | grep -aq "$1"; }
in_log '^Property(S): ULVANE_WINDOWS_BUILD = 7601$' "$msi_work/refused-win7.log" ||
    fail "the refusal on Windows 7 is not the launch condition (see $msi_work/refused-win7.log)"
nothing_installed "refused on Windows 7"
win_c winecfg /v win10 >/dev/null 2>&1
pass "refused on Windows 7 (build 7601), exit 1603, nothing installed"
# The installed files with their sizes and times: what a refused package
# must leave as it was.
listing() { (cd "$msi_dir" && find . -type f -printf '%p %s %T@\n') | sort; }
win_c "$installer" /S >"$msi_work/nsis.log" 2>&1 || { cat "$msi_work/nsis.log"; fail "the NSIS installer"; }
nsis_files=$(listing)
msiexec_run /i "$package" 67 "$msi_work/refused-nsis.log"
in_log '^Property(S): ULVANE_NSIS_COPY = C:\\Program Files (x86)\\ulvane' "$msi_work/refused-nsis.log" ||
    fail "the refusal beside the NSIS copy is not the launch condition (see $msi_work/refused-nsis.log)"
[ "$(listing)" = "$nsis_files" ] ||
    fail "the refused MSI changed the NSIS copy"
[ -z "$(msi_entries)" ] || fail "the refused MSI left an entry: $(msi_entries)"
win_c "$msi_dir/Uninstall.exe" /S >/dev/null 2>&1 || fail "the NSIS uninstaller"
end=$((SECONDS + 60))
while [ -e "$msi_dir" ]; do
    [ $SECONDS -lt $end ] || fail "the NSIS uninstaller left $msi_dir"
    sleep 0.3
done
pass "refused beside a copy from the NSIS installer, exit 1603, that copy unchanged"

# --- /i … /qn: the deployment folder's files, byte for byte, the Start-menu
# entry, one entry among the installed programs in the 32-bit view.
msiexec_run /i "$package" 0 "$msi_work/install.log"
diff -r "$build/deploy" "$msi_dir" >"$msi_work/folder.diff" ||
    fail "the installed folder differs from the deployment folder: $(head -n 5 "$msi_work/folder.diff")"
link=$(menu_entry)
{ [ -n "$link" ] && grep -a -q 'ulvane.exe' "$link"; } ||
    fail "no Start-menu entry $rename_caption → ulvane.exe: $(find "$drive_c" -name '*.lnk' | tr '\n' ' ')"
entries=$(msi_entries)
{ [ "$(wc -l <<<"$entries")" = 1 ] &&
    grep -Eq "^/reg:32 \{[0-9A-F-]+\} $msi_version $rename_caption Brenquist\$" <<<"$entries"; } ||
    fail "installed-programs entries after the install: $entries"
pass "msiexec /i /qn: the deployment folder byte for byte, the Start-menu entry, one entry ($msi_version, $rename_caption, Brenquist)"

# --- The installed program starts and renames (back) the name the
# driver's rename made.
# shellcheck disable=SC2034 # read by the driver's start_program
program="$appdir_win\ulvane.exe"
start_program "$odbcini"
wait_window "$rename_caption" 90 || fail "the MSI's program: no rename window"
from=$new
to=$old
start_rename "$from" "$to" "$msi_work/before.db"
box=
read_box "$box_caption"
grep -qxF "确认将【$from】改成【$to】吗？" <<<"$box" || fail "the MSI's program asks: $box"
keys y
read_box "$box_caption"
grep -qxF "处理完成！" <<<"$box" || fail "the MSI's program after the rename: $box"
keys Return
sqlite3 "$msi_work/before.db" "UPDATE lib_people SET pe_deptment = '$to' WHERE pe_deptment = '$from'"
diff <(table "$msi_work/before.db") <(table "$db") >/dev/null ||
    fail "the table after the MSI's program's rename differs from the expected one"
wait_window "$rename_caption" 10 || fail "the rename window went away"
click 308 76 # 退出
wait_exit 20 || fail "the MSI's program did not end on 退出"
pass "the MSI's program renames $from to $to (whole table compared)"

# --- A higher version replaces the copy in place; an older one is refused.
find "$msi_dir" -type f -exec touch -d 2001-01-01 {} +
touch -d 2002-01-01 "$msi_work/2002"
msiexec_run /i "$higher" 0 "$msi_work/upgrade.log"
diff -r "$build/deploy" "$msi_dir" >"$msi_work/folder.diff" ||
    fail "after the upgrade the folder differs from the deployment: $(head -n 5 "$msi_work/folder.diff")"
stale=$(find "$msi_dir" -type f ! -newer "$msi_work/2002")
[ -z "$stale" ] || fail "the upgrade kept old files: $stale"
entries=$(msi_entries)
{ [ "$(wc -l <<<"$entries")" = 1 ] &&
    grep -q "^/reg:32 {[0-9A-F-]*} $higher_version $rename_caption " <<<"$entries"; } ||
    fail "installed-programs entries after the upgrade: $entries"
[ -n "$(menu_entry)" ] || fail "no Start-menu entry after the upgrade"
pass "$higher_version over $msi_version: every file replaced in place, one entry ($higher_version)"
# A package rebuilt at the same version has a new product code: it replaces
# the copy as well, never a second entry.
rebuilt=$msi_work/rebuilt/ulvane-$higher_version-win32.msi
mkdir -p "$msi_work/rebuilt"
bash "$repo/scripts/windows-msi.sh" "$build" "$higher_version" "$rebuilt" >/dev/null || fail "building $rebuilt"
msiexec_run /i "$rebuilt" 0 "$msi_work/rebuilt.log"
rebuilt_entries=$(msi_entries)
{ [ "$(wc -l <<<"$rebuilt_entries")" = 1 ] && [ "$rebuilt_entries" != "$entries" ] &&
    grep -q "^/reg:32 {[0-9A-F-]*} $higher_version " <<<"$rebuilt_entries"; } ||
    fail "installed-programs entries after the rebuilt $higher_version: $rebuilt_entries (before: $entries)"
entries=$rebuilt_entries
higher=$rebuilt
pass "a rebuilt $higher_version replaces the copy: one entry, the new product code"
upgraded_files=$(listing)
msiexec_run /i "$older" 67 "$msi_work/downgrade.log"
in_log '^Property(S): WIX_DOWNGRADE_DETECTED = {' "$msi_work/downgrade.log" ||
    fail "the refusal of $older_version is not the downgrade's (see $msi_work/downgrade.log)"
[ "$(listing)" = "$upgraded_files" ] ||
    fail "the refused $older_version changed the installed files"
[ "$(msi_entries)" = "$entries" ] || fail "the refused $older_version changed the entries: $(msi_entries)"
pass "$older_version over $higher_version: refused, exit 1603, the copy unchanged"

# --- /x … /qn removes every file it installed and keeps the settings and
# the data sources.
msiexec_run /x "$higher" 0 "$msi_work/uninstall.log"
nothing_installed "after msiexec /x"
[ -z "$(find "$drive_c/users" "$drive_c/ProgramData" -path "*/Start Menu/Programs/$rename_caption" 2>/dev/null || true)" ] ||
    fail "msiexec /x left the Start-menu folder $rename_caption"
[ "$(settings_32)" = "$settings_before" ] || fail "msiexec /x changed the settings: $(settings_32)"
[ "$(odbc_keys)" = "$odbc_before" ] || fail "msiexec /x changed HKLM\\SOFTWARE\\ODBC"
pass "msiexec /x /qn: folder, Start-menu entry and entry gone; the settings and the data sources kept"
echo "windows-test: the MSI package's checks took $((SECONDS - msi_start)) s"
