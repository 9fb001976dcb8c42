#!/usr/bin/env bash
# Boots Debian's kernel on QEMU's emulated PC (TCG: no KVM needed) with a file system made here
# from busybox, the guest programs and the hardware WinIo.dll, the shared libraries they need
# and the parallel port modules, and reads what the guest reports on its serial console.
#   emulated_pc.sh --guest DIR --kernel-cache DIR --work DIR [--qt-plugins DIR] check|benchmark
# check: fails unless every expected check reports ok. benchmark: prints the port-access costs
# and keeps them in WORK/port_cost.dat, which port_cost.gnuplot draws.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

qt_plugins=/usr/lib/x86_64-linux-gnu/qt6/plugins
while (($#)); do
    case "$1" in
    --guest) guest=$2; shift 2 ;;
    --kernel-cache) kernel_cache=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --qt-plugins) qt_plugins=$2; shift 2 ;;
    check | benchmark) mode=$1; shift ;;
    *) echo "emulated_pc.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
: "${guest:?--guest}" "${kernel_cache:?--kernel-cache}" "${work:?--work}" "${mode:?check|benchmark}"

kernel_dir=$("$here/fetch_kernel.sh" "$kernel_cache")
kernel=$(echo "$kernel_dir"/boot/vmlinuz-*)

mkdir -p "$work"
root=$work/root
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,tmp,etc,lib/modules,opt/tarnwick}

# A file at the same path in the guest, and every shared library it needs.
copy_with_libraries() {
    local file=$1 destination=$2 library
    mkdir -p "$(dirname "$root$destination")"
    cp -L "$file" "$root$destination"
    for library in $(ldd "$file" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }'); do
        [[ -e $root$library ]] && continue
        mkdir -p "$(dirname "$root$library")"
        cp -L "$library" "$root$library"
    done
}

copy_with_libraries "$(command -v busybox)" /bin/busybox
install -m 755 "$here/guest_init.sh" "$root/init"
for program in "$guest"/*; do
    copy_with_libraries "$program" "/opt/tarnwick/$(basename "$program")"
done
# Qt on its offscreen platform, with fontconfig and the window's face.
copy_with_libraries "$qt_plugins/platforms/libqoffscreen.so" \
    "$qt_plugins/platforms/libqoffscreen.so"
cp -r /etc/fonts "$root/etc/fonts"
if [[ -d /usr/share/fonts/truetype/liberation ]]; then
    mkdir -p "$root/usr/share/fonts/truetype"
    cp -r /usr/share/fonts/truetype/liberation "$root/usr/share/fonts/truetype/"
fi
cat >"$root/etc/passwd" <<'PASSWD'
root:x:0:0:root:/root:/bin/sh
tester:x:1000:1000:member of lp:/tmp/home:/bin/sh
nobody:x:1001:1001:no access:/tmp/home:/bin/sh
PASSWD
cat >"$root/etc/group" <<'GROUP'
root:x:0:
lp:x:7:tester
tester:x:1000:
nobody:x:1001:
GROUP

# Debian's busybox insmod cannot read compressed modules, so they go in plain.
for module in parport parport_pc ppdev lp; do
    found=$(find "$kernel_dir/lib/modules" -name "$module.ko*" | head -n 1)
    [[ -n $found ]] || { echo "emulated_pc.sh: no $module module in $kernel_dir" >&2; exit 1; }
    case "$found" in
    *.xz) xz -dc "$found" >"$root/lib/modules/$module.ko" ;;
    *.zst) zstd -qdc "$found" >"$root/lib/modules/$module.ko" ;;
    *) cp "$found" "$root/lib/modules/$module.ko" ;;
    esac
done

# Uncompressed: unpacking is quicker for the emulated processor than inflating.
(cd "$root" && find . | cpio -o -H newc --quiet) >"$work/initramfs.cpio"

# One boot of the guest: its mode, the prefix of the files QEMU's parallel ports at 378, 278 and
# 4378 hand their bytes to, and more for the kernel's command line. The console goes to
# WORK/console-MODE.log.
boot() {
    local mode=$1 bytes=$2 append=${3:-} console=$work/console-$1.log status=0
    echo "Booting $kernel on QEMU's emulated PC ($mode); console in $console"
    timeout 600 qemu-system-x86_64 -accel tcg -machine pc -m 1024 -smp 1 \
        -nodefaults -no-reboot -display none -monitor none -serial stdio \
        -chardev file,id=lpt0,path="${bytes}378.bytes" \
        -device isa-parallel,chardev=lpt0,iobase=0x378,irq=7 \
        -chardev file,id=lpt1,path="${bytes}278.bytes" \
        -device isa-parallel,chardev=lpt1,iobase=0x278,irq=5 \
        -chardev file,id=lpt2,path="${bytes}4378.bytes" \
        -device isa-parallel,chardev=lpt2,iobase=0x4378,irq=3 \
        -kernel "$kernel" -initrd "$work/initramfs.cpio" \
        -append "console=ttyS0 panic=-1 quiet loglevel=3 rdinit=/init tarnwick_mode=$mode $append" \
        </dev/null >"$console" 2>&1 || status=$?
    tr -d '\r' <"$console" >"$console.txt" && mv "$console.txt" "$console"
    cat "$console"
    if ((status != 0)); then
        echo "emulated_pc.sh: QEMU ($mode) ended with status $status (124: it ran out of time)" >&2
        return 1
    fi
    grep -qx 'emulated_pc: done' "$console" || {
        echo "emulated_pc.sh: the guest ($mode) did not finish" >&2
        return 1
    }
}

if [[ $mode == benchmark ]]; then
    boot benchmark "$work/lpt"
else
    # The locked-down kernel boots beside the other, for the table's path that has ppdev only.
    boot lockdown "$work/lockdown-lpt" lockdown=integrity >"$work/boot-lockdown.out" 2>&1 &
    lockdown=$!
    booted=0
    boot check "$work/lpt" || booted=1
    wait "$lockdown" || booted=1
    cat "$work/boot-lockdown.out"
    ((booted == 0)) || exit 1
fi
console=$work/console-$mode.log
if [[ $mode == benchmark ]]; then
    grep '^PORTCOST ' "$console" >"$work/port_cost.dat" || true
    if grep -q '^PORTCOST FAILED' "$console" || (($(wc -l <"$work/port_cost.dat") != 6)); then
        echo "emulated_pc.sh: the benchmark did not report every path" >&2
        exit 1
    fi
    echo "Figures in $work/port_cost.dat"
    exit 0
fi

# Every path's table against root-direct's, and the bytes each strobed as QEMU wrote them.
tables=0
{
    cat "$console" "$work/console-lockdown.log"
    for file in lpt378 lpt278 lpt4378 lockdown-lpt378 lockdown-lpt278 lockdown-lpt4378; do
        echo "HANDED ${file#*lpt} $(od -An -v -tx1 "$work/$file.bytes" | tr -s ' \n' '  ' | tr a-f A-F)"
    done
} | awk -f "$here/compare_port_tables.awk" \
    -v tables="378:root-direct root-ppdev-devport root-devport lp-user root-lockdown simulated-pc;278:root-direct root-ppdev-devport root-devport lp-user root-lockdown;4378:root-direct root-ppdev-devport root-devport root-lockdown" \
    >"$work/port_tables.txt" || tables=$?
cat "$work/port_tables.txt"

# The print job went to QEMU's port at 378 in a frame of its own, among the tables' frames.
job=$work/print-job.expected
seq 1 60000 >"$job"
frame=$(LC_ALL=C grep -obaF "$(printf '\002print-job\037')" "$work/lpt378.bytes" | head -n 1 | cut -d: -f1)
if [[ -n $frame ]] &&
    tail -c +$((frame + 12)) "$work/lpt378.bytes" | head -c $(($(wc -c <"$job") + 1)) |
    cmp -s - <(cat "$job"; printf '\003'); then
    echo "CHECK print job completes byte for byte: ok" >>"$console"
else
    echo "CHECK print job completes byte for byte: FAILED: $work/lpt378.bytes holds no frame" \
        "print-job with the job's $(wc -c <"$job") bytes" | tee -a "$console"
fi

expected=()
for situation in root-direct root-ppdev-devport lp-user; do
    for name in "starts" "starts silently" "data register round trip" \
        "status register as /dev/port reads it" "control register round trip" \
        "only byte access" "another process claims after ShutdownWinIo" "stops and starts again"; do
        expected+=("CHECK $situation $name: ok")
    done
done
expected+=(
    "CHECK root-direct a thread started before InitializeWinIo reaches the ports: ok"
    "CHECK root-direct claim keeps other programs away: ok"
    "CHECK root-ppdev-devport the port is free between calls: ok"
    "CHECK lp-user the port is free between calls: ok"
    "CHECK lp-user-sharing another program gets the port between calls: ok"
    "CHECK lp-user-sharing a call while it holds the port fails with its name: ok"
    "CHECK lp-user-sharing calls work again once it lets go: ok"
    "CHECK lp-user-sharing a start killed while it waits leaves nothing waiting: ok"
    "CHECK lp-user-sharing a program that claims every 50 ms fails no start and no call: ok"
    "CHECK root-direct-sharing calls return while another program waits for the port: ok"
    "CHECK root-direct-sharing the waiting program gets the port when the library stops: ok"
    "CHECK root-port-without-io-address a port without an I/O address is reached through ppdev: ok"
    "CHECK print-job-pokes calls during the print job wait for its writes, and none fails: ok"
    "CHECK print job completes byte for byte: ok"
)
for situation in two-ports-lp-user two-ports-root; do
    for name in "the start" "the free one works" "the held one fails with its holder"; do
        expected+=("CHECK $situation two ports, one held: $name: ok")
    done
done
expected+=(
    "CHECK root-direct other ports and the status write reached: ok"
    "CHECK root-direct ports beside the registers reached: ok"
    "CHECK root-direct port above 3FF: ok"
    "CHECK root-direct direct path makes no system call: ok"
    "CHECK root-ppdev-devport other ports and the status write reached: ok"
    "CHECK root-ppdev-devport ports beside the registers reached: ok"
    "CHECK lp-user other ports and the status write refused: ok"
    "CHECK lp-user ports beside the registers refused: ok"
    "CHECK lp-user a port another program holds fails the start: ok"
    "CHECK lp-user says who holds the port and what to do: ok"
    "CHECK lp-user leaves nothing behind that claims the port later: ok"
    "CHECK lp-user starts once the holder has let go: ok"
    "CHECK nobody InitializeWinIo is false: ok"
    "CHECK nobody says which devices and what gives access: ok"
    "CHECK nobody refuses every port: ok"
    "CHECK tarnwick starts: ok"
    "CHECK tarnwick leaves the port free between commands: ok"
    "CHECK tarnwick a second copy starts beside it: ok"
    "CHECK tarnwick a copy started while another program holds the port says so: ok"
    "CHECK tarnwick starts without a complaint: ok"
    "CHECK tarnwick lets go of the port when it ends: ok"
    "CHECK tarnwick says why it has no access: ok"
    "CHECK port 278 holds 89 as root reads it afterwards: ok"
    "CHECK lockdown the kernel is locked down: ok"
    "CHECK root-lockdown refusals name the lockdown: ok"
)
# The window's rows in one run, and each alone.
rows=("startShowsBothRegisters()" "clicksWriteTheDataRegister(D0)"
    "clicksWriteTheDataRegister(D0 then D3)" "clicksWriteTheDataRegister(D0, D3 then D7)"
    "readShowsBothRegisters()")
for port in 378 278; do
    for slot in "initTestCase()" "${rows[@]}" "cleanupTestCase()"; do
        expected+=("port $port: PASS   : WindowOnEmulatedPc::$slot")
    done
    for slot in "${rows[@]}"; do
        expected+=("port $port alone: PASS   : WindowOnEmulatedPc::$slot")
    done
done

missing=0
for line in "${expected[@]}"; do
    grep -qxF "$line" "$console" "$work/console-lockdown.log" ||
        { echo "MISSING: $line"; missing=$((missing + 1)); }
done
if grep -E '^CHECK .*FAILED|^(port [0-9A-F]+( alone)?: )?FAIL!|^emulated_pc: FAILED' \
    "$console" "$work/console-lockdown.log"; then
    missing=$((missing + 1))
fi
((tables == 0)) || missing=$((missing + 1))
if ((missing)); then
    echo "emulated_pc.sh: $missing expected report(s) missing or failed" >&2
    exit 1
fi
echo "emulated_pc.sh: all ${#expected[@]} reports seen"
