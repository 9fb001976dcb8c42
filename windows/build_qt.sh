#!/usr/bin/env bash
# Builds Qt 6 for 32-bit Windows (i686 MinGW-w64) from Debian's own qt6-base source, of the
# version of the installed qt6-base-dev, whose tools (moc, rcc, uic) it uses as host tools.
#
#   windows/build_qt.sh CACHE_ROOT
#
# Installs into CACHE_ROOT/qt-VERSION-i686-w64-mingw32-HASH, HASH naming the configure options,
# the toolchain file, the compiler's version and this script, and prints that folder as the last
# line on standard output; licenses/ in it holds the licences of Qt and of what it carries. A
# folder that holds a finished install is reused as it is; runs that share CACHE_ROOT build one
# at a time. Set TARNWICK_BUILD_JOBS to build with fewer jobs than there are processors.
set -euo pipefail

if (($# != 1)); then
    echo "usage: windows/build_qt.sh CACHE_ROOT" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
toolchain=$here/mingw_toolchain.cmake
mkdir -p "$1"
cache_root=$(cd "$1" && pwd)
jobs=${TARNWICK_BUILD_JOBS:-$(nproc)}
triplet=i686-w64-mingw32

say() { echo "build_qt: $*" >&2; }

# What the build needs, as Debian packages.
packages=(
    g++-mingw-w64-i686 cmake ninja-build perl python3 # compilers and build tools (syncqt is perl)
    qt6-base-dev qt6-base-dev-tools                   # the host tools, and the version to build
    dpkg-dev xz-utils                                 # apt-get source unpacks with dpkg-source
)
source "$here/../apt_install.sh"
apt_install "${packages[@]}" >&2

# The source package of the installed binary one (source:Version drops a binNMU suffix).
version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
upstream=${version#*:}
upstream=${upstream%%+*}
upstream=${upstream%%-*}

# The host Qt's CMake packages, which a cross-built Qt takes its tools from. The install records
# the host's folders, so a project built on it need not name them again.
host_qt_config=$(dpkg -L qt6-base-dev | grep -m 1 '/cmake/Qt6/Qt6Config\.cmake$')
host_cmake_dir=${host_qt_config%/Qt6/Qt6Config.cmake}

# Everything that shapes the result goes into the folder's name. Qt is cut down to what a small
# Widgets program and its QtTest tests use (the windows and offscreen platforms, the Fusion style,
# accessibility): fewer modules, widgets, dialogs and formats build in a third less time. The
# libraries Qt carries are used rather than any MinGW build of them that may be installed, so
# that a program needs no DLLs besides Qt's and the compiler's.
options=(
    -G Ninja
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=ON
    -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir"
    -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF
    -DQT_BUILD_BENCHMARKS=OFF
    -DQT_BUILD_MANUAL_TESTS=OFF
    -DFEATURE_tabletevent=OFF # Debian's repack removed 3rdparty/wintab
    -DFEATURE_accessibility=ON
    -DFEATURE_style_fusion=ON
    # modules
    -DFEATURE_dbus=OFF -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
    # graphics and formats
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF
    -DFEATURE_directwrite3=OFF # else the windows platform plugin misses a symbol of Gui
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_imageformat_ppm=OFF
    -DFEATURE_movie=OFF -DFEATURE_picture=OFF -DFEATURE_pdf=OFF
    -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF -DFEATURE_textodfwriter=OFF
    -DFEATURE_systemtrayicon=OFF -DFEATURE_sessionmanager=OFF -DFEATURE_desktopservices=OFF
    -DFEATURE_undocommand=OFF -DFEATURE_undostack=OFF -DFEATURE_undogroup=OFF
    -DFEATURE_filesystemmodel=OFF
    # core
    -DFEATURE_sharedmemory=OFF -DFEATURE_systemsemaphore=OFF -DFEATURE_hijricalendar=OFF
    -DFEATURE_jalalicalendar=OFF -DFEATURE_islamiccivilcalendar=OFF -DFEATURE_icu=OFF
    -DFEATURE_transposeproxymodel=OFF -DFEATURE_concatenatetablesproxymodel=OFF
    # styles, widgets and dialogs
    -DFEATURE_style_windowsvista=OFF -DFEATURE_style_stylesheet=OFF
    -DFEATURE_graphicsview=OFF -DFEATURE_graphicseffect=OFF -DFEATURE_mdiarea=OFF
    -DFEATURE_dockwidget=OFF -DFEATURE_splashscreen=OFF -DFEATURE_textbrowser=OFF
    -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF -DFEATURE_keysequenceedit=OFF
    -DFEATURE_lcdnumber=OFF -DFEATURE_dial=OFF -DFEATURE_commandlinkbutton=OFF
    -DFEATURE_toolbox=OFF -DFEATURE_fontcombobox=OFF -DFEATURE_syntaxhighlighter=OFF
    -DFEATURE_treewidget=OFF -DFEATURE_tablewidget=OFF -DFEATURE_listwidget=OFF
    -DFEATURE_treeview=OFF -DFEATURE_tableview=OFF -DFEATURE_columnview=OFF
    -DFEATURE_datawidgetmapper=OFF -DFEATURE_undoview=OFF -DFEATURE_fscompleter=OFF
    -DFEATURE_colordialog=OFF -DFEATURE_filedialog=OFF -DFEATURE_fontdialog=OFF
    -DFEATURE_progressdialog=OFF -DFEATURE_inputdialog=OFF -DFEATURE_errormessage=OFF
    -DFEATURE_wizard=OFF
    # the copies of libraries that come with Qt
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_freetype=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF
    -DFEATURE_system_libb2=OFF -DFEATURE_zstd=OFF
)
# The compiler and the MinGW headers and import libraries shape it too, by their Debian versions,
# which change with a patch that the compiler's own version string does not show; and so does
# this script.
hash=$( (
    printf '%s\n' "$version" "${options[@]}"
    cat "$toolchain" "$here/build_qt.sh"
    "$triplet-g++-posix" --version
    dpkg-query -W -f='${Package} ${Version}\n' "g++-mingw-w64-${triplet%%-*}-posix" \
        "mingw-w64-${triplet%%-*}-dev"
) | sha256sum | cut -c1-12)
prefix=$cache_root/qt-$upstream-$triplet-$hash
stamp=$prefix/.tarnwick-complete

# One build at a time per cache: a second run (./build.sh test and ./build.sh bench at once)
# waits here, then finds the first one's install finished and reuses it.
exec 9>"$cache_root/.build_qt.lock"
if ! flock -n 9; then
    say "waiting for another build of Qt in $cache_root to finish"
    flock 9
fi

if [[ -f "$stamp" ]]; then
    say "reusing $prefix"
    echo "$prefix"
    exit 0
fi

# A folder without the stamp holds a build that did not finish: start again. The toolchain file
# goes inside, where the installed qt-cmake refers to it, so that the install stands on its own.
rm -rf "$prefix"
mkdir -p "$prefix"
cp "$toolchain" "$prefix/mingw_toolchain.cmake"
work=$(mktemp -d "$cache_root/qt-build.XXXXXX")
say "building Qt $version for $triplet in $work"

# apt-get source through a source list of its own, so that the machine's lists stay as they are:
# deb-src lines for the Debian suites the machine already takes its packages from.
codename=$(sed -n "s/^VERSION_CODENAME=//p" /etc/os-release)
codename=${codename:-bookworm}
apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
shopt -s nullglob
one_line_lists=(/etc/apt/sources.list.d/*.list)
[[ -f /etc/apt/sources.list ]] && one_line_lists+=(/etc/apt/sources.list)
deb822_lists=(/etc/apt/sources.list.d/*.sources)
shopt -u nullglob
{
    # One-line lists: deb [options] URI SUITE COMPONENTS...
    cat /dev/null "${one_line_lists[@]}" |
        awk -v codename="$codename" '
            $1 != "deb" { next }
            {
                signed = ""
                i = 2
                if ($2 ~ /^\[/) {
                    for (; i <= NF; i++) {
                        field = $i
                        gsub(/[][]/, "", field)
                        if (field ~ /^signed-by=/) signed = field
                        if ($i ~ /\]$/) break
                    }
                    i++
                }
                uri = $i
                suite = $(i + 1)
                if (suite !~ "^" codename "(-updates|-security)?$") next
                for (j = i + 2; j <= NF; j++) {
                    if ($j == "main") {
                        print "deb-src" (signed == "" ? "" : " [" signed "]"), uri, suite, "main"
                    }
                }
            }'
    # deb822 lists: one stanza per source.
    cat /dev/null "${deb822_lists[@]}" |
        awk -v codename="$codename" '
            function flush(    u, s, n, m, uris, suites, opts) {
                if (types ~ /(^| )deb( |$)/ && comps ~ /(^| )main( |$)/ && enabled != "no") {
                    opts = signed ~ /^\// ? " [signed-by=" signed "]" : ""
                    n = split(uri, uris, " ")
                    m = split(suite, suites, " ")
                    for (u = 1; u <= n; u++)
                        for (s = 1; s <= m; s++)
                            if (suites[s] ~ "^" codename "(-updates|-security)?$")
                                print "deb-src" opts, uris[u], suites[s], "main"
                }
                types = uri = suite = comps = signed = enabled = ""
            }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            {
                key = tolower($1)
                $1 = ""
                sub(/^ +/, "")
                if (key == "types:") types = $0
                else if (key == "uris:") uri = $0
                else if (key == "suites:") suite = $0
                else if (key == "components:") comps = $0
                else if (key == "signed-by:") signed = $0
                else if (key == "enabled:") enabled = tolower($0)
            }
            END { flush() }'
} >"$apt_dir/sources.list"
if ! grep -q . "$apt_dir/sources.list"; then
    say "found no Debian $codename main source in /etc/apt to take qt6-base's source from"
    exit 1
fi
say "source list: $(tr '\n' ';' <"$apt_dir/sources.list")"
apt_options=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
)
# The folders are private to this user; apt's sandbox user could not write to them.
((EUID != 0)) || apt_options+=(-o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" update -q >&2
(cd "$work" && apt-get "${apt_options[@]}" source -q "qt6-base=$version" >&2)
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "qt6-base-*")

build_dir=$work/build
say "configuring (log: $work/configure.log)"
cmake -S "$source_dir" -B "$build_dir" "${options[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw_toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    >"$work/configure.log" 2>&1 || {
    tail -n 40 "$work/configure.log" >&2
    exit 1
}
say "building with $jobs jobs (log: $work/build.log)"
cmake --build "$build_dir" --parallel "$jobs" >"$work/build.log" 2>&1 || {
    grep -m 20 'FAILED:\| error: \|Error ' "$work/build.log" >&2 || tail -n 40 "$work/build.log" >&2
    say "the build failed; its log and tree are in $work"
    exit 1
}
cmake --install "$build_dir" --strip >"$work/install.log" 2>&1 || {
    tail -n 40 "$work/install.log" >&2
    exit 1
}
# The licences of Qt and of the libraries it carries inside its DLLs, from the source it was
# built from, for whoever passes the DLLs on; with the notice of where that source is and this
# script, which rebuilds the DLLs from it.
licenses=$prefix/licenses
mkdir -p "$licenses"
notice() { # NAME FILE...: the files, one after another, as licenses/NAME.txt
    local name=$1 file
    shift
    for file; do
        [[ -f "$source_dir/$file" ]] || { say "the Qt source has no $file" && exit 1; }
        cat "$source_dir/$file"
        echo
    done >"$licenses/$name.txt"
}
notice LGPL-3.0 LICENSES/LGPL-3.0-only.txt
notice GPL-3.0 LICENSES/GPL-3.0-only.txt
notice FreeType src/3rdparty/freetype/LICENSE.txt src/3rdparty/freetype/docs/FTL.TXT
notice HarfBuzz src/3rdparty/harfbuzz-ng/COPYING
notice libpng src/3rdparty/libpng/LICENSE
notice zlib src/3rdparty/zlib/LICENSE
notice PCRE2 src/3rdparty/pcre2/LICENCE src/3rdparty/pcre2/LICENCE-SLJIT
notice double-conversion src/3rdparty/double-conversion/LICENSE
notice TinyCBOR src/3rdparty/tinycbor/LICENSE
notice BLAKE2 src/3rdparty/blake2/COPYING
notice easing src/3rdparty/easing/LICENSE
notice rfc6234 src/3rdparty/rfc6234/LICENSE
notice SHA-3 src/3rdparty/sha3/CC0_LICENSE src/3rdparty/sha3/BRG_ENDIAN_LICENSE
notice sRGB-ICC-profile src/3rdparty/icc/LICENSE.txt
cp "$here/build_qt.sh" "$toolchain" "$licenses/"
cat >"$licenses/Qt.txt" <<EOF
Qt $upstream (Qt Core, Qt Gui, Qt Widgets and the windows platform plugin)
Copyright (C) The Qt Company Ltd. and other contributors.

Qt is free software under the GNU Lesser General Public License version 3 (LGPL-3.0.txt, which
adds to the GNU General Public License version 3, GPL-3.0.txt). These DLLs were built, unchanged,
from Debian's source package qt6-base, version $version, of Debian $codename main:

    apt-get source qt6-base=$version

also at https://snapshot.debian.org/package/qt6-base/$version/. build_qt.sh and
mingw_toolchain.cmake, beside this file, are the script that built them from that source, with
every option it used; on Debian $codename it rebuilds them. You may replace the Qt DLLs with
others of the same Qt version, built as you like.

Qt carries other libraries inside its DLLs, each under its own licence, beside this file:
FreeType, HarfBuzz, libpng, zlib, PCRE2, double-conversion, TinyCBOR, BLAKE2, the easing
equations, rfc6234 (SHA), SHA-3 and the sRGB ICC profile.
EOF
cp "$work/configure.log" "$prefix/configure.log"
cp "$build_dir/config.summary" "$prefix/config.summary" 2>/dev/null || true
rm -rf "$work"
date -u +%FT%TZ >"$stamp"
say "installed in $prefix"
echo "$prefix"
