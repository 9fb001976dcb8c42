#!/usr/bin/env bash
# Runs a cross-built program that opens windows under Wine, on an X server of its own, in the
# prefix $TARNWICK_WINEPREFIX, and ends with its status:
#   run_on_own_display.sh WINE_RUN PROGRAM [ARGUMENTS...]
# The prefix's server is started afresh for it and ended after it: Wine's desktop keeps the
# display of the program that opened it, and this one's goes with the script.
set -euo pipefail

work=$(mktemp -d)
xvfb=''
prefix=$(realpath -m "$TARNWICK_WINEPREFIX")
cleanup() {
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    [[ -z $xvfb ]] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source-path=SCRIPTDIR source=../own_display.sh
source "$(dirname "${BASH_SOURCE[0]}")/../own_display.sh"
start_own_display "$work"
# With no window manager to answer, Wine waits 2 s for one at every top-level window's hide
# (a closed window, an answered message box): its windows here manage themselves instead.
bash "$1" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
WINEPREFIX=$prefix wineserver -w

status=0
bash "$@" || status=$?
exit "$status"
