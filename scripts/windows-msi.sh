#!/usr/bin/env bash
# Builds the Windows Installer package (MSI) of the 32-bit program from its
# deployment folder, with Debian's wixl, for installs by Group Policy and
# deployment tools: BUILD/deploy and the package description that CMake made
# (BUILD/program/msi/ulvane.wxs) must be there (scripts/windows-build.sh
# makes both, then runs this).
#
#   bash scripts/windows-msi.sh [build-dir [version [output]]]
#
# build-dir defaults to build-windows, version to the program's, output to
# BUILD/ulvane-VERSION-win32.msi. Exits non-zero when anything fails.
set -euo pipefail

# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=$(build_dir "${1:-}" "$repo/build-windows")
msi=$build/program/msi
{ [ -f "$msi/ulvane.wxs" ] && [ -f "$msi/version" ]; } ||
    fail "$msi/ulvane.wxs is missing: configure the 32-bit program first (scripts/windows-build.sh)"
[ -f "$build/deploy/ulvane.exe" ] || fail "$build/deploy/ulvane.exe is missing (scripts/windows-build.sh)"
version=${2:-$(cat "$msi/version")}
# Windows Installer compares three fields: 0-255, 0-255, 0-65535.
{ [[ $version =~ ^([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,5})$ ]] &&
    [ "${BASH_REMATCH[1]}" -le 255 ] && [ "${BASH_REMATCH[2]}" -le 255 ] &&
    [ "${BASH_REMATCH[3]}" -le 65535 ]; } ||
    fail "version \"$version\" is not MAJOR.MINOR.BUILD (at most 255.255.65535)"
output=${3:-$build/ulvane-$version-win32.msi}
for tool in wixl wixl-heat msibuild msiinfo; do
    command -v "$tool" >/dev/null || fail "$tool is missing (see scripts/packages/windows.txt)"
done

# wixl takes no absolute source paths: it runs in a work folder that links
# the deployment folder and holds the icon.
work=$msi/work
rm -rf "$work"
mkdir -p "$work"
ln -s ../../../deploy "$work/deploy"
cp "$repo/resources/ulvane.ico" "$work/"
cd "$work"
# Every file of the folder; the exe is in the description itself, with its
# Start-menu entry.
find -H deploy -type f ! -path deploy/ulvane.exe | LC_ALL=C sort |
    wixl-heat --prefix deploy/ --directory-ref INSTALLDIR --component-group Files \
        --var var.SourceDir >files.wxs || fail "wixl-heat"
# In a UTF-8 locale wixl 0.101 stores every Chinese string as empty; with
# WINDOWS_LANGUAGE=zh_CN it stores them in code page 936, which the
# database is then marked with. It ignores attributes it does not know with
# a warning only: any warning fails the build.
export WINDOWS_LANGUAGE=zh_CN
wixl -a x86 -D SourceDir=deploy -D Version="$version" -o ulvane.msi ../ulvane.wxs files.wxs \
    >wixl.log 2>&1 || { cat wixl.log; fail "wixl"; }
if grep -qi 'warning' wixl.log; then
    cat wixl.log
    fail "wixl warned"
fi
printf '\r\n\r\n936\t_ForceCodepage\r\n' >_ForceCodepage.idt
msibuild ulvane.msi -i _ForceCodepage.idt || fail "setting the code page"
# A package of the same version replaces the installed one too (a rebuilt
# package has a new product code): the upgrade's upper bound is inclusive
# (0x200), which wixl's MajorUpgrade cannot say.
msiinfo export ulvane.msi Upgrade >Upgrade.idt || fail "reading the Upgrade table"
sed -i 's/\t1\t\tWIX_UPGRADE_DETECTED\r$/\t513\t\tWIX_UPGRADE_DETECTED\r/' Upgrade.idt
grep -q $'\t513\t\tWIX_UPGRADE_DETECTED\r$' Upgrade.idt || fail "unexpected Upgrade table: $(cat Upgrade.idt)"
msibuild ulvane.msi -i Upgrade.idt || fail "writing the Upgrade table"
property() { msiinfo export ulvane.msi Property | tr -d '\r' | sed -n "s/^$1\t//p"; }
name=$(property ProductName)
{ [ -n "$name" ] && [ "$(property ProductVersion)" = "$version" ]; } || fail "the package's properties read back wrong"
# The summary: Chinese (2052) as the package's language.
msibuild ulvane.msi -s "$name" "$(property Manufacturer)" "Intel;2052" || fail "writing the summary"
mv ulvane.msi "$output"
say "$output ($(du -h "$output" | cut -f1)): $name $version"
