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
    x11-utils weston qt6-wayland # ... its window's names, on X11 (xprop) and on Wayland
    wine wine32:i386 xclip unzip # the Windows program and its tests, under Wine
    fonts-wine                  # ... with Tahoma, the face Windows' dialog font stands for
    gcc-mingw-w64-x86-64-posix  # ... and a 64-bit DLL, which the 32-bit program must refuse
    imagemagick                 # ... and screenshots of its window (import)
)
# What the Windows build needs besides: the cross compiler (its win32-threads g++ among them).
# tarnwick.exe's icon is rendered by a program built with the host's Qt, above.
windows_packages=(
    g++-mingw-w64-i686
    zip                         # the zip, made the same from the same source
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

# The program for 32-bit Windows in build-win32, on Windows' own controls, and its zip.
windows_build() {
    cmake --preset win32 -DBUILD_TESTING="$1"
    cmake --build --preset win32
}

if [[ "$mode" == zip ]]; then
    windows_build OFF
    cmake --build --preset win32 --target zip
    exit 0
fi

# Each build folder is one of CMakePresets.json's. Running the window needs neither the tests nor
# the benchmarks, nor what they install.
with_tests=ON
[[ "$mode" == run ]] && with_tests=OFF
cmake --preset default -DBUILD_TESTING=$with_tests -DTARNWICK_BENCHMARKS=$with_tests
cmake --build --preset default

# Test stage: the whole suite again, built in build-asan with AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer. Any report fails its test.
sanitizer_tests() {
    cmake --preset asan
    cmake --build --preset asan
    ctest --preset asan -j "$(nproc)"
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
    cmake --preset fuzz
    cmake --build --preset fuzz
    ctest --preset fuzz -j "$(nproc)"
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
    ctest --preset default -j "$(nproc)"
    sanitizer_tests
    fuzz_tests
    package_test
    # The Windows program, its zip and its tests, under Wine in a prefix made fresh for the run.
    windows_build ON
    ctest --preset win32 -j "$(nproc)"
    ;;
bench)
    # The start-up under Wine too, against the floor program cross-built beside tarnwick.exe.
    windows_build OFF
    exec benchmarks/run_benchmarks.sh build build-win32
    ;;
esac
