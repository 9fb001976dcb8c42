# Sourced by the Windows tests that run the real tarnwick.exe on an X server of their own, in the
# desktop prefix (colour_scheme.sh, session_end.sh), after they have set prefix and bound. Gives
# them a work folder, taken down with the X server, the program and the prefix's server when the
# script ends; fail, which shows the program's standard error and the library's calls; and the
# program started in the background, and its windows (program_windows.sh).

work=$(mktemp -d)
xvfb='' runner=''
cleanup() {
    [[ -z $runner ]] || kill -- "-$runner" 2>/dev/null || true
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    [[ -z $xvfb ]] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*" >&2
    [[ ! -f $work/err ]] || { echo "--- the program's standard error:" >&2 && cat "$work/err" >&2; }
    [[ ! -f $work/calls.log ]] || { echo "--- the library's calls:" >&2 && cat "$work/calls.log" >&2; }
    exit 1
}

# shellcheck source-path=SCRIPTDIR source=../own_display.sh
source "$(dirname "${BASH_SOURCE[0]}")/../own_display.sh"
# shellcheck source-path=SCRIPTDIR source=../../windows/windows_path.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../windows/windows_path.sh"

# The prefix's server, started afresh: it reads the prefix's settings (the colours) as it
# starts, and its desktop keeps the display of the program that opened it.
restart_wine_server() {
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    WINEPREFIX=$prefix wineserver -w
}

# WINE_RUN PROGRAM [ARGUMENTS...] in a process group of its own, its output through files
# ($work/out, err, and status once it has ended): Wine's helpers outlive it and would hold a
# pipe open.
start_program() {
    # shellcheck disable=SC2016 # expanded by the inner shell
    setsid bash -c 'work=$1; shift; status=0
        bash "$@" >"$work/out" 2>"$work/err" || status=$?; echo "$status" >"$work/status"' \
        start_program "$work" "$@" &
    runner=$!
}

# shellcheck source-path=SCRIPTDIR source=program_windows.sh
source "$(dirname "${BASH_SOURCE[0]}")/program_windows.sh"
