#!/usr/bin/env bash
# Where tarnwick.exe looks for WinIo.dll, and what it says when the one beside it is broken: the
# real program under Wine, on an Xvfb of its own, driven as a user would. One case a run:
#   library_loading.sh [--as-on-xp] CASE PROGRAM LIBRARIES CLOSE_WINDOW WINE_RUN CONTROL_PLACES
#     beside_the_program     the decoy beside a copy of the program: loaded, the window shows
#     in_the_current_folder  the decoy in the folder the program starts in,
#     on_the_path            in a folder on the Windows PATH,
#     in_the_system_folder   in the system folder a 32-bit program sees, and nothing beside
#                            the program: never loaded, the missing one is reported
#     missing, empty_file, x86_64_library, without_<function>
#                            a broken WinIo.dll beside the program: reported, status 1
#     helper_beside_it       a WinIo.dll that needs helper.dll, with it beside: loaded, the
#                            window shows
#     helper_in_the_current_folder, helper_on_the_path, helper_missing
#                            ... with helper.dll only there, or nowhere: never loaded, and the
#                            report says WinIo.dll is there but needs helper.dll
#     x86_64_helper          ... with a helper.dll for 64-bit Windows beside it: reported
#     helper_needs_a_missing_dll
#                            ... with a helper.dll beside it that needs deeper.dll, which is
#                            nowhere: the report names deeper.dll and what needs it
# Every case runs the program from a folder named in Latin, Cyrillic and CJK letters and with a
# "%1", which the report names as it stands, in the box and on standard error.
# --as-on-xp runs a copy of the program whose look-ups of the functions that Windows XP lacks
# (SetDefaultDllDirectories, SetThreadErrorMode) find nothing, as on XP: Wine has them all, so
# only such a copy takes the program's way for XP. There a helper.dll on the PATH is loaded, as
# Windows' search order for XP has it.
# PROGRAM is tarnwick.exe; LIBRARIES the folder of the libraries built for these cases (decoy/,
# without_*/, x86_64/, needs_helper/, helper/, x86_64_helper/, chained_helper/),
# naive_loader.exe and box_text.exe; CLOSE_WINDOW a host program that sends a window
# WM_DELETE_WINDOW; WINE_RUN windows/wine_run.sh, which takes the prefix and the DLL folders
# from TARNWICK_WINEPREFIX and TARNWICK_WINEPATH; CONTROL_PLACES the build's table of where each
# control stands at a DPI (control_places.cpp).
set -euo pipefail
as_on_xp=no
[[ ${1:-} != --as-on-xp ]] || { as_on_xp=yes && shift; }
if (($# != 6)); then
    echo "usage: library_loading.sh [--as-on-xp] CASE PROGRAM LIBRARIES CLOSE_WINDOW WINE_RUN" \
        "CONTROL_PLACES" >&2
    exit 2
fi
case_name=$1 program=$2 libraries=$3 close_window=$4 wine_run=$5 control_places=$6
prefix=${TARNWICK_WINEPREFIX:?the Wine prefix, from the test fixture}

bound=30 # tenths of a second are counted against it: no wait lasts longer than this many seconds

work=$(mktemp -d)
xvfb='' runner='' system_decoy=''

# Every process under pid, deepest first.
descendants() {
    local child
    for child in $(ps -o pid= --ppid "$1" || true); do
        descendants "$child"
        echo "$child"
    done
}
cleanup() {
    if [[ -n $runner ]] && [[ ! -s $work/status ]]; then
        # shellcheck disable=SC2046 # one pid a word
        kill $(descendants "$runner") "$runner" 2>/dev/null || true
    fi
    [[ -z $system_decoy ]] || rm -f "$system_decoy"
    [[ -z $xvfb ]] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source-path=SCRIPTDIR source=program_windows.sh
source "$(dirname "$0")/program_windows.sh"
# shellcheck source-path=SCRIPTDIR source=control_centre.sh
source "$(dirname "$0")/control_centre.sh"
# shellcheck source-path=SCRIPTDIR source=../own_display.sh
source "$(dirname "$0")/../own_display.sh"
# shellcheck source-path=SCRIPTDIR source=../../windows/windows_path.sh
source "$(dirname "$0")/../../windows/windows_path.sh"

failed=0
fail() {
    echo "FAILED: $*" >&2
    failed=1
}

# What the case puts where, what the user does, and what the program must then say.
library='' decoy_folder='' trigger=none decoy_name=WinIo.dll helper=''
# The system's text for some failures has an insert that the report fills with the file's path,
# which then holds a "%1" itself.
folder="$work/Tärnwick Тарнвик 塔恩维克 %1"
beside=$(windows_path "$folder/WinIo.dll")
cannot_load="tarnwick: cannot load the port library $beside: "
case $case_name in
beside_the_program) library=$libraries/decoy/WinIo.dll trigger=close ;;
in_the_current_folder | on_the_path) decoy_folder=$work/elsewhere ;;
helper_beside_it) library=$libraries/needs_helper/WinIo.dll helper=beside trigger=close ;;
helper_in_the_current_folder | helper_on_the_path)
    library=$libraries/needs_helper/WinIo.dll decoy_folder=$work/elsewhere decoy_name=helper.dll
    ;;
helper_missing) library=$libraries/needs_helper/WinIo.dll ;;
x86_64_helper) library=$libraries/needs_helper/WinIo.dll helper=x86_64_helper ;;
helper_needs_a_missing_dll) library=$libraries/needs_helper/WinIo.dll helper=chained_helper ;;
in_the_system_folder)
    # A 32-bit program's "system32" is syswow64 on a 64-bit prefix.
    case $(sed -n 's/^#arch=//p' "$prefix/system.reg") in
    win32) decoy_folder=$prefix/drive_c/windows/system32 ;;
    win64) decoy_folder=$prefix/drive_c/windows/syswow64 ;;
    *) echo "cannot tell whether $prefix is a 32- or 64-bit prefix" >&2 && exit 1 ;;
    esac
    ;;
missing) ;;
empty_file) library=empty ;;
x86_64_library) library=$libraries/x86_64/WinIo.dll ;;
without_InitializeWinIo | without_GetPortVal) library=$libraries/$case_name/WinIo.dll ;;
without_SetPortVal) library=$libraries/$case_name/WinIo.dll trigger=write ;;
without_ShutdownWinIo) library=$libraries/$case_name/WinIo.dll trigger=close ;;
*) echo "no such case: $case_name" >&2 && exit 2 ;;
esac
loads_a_library=no
[[ $case_name == beside_the_program || $case_name == helper_beside_it ]] && loads_a_library=yes
# Windows' search order for XP looks for a DLL's own dependencies on the PATH too.
[[ $as_on_xp == yes && $case_name == helper_on_the_path ]] && loads_a_library=yes
[[ $loads_a_library == no ]] || trigger=close
case $case_name in
beside_the_program | helper_beside_it) reported='' ;;
helper_needs_a_missing_dll) reported="${cannot_load}it is there, but it needs deeper.dll (which helper.dll needs), which is neither in its folder nor in the system folder (Module not found.)" ;;
x86_64_helper) reported="${cannot_load}it is there, but it needs helper.dll, and the one in its folder is a library for 64-bit Windows (x64), which a 32-bit program such as Tarnwick cannot load (Module not found.)" ;;
helper_*) reported="${cannot_load}it is there, but it needs helper.dll, which is neither in its folder nor in the system folder (Module not found.)" ;;
# Wine's text for ERROR_BAD_EXE_FORMAT, which names the file.
empty_file) reported="${cannot_load}Bad EXE format for $beside." ;;
x86_64_library) reported="${cannot_load}it is a library for 64-bit Windows (x64), which a 32-bit program such as Tarnwick cannot load: put the port library's WinIo.dll for 32-bit Windows (x86) in its place" ;;
without_*) reported="tarnwick: the port library $beside has no function ${case_name#without_}: Procedure not found." ;;
*) reported="${cannot_load}Module not found." ;;
esac
# Only where there is no WinIo.dll at all does the report say what to put there.
advice=''
[[ -z $library && $case_name != beside_the_program ]] && advice="To reach real ports, put a port I/O library named WinIo.dll in that folder.
To try Tarnwick without hardware, start demo\tarnwick.exe from the zip: it runs on a simulated PC."

# A copy of the real program, alone in its folder, with the case's library beside it.
mkdir "$folder"
cp "$program" "$folder/tarnwick.exe"
if [[ $as_on_xp == yes ]]; then
    # Each name, NUL-ended as GetProcAddress takes it, once in the program; one letter changed,
    # it names no function Wine has.
    for function in SetDefaultDllDirectories SetThreadErrorMode; do
        count=$(grep -a -o -P "\\x00$function\\x00" "$program" | wc -l)
        if [[ $count != 1 ]]; then
            echo "$program holds the name $function $count times, not once" >&2
            exit 1
        fi
        perl -0777 -pi -e "s/\\x00$function\\x00/\\x00X${function:1}\\x00/" "$folder/tarnwick.exe"
    done
fi
if [[ $library == empty ]]; then
    : >"$folder/WinIo.dll"
elif [[ -n $library ]]; then
    if [[ ! -f $library ]]; then
        echo "$library was not built (no x86-64 MinGW compiler at configure time?)" >&2
        exit 77
    fi
    cp "$library" "$folder/WinIo.dll"
fi
case $helper in
beside) cp "$libraries/helper/helper.dll" "$folder/" ;;
x86_64_helper | chained_helper) cp "$libraries/$helper/helper.dll" "$folder/" ;;
esac

# An X server of the case's own: every Wine program of the case runs with it, so that Wine's
# desktop, started by the first, reaches it.
start_own_display "$work" || { echo "Xvfb did not tell its display" >&2 && exit 1; }

# The decoy, where only a search would find it. The system folder is the prefix's, which the
# cases share: a decoy there left by a run that was killed is taken back, anything else there
# is not ours.
export PLANTED_LIBRARY_MARKER PARTIAL_LIBRARY_LOG
PLANTED_LIBRARY_MARKER=$(windows_path "$work/mark")
# Where a library without one function logs the calls it gets.
PARTIAL_LIBRARY_LOG=$(windows_path "$work/calls.log")
start_folder=$work
path_options=()
if [[ -n $decoy_folder ]]; then
    decoy=$decoy_folder/$decoy_name
    decoy_source=$libraries/decoy/WinIo.dll
    [[ $decoy_name == helper.dll ]] && decoy_source=$libraries/helper/helper.dll
    if [[ -e $decoy ]] && ! cmp -s "$decoy" "$decoy_source"; then
        echo "$decoy is there already and is not the decoy: not touching it" >&2
        exit 1
    fi
    [[ $decoy_folder != "$work"/* ]] && system_decoy=$decoy
    mkdir -p "$decoy_folder"
    cp "$decoy_source" "$decoy"
    [[ $case_name == *in_the_current_folder ]] && start_folder=$decoy_folder
    [[ $case_name == *on_the_path ]] && path_options=(--path "$decoy_folder")

    # A program that loads "WinIo.dll" by its bare name finds the decoy, and is marked; one that
    # loads the WinIo.dll beside the program by its path, with the usual search for what that
    # needs, finds the helper there.
    mkdir "$work/loader"
    cp "$libraries/naive_loader.exe" "$work/loader/"
    load=WinIo.dll expected=$(windows_path "$decoy")
    [[ $case_name == in_the_system_folder ]] && expected='C:\windows\system32\WinIo.dll'
    [[ $decoy_name == helper.dll ]] && load=$beside expected=$beside
    found=$(cd "$start_folder" &&
        timeout "$bound" bash "$wine_run" "${path_options[@]}" "$work/loader/naive_loader.exe" \
            "$load") || true
    found=${found%$'\r'}
    if [[ ${found,,} != "${expected,,}" ]] || [[ ! -f $work/mark ]]; then
        echo "a bare-name load did not find the decoy at $expected (it got \"$found\")" >&2
        exit 1
    fi
    rm "$work/mark"
fi

# The program, through files: Wine's helpers outlive it and would hold a pipe open.
(
    cd "$start_folder"
    status=0
    bash "$wine_run" "${path_options[@]}" "$folder/tarnwick.exe" \
        >"$work/out" 2>"$work/err" || status=$?
    echo "$status" >"$work/status"
) &
runner=$!

# The user reaches the part of the library first needed later: the first write, a click at the
# centre of D0 (Check1) in the client area, which is the whole X window under Wine with no window
# manager; or the window's close.
main_window_shown=no report_shown=no report_text=''
if [[ $trigger != none ]]; then
    if window=$(wait_for_window Ossary); then
        main_window_shown=yes
        if [[ $trigger == write ]]; then
            write_control_places "$control_places" "$prefix" "$work/places"
            read -r x y < <(control_centre Check1 "$work/places") ||
                fail "Check1 is not in the table of $control_places"
            xdotool mousemove --window "$window" "${x:-0}" "${y:-0}" click 1
        else
            "$close_window" "$window"
        fi
    else
        fail "the window Ossary never showed"
    fi
fi
if ((failed == 0)) && box=$(wait_for_window Tarnwick); then
    report_shown=yes
    # Seen before the box is answered and the program ends; behind the box it stays up.
    [[ $trigger != none || -z $(shown_window Ossary) ]] || main_window_shown=yes
    # The box's text as it is shown (box_text.exe), read again until it holds this report,
    # within the bound.
    for ((i = 0; i < bound * 10; i++)); do
        report_text=$(timeout 5 bash "$wine_run" "$libraries/box_text.exe" Tarnwick 2>/dev/null |
            tr -d '\r' || true)
        [[ $report_text != *"${reported#tarnwick: }"* ]] || break
        sleep 0.1
    done
    xdotool mousemove --window "$box" 5 5 click 1
    xdotool key Return
fi
# Only an answered report, or the window's close, may end it; else it has failed already.
crashed=no
if [[ $report_shown == yes || $loads_a_library == yes ]]; then
    for ((i = 0; i < bound * 10; i++)); do
        finished && break
        [[ -z $(shown_window 'Program Error') ]] || crashed=yes
        sleep 0.1
    done
fi
[[ -z $(shown_window 'Program Error') ]] || crashed=yes
finished || fail "the program had not ended"

status=$(cat "$work/status" 2>/dev/null || echo none)
echo "exit status $status; standard error:"
tr -d '\r' <"$work/err" | sed 's/^/    /'
[[ -z $report_text ]] || { echo "the report's text:" && printf '%s\n' "$report_text" | sed 's/^/    /'; }

[[ $crashed == no ]] || fail "Wine's crash dialog showed"
! grep -qi 'unhandled' "$work/err" || fail "an unhandled exception on standard error"
if [[ $loads_a_library == yes ]]; then
    [[ $status == 0 ]] || fail "exit status $status, not 0"
    [[ -f $work/mark ]] || fail "the library beside the program was not loaded"
    [[ $main_window_shown == yes ]] || fail "the window Ossary never showed"
    [[ $report_shown == no ]] || fail "a report showed"
else
    [[ $status == 1 ]] || fail "exit status $status, not 1"
    [[ ! -f $work/mark ]] || fail "the decoy was loaded: $(tr -d '\r' <"$work/mark" | head -n1)"
    [[ $report_shown == yes ]] || fail "no window titled Tarnwick showed"
    [[ $main_window_shown == "$([[ $trigger != none ]] && echo yes || echo no)" ]] ||
        fail "the window Ossary showed: $main_window_shown, with trigger $trigger"
    expected_err=$reported
    [[ -z $advice ]] || expected_err+=$'\n'"tarnwick: ${advice//$'\n'/$'\n'tarnwick: }"
    [[ $(tr -d '\r' <"$work/err") == *"$expected_err"* ]] ||
        fail "standard error lacks the lines: $expected_err"
    # The title, the text (what failed, and below it, after an empty line, what to do), the
    # button, between rules, as Windows copies a message box on Ctrl+C.
    rule=---------------------------
    expected_box="$rule"$'\n'"Tarnwick"$'\n'"$rule"$'\n'"${reported#tarnwick: }"
    [[ -z $advice ]] || expected_box+=$'\n\n'"$advice"
    expected_box+=$'\n'"$rule"$'\n'"OK   "$'\n'"$rule"
    [[ $report_text == "$expected_box" ]] || fail "the report does not read, exactly:
$expected_box"
fi
# A library that had started when the missing function was first needed is stopped first.
if [[ $case_name == without_GetPortVal || $case_name == without_SetPortVal ]]; then
    calls=$(tr -d '\r' <"$work/calls.log" 2>/dev/null | tr '\n' ' ' || true)
    [[ $calls == "InitializeWinIo "*"ShutdownWinIo " ]] ||
        fail "the started library was not stopped before the end; its calls: $calls"
fi
((failed == 0)) && echo "ok: $case_name"
exit "$failed"
