#!/usr/bin/env bash
# The end of the Windows session (a logoff or shutdown: `wineboot --end-session` sends every
# window WM_QUERYENDSESSION and WM_ENDSESSION) closes the window through its close step: the
# real tarnwick.exe beside the test double, on an Xvfb of its own, stops the library once,
# after every other call, and ends. One case a run:
#   session_end.sh CASE PROGRAM PORT_DOUBLE_DLL WINE_RUN CONTROL_PLACES
#     idle                    the window up, nothing running
#     report_at_the_start     InitializeWinIo failed: its report waits for OK, no window yet
#     report_over_the_window  a click on D0 whose write failed: its report over the window
#     report_of_no_library    no WinIo.dll: its report, said once, ends the program; no call
# The prefix and the DLL folders come from TARNWICK_WINEPREFIX and TARNWICK_WINEPATH;
# CONTROL_PLACES is the build's program that prints where each control stands at a DPI
# (control_places.cpp).
set -euo pipefail
if (($# != 5)); then
    echo "usage: session_end.sh CASE PROGRAM PORT_DOUBLE_DLL WINE_RUN CONTROL_PLACES" >&2
    exit 2
fi
case_name=$1 program=$2 port_double=$3 wine_run=$4 control_places=$5
prefix=${TARNWICK_WINEPREFIX:?the Wine prefix, from the test fixture}
bound=30 # seconds: no wait lasts longer

# shellcheck source-path=SCRIPTDIR source=control_centre.sh
source "$(dirname "$0")/control_centre.sh"
# shellcheck source-path=SCRIPTDIR source=desktop_case.sh
source "$(dirname "$0")/desktop_case.sh"

calls_started=$'InitializeWinIo 0 0 0\nGetWinIoFirstParallelPort 378 0 0\nGetPortVal 378 0 1\nGetPortVal 379 0 1'
case $case_name in
idle) expected_calls=$calls_started ;;
report_at_the_start)
    export PORT_DOUBLE_INITIALIZE_RESULT=0
    expected_calls='InitializeWinIo 0 0 0'
    ;;
report_over_the_window)
    export PORT_DOUBLE_SET_RESULT=0
    expected_calls=$calls_started$'\nSetPortVal 378 1 1'
    ;;
report_of_no_library) expected_calls='' ;;
*) echo "no such case: $case_name" >&2 && exit 2 ;;
esac
[[ $case_name == report_of_no_library ]] || expected_calls+=$'\nShutdownWinIo 0 0 0'

mkdir "$work/program"
cp "$program" "$work/program/tarnwick.exe"
[[ $case_name == report_of_no_library ]] || cp "$port_double" "$work/program/WinIo.dll"
export PORT_DOUBLE_LOG
PORT_DOUBLE_LOG=$(windows_path "$work/calls.log")
: >"$work/calls.log"

# The desktop opens on this case's X server.
restart_wine_server
start_own_display "$work" || fail "Xvfb gave no display within 30 s"

start_program "$wine_run" "$work/program/tarnwick.exe"

if [[ $case_name != report_at_the_start && $case_name != report_of_no_library ]]; then
    window=$(wait_for_window Ossary) || fail "the window Ossary never showed"
    if [[ $case_name != idle ]]; then
        write_control_places "$control_places" "$prefix" "$work/places"
        read -r x y < <(control_centre Check1 "$work/places") ||
            fail "Check1 is not in the table of $control_places"
        xdotool mousemove --window "$window" "$x" "$y" click 1
    fi
fi
# The log tells when the program has done what the case needs before the session ends.
wanted_before_end=$(head -n -1 <<<"$expected_calls")
for ((i = 0; i < bound * 10; i++)); do
    [[ $(tr -d '\r' <"$work/calls.log" 2>/dev/null) == "$wanted_before_end" ]] && break
    finished && break
    sleep 0.1
done
[[ $(tr -d '\r' <"$work/calls.log" 2>/dev/null) == "$wanted_before_end" ]] ||
    fail "before the session's end the library's calls were not those of case $case_name"
if [[ $case_name != idle ]]; then
    wait_for_window Tarnwick >/dev/null || fail "no report showed"
fi

bash "$wine_run" wineboot --end-session >"$work/wineboot.out" 2>&1 ||
    fail "wineboot --end-session failed: $(cat "$work/wineboot.out")"
for ((i = 0; i < bound * 10; i++)); do
    finished && break
    sleep 0.1
done
finished || fail "the program had not ended $bound s after the session's end"
echo "the program ended with status $(cat "$work/status")"

calls=$(tr -d '\r' <"$work/calls.log")
[[ $calls == "$expected_calls" ]] ||
    fail "the library's calls were not, in this order: ${expected_calls//$'\n'/, }"
[[ -z $(shown_window Tarnwick) && -z $(shown_window Ossary) ]] || fail "a window is still shown"
if [[ $case_name == report_of_no_library ]]; then
    said=$(cat "$work/out" "$work/err" | grep -c 'cannot load the port library' || true)
    [[ $said == 1 ]] || fail "the missing library was reported $said times, not once"
fi
echo "ok: $case_name: the session's end stopped the library once, last, and the program ended"
