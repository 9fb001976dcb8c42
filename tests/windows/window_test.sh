#!/usr/bin/env bash
# Runs a test program that shows the real window from inside (it links it and starts it as the
# program does) under Wine, on an Xvfb of its own, in the prefix of TARNWICK_WINEPREFIX, whose
# cases run one at a time. With --dpi, the prefix's LogPixels is set first as Windows keeps the
# user's choice (HKCU\Control Panel\Desktop), and its server restarted to take it.
#   window_test.sh [--dpi DPI] WINE_RUN PROGRAM [ARGUMENTS...]
set -euo pipefail
dpi=''
if [[ ${1:-} == --dpi ]]; then
    dpi=$2
    shift 2
fi
if (($# < 2)); then
    echo "usage: window_test.sh [--dpi DPI] WINE_RUN PROGRAM [ARGUMENTS...]" >&2
    exit 2
fi
wine_run=$1
shift
prefix=${TARNWICK_WINEPREFIX:?the Wine prefix, from the test fixture}

work=$(mktemp -d)
xvfb=''
cleanup() {
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    [[ -z $xvfb ]] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source-path=SCRIPTDIR source=../own_display.sh
source "$(dirname "$0")/../own_display.sh"
# shellcheck source-path=SCRIPTDIR source=../../windows/windows_path.sh
source "$(dirname "$0")/../../windows/windows_path.sh"

if [[ -n $dpi ]]; then
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"LogPixels"=dword:%08x\r\n' \
        "$dpi" >"$work/dpi.reg"
    bash "$wine_run" reg import "$(windows_path "$work/dpi.reg")" >"$work/reg.out" 2>&1 ||
        { cat "$work/reg.out" >&2 && exit 1; }
fi
# Wine reads the DPI as its server starts, and its desktop keeps the display of the program that
# opened it: the server starts afresh.
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
WINEPREFIX=$prefix wineserver -w
start_own_display "$work" || exit 1
timeout 120 bash "$wine_run" "$@"
