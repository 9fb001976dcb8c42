#!/usr/bin/env bash
# Sets up a Debian 12 machine for Tarnwick, builds it, and then
#   ./build.sh run    opens the window on the simulated PC
#   ./build.sh test   runs every test, headless
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-}
case "$mode" in
run | test) ;;
*)
    echo "usage: ./build.sh run | test" >&2
    exit 2
    ;;
esac

# What the build and the tests need, as Debian packages.
packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    fonts-liberation            # the window's face, Liberation Sans Narrow
    xvfb xauth xdotool          # tests that start the program under a real X server
    g++-mingw-w64-i686          # checks that the Windows side of the binding compiles
    gcc-i686-linux-gnu gcc-aarch64-linux-gnu # broken installs: port libraries of other processors
    libx11-dev                  # broken installs: closing the window as a window manager would
    qemu-system-x86 busybox-static cpio xz-utils # the emulated PC: its machine and file system
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if ((${#missing[@]})); then
    sudo=()
    ((EUID == 0)) || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
        "${missing[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build

case "$mode" in
run)
    if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
        echo "No display to open the window on; try: xvfb-run ./build.sh run" >&2
        exit 1
    fi
    exec build/demo/tarnwick
    ;;
test)
    # The emulated PC boots Debian's kernel, fetched once into the build folder (not installed).
    tests/emulated_pc/fetch_kernel.sh build/emulated_pc_kernel >/dev/null
    ctest --test-dir build --output-on-failure -j "$(nproc)"
    ;;
esac
