#!/usr/bin/env bash
# Runs a Windows program under Wine and ends with its exit status; made to serve as
# CMAKE_CROSSCOMPILING_EMULATOR, so that ctest runs cross-built tests through it:
#   windows/wine_run.sh [--prefix DIR] [--path DIR]... PROGRAM [ARGUMENTS...]
# The prefix is DIR, else $TARNWICK_WINEPREFIX (windows/wine_prefix.sh makes one). Each --path
# DIR, and each folder of the colon-separated $TARNWICK_WINEPATH, is searched for DLLs after
# the program's own folder (a Qt's bin/, the MinGW runtime). WINEDEBUG is -all unless
# $TARNWICK_WINEDEBUG says otherwise.
set -euo pipefail

prefix=${TARNWICK_WINEPREFIX:-}
dll_dirs=()
IFS=: read -r -a dll_dirs <<<"${TARNWICK_WINEPATH:-}"
while (($#)); do
    case "$1" in
    --prefix)
        prefix=$2
        shift 2
        ;;
    --path)
        dll_dirs+=("$2")
        shift 2
        ;;
    *) break ;;
    esac
done
if (($# == 0)) || [[ -z "$prefix" ]]; then
    echo "usage: windows/wine_run.sh [--prefix DIR] [--path DIR]... PROGRAM [ARGUMENTS...]" >&2
    echo "       (or the prefix in TARNWICK_WINEPREFIX)" >&2
    exit 2
fi

# shellcheck source-path=SCRIPTDIR source=windows_path.sh
source "$(dirname "${BASH_SOURCE[0]}")/windows_path.sh"
path=
for dir in "${dll_dirs[@]}"; do
    [[ -n "$dir" ]] && path+="${path:+;}$(windows_path "$dir")"
done

# Wine takes only an absolute prefix.
WINEPREFIX=$(realpath -m "$prefix")
export WINEPREFIX
export WINEDEBUG=${TARNWICK_WINEDEBUG:--all}
[[ -z "$path" ]] || export WINEPATH="$path${WINEPATH:+;$WINEPATH}"
# Wine keeps QT_* variables from the program, but passes WINEQT_X on to it as QT_X.
while IFS= read -r name; do
    export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_' || true)
# With no console, Qt and QtTest write to the debugger (OutputDebugString), which Wine hides:
# send them to standard output and error instead.
export WINEQT_FORCE_STDERR_LOGGING=1

# The program's output goes through files: Wine's own services, started by whichever program
# needs them first, inherit its descriptors and outlive it, and a test runner reading a pipe
# would wait for them too.
output=$(mktemp -d)
trap 'rm -rf "$output"' EXIT
status=0
wine "$@" >"$output/out" 2>"$output/err" || status=$?
cat "$output/out"
cat "$output/err" >&2
exit "$status"
