#!/usr/bin/env bash
# Fetches Debian's kernel for the emulated PC into a cache folder, once: the package that
# linux-image-amd64 depends on, downloaded with apt-get and unpacked with dpkg-deb (never
# installed), keeping only the kernel, the parallel port modules and the printer driver.
# Prints the folder.
#   fetch_kernel.sh CACHE_DIR
set -euo pipefail
cache=${1:?usage: fetch_kernel.sh CACHE_DIR}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null |
        awk '$1 == "Depends:" && $2 ~ /^linux-image-6\.1\.[0-9.]+-[0-9]+-amd64$/ { print $2; exit }'
}
package=$(kernel_package)
if [[ -z "$package" ]]; then
    source "$(dirname "$0")/../../apt_install.sh"
    apt_get update >&2
    package=$(kernel_package)
fi
[[ -n "$package" ]] || { echo "fetch_kernel.sh: apt knows no linux-image-amd64" >&2; exit 1; }

# What is kept; a cache unpacked with another list is unpacked again.
kept=('./boot/vmlinuz-*'
    './lib/modules/*/kernel/drivers/parport/parport.ko*'
    './lib/modules/*/kernel/drivers/parport/parport_pc.ko*'
    './lib/modules/*/kernel/drivers/char/ppdev.ko*'
    './lib/modules/*/kernel/drivers/char/lp.ko*')
unpacked=$cache/$package
if [[ "$(cat "$unpacked"/complete 2>/dev/null)" != "${kept[*]}" ]]; then
    rm -rf "$unpacked" "$cache"/download
    mkdir -p "$cache"/download "$unpacked"
    (cd "$cache"/download && apt-get download -q "$package" >&2)
    dpkg-deb --fsys-tarfile "$cache"/download/"$package"_*.deb |
        tar -x -C "$unpacked" --wildcards "${kept[@]}"
    rm -rf "$cache"/download
    echo "${kept[*]}" >"$unpacked"/complete
fi
echo "$unpacked"
