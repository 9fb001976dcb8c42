#!/usr/bin/env bash
# Builds and runs every benchmark and prints each figure with its ratio:
#   benchmarks/run_benchmarks.sh [--start-up] [BUILD_DIR [WINDOWS_BUILD_DIR]]
# BUILD_DIR (default: build) is the Linux build; WINDOWS_BUILD_DIR, if given, an already
# configured cross-build for Windows (build-win32), whose start-up is measured under Wine too.
# 1. the cost of one command on the window (Google Benchmark), beside its port library calls;
# 2. start-up: process start to first paint, CPU time and peak resident memory, against a bare
#    Qt program; with WINDOWS_BUILD_DIR, the same for tarnwick.exe under Wine, against a bare
#    program of Windows' own controls;
# 3. system calls per command, on the hardware library with /dev/port stood in for by a file;
# 4. the cost of one port access on each path, in the emulated PC (tests/emulated_pc).
# --start-up runs the start-up benchmarks only. START_UP_RUNS sets their number of rounds
# (default: 20 on Linux, 80 under Wine, whose figures spread wider).
# Timings vary with the machine's load: run it on an otherwise idle machine.
# How each benchmark works, and what its figures mean: benchmarks/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."

only_start_up=false
if [[ "${1:-}" == --start-up ]]; then
    only_start_up=true
    shift
fi
build=${1:-build}
windows_build=${2:-}
runs=${START_UP_RUNS:-20}
wine_runs=${START_UP_RUNS:-80}
sandbox_root=$(sed -n 's/^LINUX_PORTS_SANDBOX_ROOT:INTERNAL=//p' "$build/CMakeCache.txt")
bench=$build/benchmarks

cmake --build "$build"
if [[ -n "$windows_build" ]]; then
    if [[ ! -f "$windows_build/CMakeCache.txt" ]]; then
        echo "run_benchmarks.sh: $windows_build is not a configured Windows build" >&2
        exit 2
    fi
    cmake --build "$windows_build"
fi
runtime=$(mktemp -d)
xvfb=''
# Ends the start-up benchmarks' X server, if it runs, and removes the runtime folder.
clean_up() {
    [[ -z $xvfb ]] || { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }
    rm -rf "$runtime"
}
trap clean_up EXIT
export XDG_RUNTIME_DIR=$runtime # Qt wants one, private to the user

echo
echo "== Machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
    "Debian $(cat /etc/debian_version), Qt $(qtpaths6 --qt-version 2>/dev/null || echo 6)"

if ! $only_start_up; then
    echo
    echo "== Commands on the window (offscreen, simulated PC; medians of 5 repetitions)"
    "$bench/on_simulated_pc/bench_commands" --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true --benchmark_color=false
fi

echo
echo "== Start-up under Xvfb: tarnwick on the simulated PC against the floor program"
# The X server the tests start, here for both start-up benchmarks.
# shellcheck source-path=SCRIPTDIR source=../tests/own_display.sh
source tests/own_display.sh
start_own_display "$runtime" || { echo "run_benchmarks.sh: Xvfb gave no display" >&2 && exit 1; }
QT_QPA_PLATFORM=xcb "$bench/start_up_cost" "$runs" "$bench/on_simulated_pc/floor_window" \
    "$bench/on_simulated_pc/tarnwick"

if [[ -n "$windows_build" ]]; then
    echo
    echo "== Start-up under $(wine --version) on Xvfb: tarnwick.exe against the floor program"
    # A prefix of the benchmark's own; its server stays up between the runs, as in the tests.
    prefix=$(cd "$windows_build" && pwd)/benchmarks/wine_prefix # Wine takes no relative one
    windows/wine_prefix.sh create "$prefix"
    trap 'windows/wine_prefix.sh end "$prefix"; clean_up' EXIT
    # Windows' own controls draw one by one: the first paint is the window drawn whole.
    if ! TARNWICK_WINEPREFIX="$prefix" "$bench/start_up_cost" --through windows/wine_run.sh \
        --settled 100 "$wine_runs" "$windows_build/benchmarks/floor_window.exe" \
        "$windows_build/demo/tarnwick.exe" 2>"$runtime/wine_start_up.log"; then
        tail -20 "$runtime/wine_start_up.log" >&2
        echo "run_benchmarks.sh: the start-up under Wine failed" >&2
        exit 1
    fi
    windows/wine_prefix.sh end "$prefix"
    trap clean_up EXIT
fi
$only_start_up && exit 0

echo
echo "== System calls per command (strace, hardware library on a file for /dev/port)"
benchmarks/count_syscalls.sh "$bench/on_sandboxed_hardware/syscalls_per_command" "$sandbox_root"

echo
echo "== Port access cost: each path in the emulated PC, beside its bare operation"
tests/emulated_pc/fetch_kernel.sh "$build/emulated_pc_kernel" >/dev/null
if cmake --build "$build" --target emulated_pc_benchmark >"$runtime/port_cost.log" 2>&1; then
    grep -E 'ns, bare |^Figures' "$runtime/port_cost.log"
else
    tail -20 "$runtime/port_cost.log"
    echo "run_benchmarks.sh: the emulated PC's benchmark failed" >&2
    exit 1
fi
