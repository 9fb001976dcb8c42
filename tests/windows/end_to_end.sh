#!/usr/bin/env bash
# The zip as a user gets it: unpacked, its programs run under Wine on an X server of their own
# and driven with the mouse and keyboard. demo/tarnwick.exe opens its window on the simulated
# PC, shows both registers, follows a click on D0 and on Read, and ends with status 0 when its
# close box is pressed; tarnwick.exe beside the test double opens on the port the double names
# and stops the library once, last.
#   end_to_end.sh ZIP WINEPREFIX WINE_RUN CONTROL_PLACES CLOSE_WINDOW PORT_DOUBLE_DLL
# CONTROL_PLACES is the build's program that prints where each control stands at a DPI
# (control_places.cpp).
# The box texts are read as a user could: a click into the box, select all, copy, and the
# clipboard. Every wait is bounded.
set -euo pipefail
if (($# != 6)); then
    echo "usage: end_to_end.sh ZIP WINEPREFIX WINE_RUN CONTROL_PLACES CLOSE_WINDOW PORT_DOUBLE_DLL" >&2
    exit 2
fi
zip=$1 prefix=$2 wine_run=$3 control_places=$4 close_window=$5 port_double=$6
for tool in Xvfb xdotool xclip unzip; do
    command -v "$tool" >/dev/null || { echo "end_to_end: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb='' program=''
cleanup() {
    # A program still running here failed to close: it and its Wine process go with it.
    [[ -z $program ]] || kill -- "-$program" 2>/dev/null || true
    [[ -z $xvfb ]] || { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    if [[ -n $program && -f $work/program.out ]]; then
        echo "--- the program's output:" >&2
        cat "$work/program.out" >&2
    fi
    exit 1
}

# shellcheck source-path=SCRIPTDIR source=control_centre.sh
source "$(dirname "$0")/control_centre.sh"
# shellcheck source-path=SCRIPTDIR source=../own_display.sh
source "$(dirname "$0")/../own_display.sh"
# shellcheck source-path=SCRIPTDIR source=../../windows/windows_path.sh
source "$(dirname "$0")/../../windows/windows_path.sh"
start_own_display "$work" || fail "Xvfb gave no display within 30 s"

unzip -q "$zip" -d "$work"
# The window lays itself out at the prefix's DPI.
dpi=$(prefix_dpi "$prefix")
places=$work/control_places.txt
write_control_places "$control_places" "$prefix" "$places"
client_size=$(((2652 * dpi + 720) / 1440))x$(((4212 * dpi + 720) / 1440))
top=$(echo "$work"/tarnwick-*/)
[[ -f $top/tarnwick.exe && -f $top/demo/tarnwick.exe ]] || fail "the zip holds no tarnwick.exe"

# Wine binds a prefix's desktop to the display of the program that opened it, and every later
# program, and the clipboard, go there: one opened by a test without a display (Qt's offscreen
# platform) would keep this window from showing. The test runs alone, and its program comes
# once the last desktop has closed, which Wine does about a second after its last program.
desktop_open() {
    local process
    for process in /proc/[0-9]*; do
        {
            grep -qzx "WINEPREFIX=$prefix" "$process/environ" &&
                grep -qz 'explorer\.exe' "$process/cmdline" && return 0
        } 2>/dev/null
    done
    return 1
}
for ((i = 0; i < 300; i++)); do
    desktop_open || break
    sleep 0.1
done
desktop_open && fail "the prefix's desktop, opened without this display, was still open after 30 s"

# The program runs on the DLLs beside it only, as on a user's machine: no search path of ours.
# It gets a process group of its own, so that a program that fails to end can be ended.
start() {
    env -u TARNWICK_WINEPATH TARNWICK_WINEPREFIX="$prefix" \
        setsid bash "$wine_run" "$1" >"$work/program.out" 2>&1 &
    program=$!
}

# The program's window, once it shows.
window=''
find_window() {
    window=''
    for ((i = 0; i < 600; i++)); do
        window=$(xdotool search --onlyvisible --name '^Ossary$' 2>/dev/null | head -n 1 || true)
        [[ -n $window ]] && return
        kill -0 "$program" 2>/dev/null || fail "the program ended before its window showed"
        sleep 0.1
    done
    fail "no window titled Ossary showed within a minute"
}

# A click at the centre of a control, in pixels inside the client area.
click() {
    local x y
    read -r x y < <(control_centre "$1" "$places") || fail "$1 is not in $places"
    xdotool mousemove --window "$window" "$x" "$y" click 1
}

# A box shows the text it is expected to: it is clicked into, its text selected and copied,
# until the clipboard holds that text or twenty tries have passed.
expect_text() {
    local box=$1 expected=$2 copied=''
    for ((i = 0; i < 20; i++)); do
        click "$box"
        xdotool key ctrl+a ctrl+c
        copied=$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)
        [[ $copied == "$expected" ]] && return
        sleep 0.25
    done
    fail "$box shows \"$copied\", not \"$expected\""
}

# A close box pressed (WM_DELETE_WINDOW; there is no window manager), and the program's end.
close_and_wait() {
    "$close_window" "$window" || fail "the close could not be sent to window $window"
    for ((i = 0; i < 300; i++)); do
        kill -0 "$program" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$program" 2>/dev/null && fail "the program was still running 30 s after its close"
    local status=0
    wait "$program" || status=$?
    ((status == 0)) || fail "the program ended with status $status after its close, not 0"
    program=''
}

# On the simulated PC.
start "$top/demo/tarnwick.exe"
find_window
geometry=$(xdotool getwindowgeometry --shell "$window")
width=$(sed -n 's/^WIDTH=//p' <<<"$geometry")
height=$(sed -n 's/^HEIGHT=//p' <<<"$geometry")
[[ ${width}x$height == "$client_size" ]] ||
    fail "the client area is ${width}x$height, not $client_size (2652x4212 twips at $dpi DPI)"
# The start read both registers: nothing is driven yet, and BUSY reads 1 while D4 is low.
expect_text TxtPortByte 0
expect_text TxtPortByte1 80
click Check1
click BtnGet
expect_text TxtPortByte 1
expect_text TxtPortByte1 88
close_and_wait
echo "ok: on the simulated PC the window opens at $client_size ($dpi DPI), reads 0 and 80, then 1 and 88 after D0 and Read, and closes with status 0"

# Beside the test double, which logs each call it gets to a file through drive Z:.
cp "$port_double" "$top/WinIo.dll"
log=$work/calls.log
log_windows=$(windows_path "$log")
export PORT_DOUBLE_LOG=$log_windows PORT_DOUBLE_FIRST_PORT=278
start "$top/tarnwick.exe"
find_window
expect_text TxtPortAddr 278
expect_text TxtPortAddr1 279
click Check1
click BtnGet
close_and_wait
[[ -s $log ]] || fail "the test double logged nothing to $log_windows"
[[ $(head -n 1 "$log") == InitializeWinIo* ]] || fail "the log does not start with InitializeWinIo: $(cat "$log")"
shutdowns=$(grep -c '^ShutdownWinIo' "$log" || true)
((shutdowns == 1)) || fail "ShutdownWinIo was called $shutdowns times: $(cat "$log")"
[[ $(tail -n 1 "$log") == ShutdownWinIo* ]] || fail "calls came after ShutdownWinIo: $(cat "$log")"
tr -d '\r' <"$log" | grep -qx 'SetPortVal 278 1 1' || fail "D0 was not written to port 278: $(cat "$log")"
echo "ok: beside the test double, the window opens on the port it names, 278, and the close stops the library once, after every other call"
