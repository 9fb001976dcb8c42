#!/usr/bin/env bash
# No caption is cut at a DPI: the prefix's LogPixels is set as Windows keeps the user's choice
# (HKCU\Control Panel\Desktop), its server restarted to take it, and caption_room.exe measures
# the real window on an Xvfb of its own.
#   caption_room.sh DPI CAPTION_ROOM_EXE WINE_RUN
# The prefix comes from TARNWICK_WINEPREFIX; the cases share it and run one at a time.
set -euo pipefail
if (($# != 3)); then
    echo "usage: caption_room.sh DPI CAPTION_ROOM_EXE WINE_RUN" >&2
    exit 2
fi
dpi=$1 program=$2 wine_run=$3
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

printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"LogPixels"=dword:%08x\r\n' \
    "$dpi" >"$work/dpi.reg"
bash "$wine_run" reg import "$(windows_path "$work/dpi.reg")" >"$work/reg.out" 2>&1 ||
    { cat "$work/reg.out" >&2 && exit 1; }
# Wine reads the DPI as its server starts.
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
WINEPREFIX=$prefix wineserver -w
start_own_display "$work" || exit 1
timeout 120 bash "$wine_run" "$program" "$dpi"
