#!/usr/bin/env bash
# Builds Qt (qtbase: Core, Gui, Widgets, Sql with the ODBC driver, Test) for
# Windows with mingw-w64 from Debian's own source package, once per machine
# and width, into a cache folder named by the Qt version, the width and a hash
# of everything that shapes the build (options, toolchain, compiler). A
# finished build is reused; another version or option set gets its own folder.
#
#   bash scripts/windows-qt.sh            builds when needed; prints progress
#   bash scripts/windows-qt.sh --where    prints the Qt prefix, builds nothing
#
# Environment: ULVANE_WINDOWS_ARCH (x86, the default: 32-bit as the suite's
# programs are; or x64), ULVANE_CACHE (default
# ${XDG_CACHE_HOME:-~/.cache}/ulvane), ULVANE_QT_JOBS (default: all cores). The host tools (moc, rcc, uic) are
# Debian's own Qt of the same version, which must be installed.
set -euo pipefail

# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
jobs=${ULVANE_QT_JOBS:-$(nproc 2>/dev/null || echo 2)}
case ${ULVANE_WINDOWS_ARCH:-x86} in
x86) arch=i686 width=win32 ;;
x64) arch=x86_64 width=win64 ;;
*) echo "windows-qt: FAILED: ULVANE_WINDOWS_ARCH is x86 or x64" >&2 && exit 1 ;;
esac
triple=$arch-w64-mingw32


for tool in $triple-g++-posix cmake ninja dpkg-source apt-get dpkg-query sha256sum flock; do
    command -v "$tool" >/dev/null || fail "$tool is missing (see scripts/packages/windows.txt)"
done

# The target Qt must be the very version of the host tools it is built with.
qt_deb_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null) ||
    fail "qt6-base-dev is not installed"
qt_version=${qt_deb_version%%+*}
qt_version=${qt_version%%-*}

options=(
    -xplatform win32-g++ -release -shared -nomake examples -nomake tests
    -no-opengl -no-dbus -no-pkg-config -no-icu -no-glib -no-freetype -no-fontconfig
    -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-harfbuzz -no-zstd
    -no-feature-network -no-feature-concurrent -no-feature-xml -no-feature-printsupport
    -no-feature-vulkan -no-feature-androiddeployqt
    # Debian's tarball drops the wintab headers that tablet events need.
    -no-feature-tabletevent
    # Direct2D stays on: without it Qt 6.4.2 fails to link qwindows.dll.
    -sql-odbc -no-sql-sqlite -no-sql-psql -no-sql-mysql -no-sql-ibase -no-sql-oci -no-sql-db2
    -qt-host-path /usr
)
# Bump when the steps below change what ends up in the prefix.
recipe=1

toolchain_text=$(
    echo "# Kept with this Qt: its programs link against Qt's DLLs and their C++ runtime."
    echo "set(ULVANE_MINGW_SHARED_RUNTIME ON)"
    echo "set(ULVANE_MINGW_ARCH $arch)"
    cat "$repo/cmake/mingw-w64.cmake"
)
key_text=$(
    echo "recipe $recipe"
    echo "qt $qt_deb_version"
    printf '%s\n' "${options[@]}"
    echo "$toolchain_text"
    "$triple-g++-posix" --version | head -n 1
    dpkg-query -W -f='${Package} ${Version}\n' "g++-mingw-w64-${arch//_/-}-posix" \
        "mingw-w64-${arch//_/-}-dev" "binutils-mingw-w64-${arch//_/-}" 2>/dev/null || true
)
hash=$(sha256sum <<<"$key_text" | cut -c1-12)
prefix=$cache/qt-$qt_version-$width-$hash

if [ "${1:-}" = "--where" ]; then
    echo "$prefix"
    exit 0
fi

stamp=$prefix/.complete
[ -f "$stamp" ] && { say "reusing Qt $qt_version for Windows in $prefix"; exit 0; }

mkdir -p "$cache"
# Two runs at once: the second waits for the first one's build.
exec 9>"$prefix.lock"
if ! flock -n 9; then
    say "another run is building $prefix; waiting"
    flock 9
fi
[ -f "$stamp" ] && { say "reusing Qt $qt_version for Windows in $prefix"; exit 0; }

start=$SECONDS
say "building Qt $qt_version for Windows ($width) into $prefix (about 40 CPU-minutes; $jobs jobs)"

# Debian's source package of the installed version, fetched once. The deb-src
# entries are those of the archives the host's qt6-base-dev comes from, in a
# private apt state, so the machine's own apt set-up is left as it is.
src=$cache/src
mkdir -p "$src"
dsc=$(ls "$src"/qt6-base_"${qt_deb_version#*:}".dsc 2>/dev/null || true)
if [ -z "$dsc" ]; then
    say "fetching Debian's source package qt6-base $qt_deb_version"
    apt_dir=$(mktemp -d)
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
    apt-cache madison qt6-base-dev |
        awk -F' *[|] *' -v v="$qt_deb_version" '$2 == v && $3 ~ / Packages$/ {
            split($3, f, " "); split(f[2], sc, "/");
            print "deb-src " f[1] " " sc[1] " " sc[2] }' | sort -u >"$apt_dir/sources.list"
    [ -s "$apt_dir/sources.list" ] || fail "no archive of this machine offers qt6-base $qt_deb_version"
    apt_opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/parts"
        -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o APT::Sandbox::User=root)
    apt-get "${apt_opts[@]}" -q update >"$apt_dir/update.log" 2>&1 ||
        { cat "$apt_dir/update.log"; fail "apt-get update of the source lists"; }
    (cd "$src" && apt-get "${apt_opts[@]}" -q --download-only source "qt6-base=$qt_deb_version") \
        >"$apt_dir/source.log" 2>&1 || { cat "$apt_dir/source.log"; fail "apt-get source qt6-base"; }
    rm -rf "$apt_dir"
    dsc=$(ls "$src"/qt6-base_"${qt_deb_version#*:}".dsc)
fi

work=$cache/work-$hash
rm -rf "$work" "$prefix"
mkdir -p "$work"
say "unpacking $(basename "$dsc") with Debian's patches"
dpkg-source --no-check -x "$dsc" "$work/src" >"$work/unpack.log" 2>&1 ||
    { cat "$work/unpack.log"; fail "dpkg-source -x"; }
printf '%s\n' "$toolchain_text" >"$work/toolchain.cmake"

say "configuring (about a minute)"
mkdir -p "$work/build"
(cd "$work/build" && "$work/src/configure" -prefix "$prefix" "${options[@]}" -- \
    -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake) >"$work/configure.log" 2>&1 ||
    { tail -n 60 "$work/configure.log"; fail "configure (log: $work/configure.log)"; }

say "compiling"
# A line at every 5 % so that a long build is visibly alive.
set +e
cmake --build "$work/build" --parallel "$jobs" 2>&1 | tee "$work/build.log" |
    awk '/^\[[0-9]+\/[0-9]+\]/ {
        gsub(/[][]/, "", $1); split($1, a, "/"); p = int(a[1] * 20 / a[2]) * 5;
        if (p > last) { last = p; print "windows-qt:   " p " % (" a[1] "/" a[2] ")"; fflush() } }'
status=${PIPESTATUS[0]}
set -e
[ "$status" -eq 0 ] || { grep -m 20 -B 2 -A 10 'error' "$work/build.log" | head -n 80; fail "build (log: $work/build.log)"; }

say "installing"
cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -n 40 "$work/install.log"; fail "install"; }
# The toolchain Qt's own qt.toolchain.cmake loads must outlive the work folder.
cp "$work/toolchain.cmake" "$prefix/mingw-w64.cmake"
sed -i "s|$work/toolchain.cmake|$prefix/mingw-w64.cmake|g" "$prefix/lib/cmake/Qt6/qt.toolchain.cmake"
grep -q "$work" "$prefix/lib/cmake/Qt6/qt.toolchain.cmake" && fail "qt.toolchain.cmake still names $work"
printf '%s\n' "$key_text" >"$prefix/build-key.txt"
rm -rf "$work"
touch "$stamp"
say "Qt $qt_version for Windows built in $((SECONDS - start)) s ($(du -sh "$prefix" | cut -f1))"
