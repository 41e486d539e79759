#!/usr/bin/env bash
# Builds the program for Windows, 32-bit (x86) as the suite's programs are:
# Qt for Windows first (once per machine, scripts/windows-qt.sh), then the
# program against it, the folder it runs from (Qt's DLLs and plugins, the
# compiler's runtime, Qt's Chinese translation, the licences; stripped), its
# NSIS installer and, 32-bit only, its MSI package (scripts/windows-msi.sh).
#
#   bash scripts/windows-build.sh [build-dir]      (default: build-windows)
#
# ULVANE_WINDOWS_ARCH=x64 builds the 64-bit program instead (installer
# ulvane-*-win64.exe). Results: BUILD/deploy/ (the program's folder) and
# BUILD/ulvane-*-win32.exe (the installer), BUILD/ulvane-*-win32.msi (the MSI
# package). Exits non-zero when anything fails.
set -euo pipefail

# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=$(build_dir "${1:-}" "$repo/build-windows")
case ${ULVANE_WINDOWS_ARCH:-x86} in
x86) triple=i686-w64-mingw32 width=win32 ;;
x64) triple=x86_64-w64-mingw32 width=win64 ;;
*) fail "ULVANE_WINDOWS_ARCH is x86 or x64" ;;
esac
for tool in cmake cpack makensis $triple-objdump; do
    command -v "$tool" >/dev/null || fail "$tool is missing (see scripts/packages/windows.txt)"
done

start=$SECONDS
bash "$repo/scripts/windows-qt.sh" || fail "Qt for Windows"
qt=$(bash "$repo/scripts/windows-qt.sh" --where)

say "configuring and building the program"
cmake -S "$repo" -B "$build/program" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" -DULVANE_BUILD_TESTS=OFF \
    >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; fail "configuring"; }
cmake --build "$build/program" -j "$jobs" >"$build/build.log" 2>&1 ||
    { tail -n 80 "$build/build.log"; fail "building"; }
grep -q 'warning:' "$build/build.log" && grep 'warning:' "$build/build.log" >&2

say "deployment folder"
rm -rf "$build/deploy"
cmake --install "$build/program" --prefix "$build/deploy" >"$build/install.log" 2>&1 ||
    { cat "$build/install.log"; fail "installing into $build/deploy"; }
# Every DLL that the exe and its DLLs import is either in the folder or
# one of Windows' own.
missing=$(
    find "$build/deploy" -name '*.dll' -o -name '*.exe' | while read -r binary; do
        $triple-objdump -p "$binary" | sed -n 's/^\tDLL Name: //p'
    done | sort -u | while read -r dll; do
        [ -n "$(find "$build/deploy" -maxdepth 1 -iname "$dll")" ] && continue
        case ${dll,,} in
        kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | shell32.dll | ole32.dll | \
            oleaut32.dll | comdlg32.dll | imm32.dll | winmm.dll | ws2_32.dll | uxtheme.dll | \
            dwmapi.dll | shlwapi.dll | version.dll | netapi32.dll | userenv.dll | \
            mpr.dll | odbc32.dll | d3d9.dll | d3d11.dll | dxgi.dll | d2d1.dll | \
            dwrite.dll | setupapi.dll | wtsapi32.dll | msvcrt.dll | authz.dll | shcore.dll | \
            api-ms-win-*) ;;
        *) echo "$dll" ;;
        esac
    done
)
[ -z "$missing" ] || fail "DLLs neither in the folder nor Windows' own: $missing"
# One C++ runtime: the exe uses the DLL's, it has none of its own.
imports=$($triple-objdump -p "$build/deploy/ulvane.exe")
grep -q 'DLL Name: libstdc++-6.dll' <<<"$imports" ||
    fail "ulvane.exe does not use libstdc++-6.dll (a second C++ runtime linked in?)"
if [ "$width" = win32 ]; then
    grep -q 'file format pei-i386' <<<"$imports" || fail "ulvane.exe is not a 32-bit program"
    grep -q 'large address aware' <<<"$imports" || fail "ulvane.exe is not large-address-aware"
fi

say "installer"
rm -f "$build/program"/ulvane-*-win??.exe "$build"/ulvane-*-win??.exe "$build"/ulvane-*-win32.msi
(cd "$build/program" && cpack -G NSIS) >"$build/cpack.log" 2>&1 ||
    { cat "$build/cpack.log"; fail "cpack -G NSIS"; }
installer=$(ls "$build/program"/ulvane-*-$width.exe)
cp "$installer" "$build/"
packages="$build/$(basename "$installer") ($(du -h "$installer" | cut -f1))"
if [ "$width" = win32 ]; then
    say "MSI package"
    bash "$repo/scripts/windows-msi.sh" "$build" || fail "the MSI package"
    packages+=", $(ls "$build"/ulvane-*-win32.msi)"
fi
say "done in $((SECONDS - start)) s: $build/deploy ($(du -sh "$build/deploy" | cut -f1)), $packages"
