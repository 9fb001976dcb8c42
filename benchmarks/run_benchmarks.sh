#!/usr/bin/env bash
# Builds and runs every benchmark and prints each figure with its ratio:
#   benchmarks/run_benchmarks.sh [BUILD_DIR]     (default: build; ./build.sh bench calls it)
# 1. the cost of one command on the window (Google Benchmark), beside its port library calls;
# 2. start-up: process start to first paint and peak resident memory, against a bare Qt program;
# 3. system calls per command, on the hardware library with /dev/port stood in for by a file;
# 4. the cost of one port access on each path, in the emulated PC (tests/emulated_pc).
# Timings vary with the machine's load: run it on an otherwise idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
runs=${START_UP_RUNS:-20}
sandbox_root=$(sed -n 's/^LINUX_PORTS_SANDBOX_ROOT:INTERNAL=//p' "$build/CMakeCache.txt")
bench=$build/benchmarks

cmake --build "$build"
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime # Qt wants one, private to the user

echo
echo "== Machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
    "Debian $(cat /etc/debian_version), Qt $(qtpaths6 --qt-version 2>/dev/null || echo 6)"

echo
echo "== Commands on the window (offscreen, simulated PC; medians of 5 repetitions)"
"$bench/on_simulated_pc/bench_commands" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_color=false

echo
echo "== Start-up under Xvfb: tarnwick on the simulated PC against the floor program"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" \
    "$bench/start_up_cost" "$runs" "$bench/on_simulated_pc/floor_window" \
    "$bench/on_simulated_pc/tarnwick"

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
