#!/usr/bin/env bash
# A Wine prefix of its own for a test run, made fresh before the tests and ended after them:
#   windows/wine_prefix.sh create DIR [VERSION]
#                                       makes a new prefix in DIR (any old one there goes),
#                                       which reports the Windows VERSION winecfg names (winxp,
#                                       win7, win10...), else Wine's default
#   windows/wine_prefix.sh end DIR      stops the Wine processes of the prefix in DIR
# Both take a few seconds; wine_run.sh runs programs in the prefix in between.
# A prefix made without a display still shows windows later, once a program runs with DISPLAY.
set -euo pipefail

most=2
[[ ${1:-} != create ]] || most=3
if (($# < 2 || $# > most)) || [[ "$1" != create && "$1" != end ]]; then
    echo "usage: windows/wine_prefix.sh create DIR [VERSION] | end DIR" >&2
    exit 2
fi
version=${3:-}
mkdir -p "$2"
export WINEPREFIX
WINEPREFIX=$(cd "$2" && pwd)
export WINEDEBUG=-all

if [[ "$1" == end ]]; then
    [[ ! -f "$WINEPREFIX/system.reg" ]] || wineserver -k 2>/dev/null || true
    exit 0
fi

# Only a folder that is empty or already a prefix is cleared.
if [[ -f "$WINEPREFIX/system.reg" ]]; then
    wineserver -k 2>/dev/null || true
    find "$WINEPREFIX" -mindepth 1 -delete
elif [[ -n "$(ls -A "$WINEPREFIX")" ]]; then
    echo "wine_prefix: $WINEPREFIX is neither empty nor a Wine prefix; not touching it" >&2
    exit 1
fi
# Neither Mono nor Gecko is wanted, nor the dialogs that offer to fetch them.
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
wineserver -w
if [[ -n $version ]]; then
    winecfg -v "$version" >/dev/null 2>&1 || true
    wineserver -w
    # As the prefix has it now, whatever winecfg made of the name.
    reported=$(winecfg -v 2>/dev/null | tr -d '\r')
    wineserver -w
    if [[ $reported != "$version" ]]; then
        echo "wine_prefix: $WINEPREFIX reports Windows version \"$reported\", not $version" >&2
        exit 1
    fi
fi
# The faces every Windows has in its Fonts folder, as Wine makes them (Debian's fonts-wine):
# Tahoma, which the dialog font "MS Shell Dlg 2" stands for, and MS Sans Serif. Debian's Wine
# does not find them where the package puts them, and would draw a Linux face in their place.
wine_fonts=/usr/share/wine/fonts
if [[ ! -f $wine_fonts/tahoma.ttf ]]; then
    echo "wine_prefix: $wine_fonts/tahoma.ttf is missing: install fonts-wine" >&2
    exit 1
fi
cp "$wine_fonts"/*.ttf "$wine_fonts"/*.fon "$WINEPREFIX/drive_c/windows/Fonts/"
# The server stays up between programs (a start costs each one about two seconds) until end
# stops it. It keeps no descriptor of the caller's: a test runner waits for every process that
# holds its output.
wineserver -p </dev/null >/dev/null 2>&1
