#!/usr/bin/env bash
# Sets up a Debian 12 machine for Tarnwick, builds it, and then
#   ./build.sh run    opens the window on the simulated PC
#   ./build.sh test   runs every test, headless
#   ./build.sh bench  runs every benchmark and prints its figures with their ratios
#   ./build.sh zip    makes the 32-bit Windows zip, build-win32/package/tarnwick-VERSION-win32.zip
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-}
case "$mode" in
run | test | bench | zip) ;;
*)
    echo "usage: ./build.sh run | test | bench | zip" >&2
    exit 2
    ;;
esac

# What the build and the program need, as Debian packages.
packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-qpa-plugins
    fonts-liberation            # the window's face, built into the program from here
    xvfb xauth                  # a virtual display, for machines without one
)
# What the tests and benchmarks need besides.
test_packages=(
    xdotool                     # tests that start the program under a real X server
    gcc-i686-linux-gnu gcc-aarch64-linux-gnu # broken installs: port libraries of other processors
    libc6-dev-i386-cross libc6-dev-arm64-cross # ... and the C headers they build with
    libx11-dev                  # broken installs: closing the window as a window manager would
    qemu-system-x86 busybox cpio xz-utils # the emulated PC: its machine and file system
    clang-14 libclang-rt-14-dev # fuzz targets: libFuzzer and clang's sanitizer runtimes
    valgrind                    # memcheck over a run of the window
    libbenchmark-dev libxcb-damage0-dev strace # benchmarks: first paint through X DAMAGE; syscalls
    dpkg-dev file lintian desktop-file-utils appstream # the Debian package: built and checked
    wine wine32:i386 xclip unzip # the Windows program and its tests, under Wine
    gcc-mingw-w64-x86-64-posix  # ... and a 64-bit DLL, which the 32-bit program must refuse
)
# What the Windows build needs besides: the cross compiler, Qt's source and the icon's converter.
windows_packages=(
    g++-mingw-w64-i686 dpkg-dev xz-utils perl python3 # Qt for Windows, from Debian's source
    imagemagick                 # tarnwick.exe's icon, made from the window's
)

case "$mode" in
test | bench) packages+=("${test_packages[@]}" "${windows_packages[@]}") ;;
zip) packages+=("${windows_packages[@]}") ;;
esac
sudo=()
((EUID == 0)) || sudo=(sudo)
# 32-bit Wine is a package of the i386 architecture.
if [[ " ${packages[*]} " == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "Adding the i386 architecture, for 32-bit Wine"
    "${sudo[@]}" dpkg --add-architecture i386
fi
source apt_install.sh
apt_install "${packages[@]}"

# The program for 32-bit Windows in build-win32, and its zip. Qt for Windows is built once from
# Debian's own source into a cache folder outside the checkout (about 3 minutes on 15 cores, 15
# on 2), and reused by every later run on the machine.
windows_build() {
    local qt
    qt=$(windows/build_qt.sh "${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick" | tail -n 1)
    cmake -S . -B build-win32 -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$qt/mingw_toolchain.cmake" -DCMAKE_PREFIX_PATH="$qt" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DBUILD_TESTING="$1" -DTARNWICK_BENCHMARKS=OFF
    cmake --build build-win32
}

if [[ "$mode" == zip ]]; then
    windows_build OFF
    (cd build-win32 && cpack -G ZIP -B package)
    exit 0
fi

# Running the window needs neither the tests nor the benchmarks, nor what they install.
with_tests=ON
[[ "$mode" == run ]] && with_tests=OFF
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DBUILD_TESTING=$with_tests -DTARNWICK_BENCHMARKS=$with_tests
cmake --build build

# Test stage: the whole suite again, built in build-asan with AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer. Any report fails its test.
sanitizer_tests() {
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTARNWICK_KERNEL_CACHE="$PWD/build/emulated_pc_kernel" \
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DTARNWICK_SANITIZE=ON
    cmake --build build-asan
    ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1 \
        UBSAN_OPTIONS=print_stacktrace=1 \
        LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0" \
        ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
}

# Test stage: the Debian package, built from build/ with cpack, checked, installed with apt, both
# installed commands started, and purged again. apt needs root, as in CI.
package_test() {
    if ((EUID != 0)); then
        echo "Package test skipped: apt needs root (sudo packaging/test_package.sh build)"
        return
    fi
    packaging/test_package.sh build
}

# Test stage: each fuzz target of tests/fuzz, built with libFuzzer in build-fuzz, runs for a
# minute, all at once. An input that finds a fault is left in build-fuzz/faults/; keep it in
# the target's tests/fuzz/corpus/ folder, where every later test run replays it.
fuzz_tests() {
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DTARNWICK_FUZZ=ON
    local programs=() corpora=() pids=() failed=0 i
    while read -r program corpus; do
        programs+=("$program")
        corpora+=("$corpus")
    done <build-fuzz/fuzz_targets.txt
    cmake --build build-fuzz --target "${programs[@]##*/}"
    mkdir -p build-fuzz/faults
    for i in "${!programs[@]}"; do
        local name=${programs[i]##*/}
        mkdir -p "build-fuzz/corpus/$name"
        "${programs[i]}" -max_total_time=60 -timeout=10 -print_final_stats=1 \
            -artifact_prefix="build-fuzz/faults/$name-" "build-fuzz/corpus/$name" "${corpora[i]}" \
            >"build-fuzz/$name.log" 2>&1 &
        pids+=($!)
    done
    for i in "${!programs[@]}"; do
        local name=${programs[i]##*/}
        if wait "${pids[i]}"; then
            echo "$name: $(grep -E '^Done [0-9]+ runs' "build-fuzz/$name.log")"
        else
            failed=1
            echo "$name FOUND A FAULT; its log, build-fuzz/$name.log, ends:" >&2
            tail -n 40 "build-fuzz/$name.log" >&2
        fi
    done
    return "$failed"
}

case "$mode" in
run)
    if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
        echo "No display to open the window on; try: xvfb-run -s -noreset ./build.sh run" >&2
        exit 1
    fi
    exec build/demo/tarnwick
    ;;
test)
    # The emulated PC boots Debian's kernel, fetched once into the build folder (not installed).
    tests/emulated_pc/fetch_kernel.sh build/emulated_pc_kernel >/dev/null
    ctest --test-dir build --output-on-failure -j "$(nproc)"
    sanitizer_tests
    fuzz_tests
    package_test
    # The Windows program, its zip and its tests, under Wine in a prefix made fresh for the run.
    windows_build ON
    ctest --test-dir build-win32 --output-on-failure -j "$(nproc)"
    ;;
bench)
    # The start-up under Wine too, against the floor program cross-built beside tarnwick.exe.
    windows_build OFF
    exec benchmarks/run_benchmarks.sh build build-win32
    ;;
esac
