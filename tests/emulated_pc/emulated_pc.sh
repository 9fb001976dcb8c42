#!/usr/bin/env bash
# Boots Debian's kernel on QEMU's emulated PC (TCG: no KVM needed) with a file system made here
# from busybox, the guest programs and the hardware WinIo.dll, the shared libraries they need
# and the parallel port modules, and reads what the guest reports on its serial console.
#   emulated_pc.sh --guest DIR --kernel-cache DIR --work DIR [--qt-plugins DIR] check|benchmark
#   emulated_pc.sh --guest DIR --kernel-cache DIR --work DIR [--library FILE] [--seconds N]
#                  [--rows ROW,...] stress
# With --qemu-trace PATTERN (for investigations: parallel_ioport_*, say), QEMU logs those of its
# trace points to WORK/qemu-trace-BOOT.log, each boot's own.
# check: fails unless every expected check reports ok. benchmark: prints the port-access costs
# and keeps them in WORK/port_cost.dat, which port_cost.gnuplot draws. stress: runs the rows of
# the stress table (stress_table.cpp; all unless named) against the library FILE (the guest's
# WinIo.dll unless named), each for N seconds (30 unless given), booting the guest afresh after
# a row that leaves the kernel unfit; fails unless every row passes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

qt_plugins=/usr/lib/x86_64-linux-gnu/qt6/plugins
library=
seconds=30
rows=
qemu_trace=
while (($#)); do
    case "$1" in
    --guest) guest=$2; shift 2 ;;
    --kernel-cache) kernel_cache=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --qt-plugins) qt_plugins=$2; shift 2 ;;
    --library) library=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --rows) rows=$2; shift 2 ;;
    --qemu-trace) qemu_trace=$2; shift 2 ;;
    check | benchmark | stress) mode=$1; shift ;;
    *) echo "emulated_pc.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
: "${guest:?--guest}" "${kernel_cache:?--kernel-cache}" "${work:?--work}"
: "${mode:?check|benchmark|stress}"
library=${library:-$guest/WinIo.dll}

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
if [[ $mode == stress ]]; then
    # The table and the library under test only: a small file system boots sooner.
    [[ -f $library ]] || { echo "emulated_pc.sh: no library $library" >&2; exit 2; }
    copy_with_libraries "$guest/stress_table" /opt/tarnwick/stress_table
    copy_with_libraries "$library" /opt/tarnwick/under_test/WinIo.dll
else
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

# One boot of the guest: its mode (with -N for the Nth boot of one), the prefix of the files QEMU's parallel ports at 378, 278 and
# 4378 hand their bytes to, more for the kernel's command line, and how long it may run (600 s
# unless given). With silence_limit set, a guest whose console says nothing for that many seconds
# is ended too. The guest has cpus processors. The console goes to WORK/console-MODE.log.
silence_limit=0
cpus=1
boot() {
    local mode=$1 bytes=$2 append=${3:-} limit=${4:-600} console=$work/console-$1.log status=0
    local trace=()
    [[ -z $qemu_trace ]] || trace=(-trace "$qemu_trace,file=$work/qemu-trace-$mode.log")
    echo "Booting $kernel on QEMU's emulated PC ($mode); console in $console"
    rm -f "$work/silent-$mode"
    timeout "$limit" qemu-system-x86_64 "${trace[@]}" -accel tcg -machine pc -m 1024 -smp "$cpus" \
        -nodefaults -no-reboot -display none -monitor none -serial stdio \
        -chardev file,id=lpt0,path="${bytes}378.bytes" \
        -device isa-parallel,chardev=lpt0,iobase=0x378,irq=7 \
        -chardev file,id=lpt1,path="${bytes}278.bytes" \
        -device isa-parallel,chardev=lpt1,iobase=0x278,irq=5 \
        -chardev file,id=lpt2,path="${bytes}4378.bytes" \
        -device isa-parallel,chardev=lpt2,iobase=0x4378,irq=3 \
        -kernel "$kernel" -initrd "$work/initramfs.cpio" \
        -append "console=ttyS0 panic=-1 quiet loglevel=3 rdinit=/init tarnwick_mode=${mode%%-[0-9]*} $append" \
        </dev/null >"$console" 2>&1 &
    local qemu=$! size=-1 quiet=0
    while ((silence_limit > 0)) && kill -0 "$qemu" 2>/dev/null; do
        sleep 1
        if [[ $(stat -c %s "$console") != "$size" ]]; then
            size=$(stat -c %s "$console")
            quiet=0
        elif ((++quiet >= silence_limit)); then
            touch "$work/silent-$mode"
            kill "$qemu"
        fi
    done
    wait "$qemu" || status=$?
    tr -d '\r' <"$console" >"$console.txt" && mv "$console.txt" "$console"
    grep -vx 'emulated_pc: alive' "$console" || true
    if [[ -e $work/silent-$mode ]]; then
        echo "emulated_pc.sh: the guest ($mode) said nothing for $silence_limit seconds" >&2
        return 1
    fi
    if ((status != 0)); then
        echo "emulated_pc.sh: QEMU ($mode) ended with status $status (124: it ran out of time)" >&2
        return 1
    fi
    grep -qx 'emulated_pc: done' "$console" || {
        echo "emulated_pc.sh: the guest ($mode) did not finish" >&2
        return 1
    }
}

# Why a boot ended inside a row, without the row's verdict.
guest_stopped() {
    local name=$1 console=$work/console-$1.log why
    if [[ -e $work/silent-$name ]]; then
        why="the guest said nothing for $silence_limit s, not even its init's heartbeat"
    elif grep -q 'Kernel panic' "$console"; then
        why="the kernel panicked"
    elif grep -qx 'emulated_pc: done' "$console"; then
        why="the table was ended before its verdict, after its time"
    else
        why="the guest ran out of time"
    fi
    echo "$why during the row; the kernel said: $(grep -E \
        'Kernel panic|Oops|BUG|RIP:|blocked for more|forgot to release' "$console" | head -n 8 |
        tr '\n' '|')"
}

# A print job of a stress row against what QEMU's port at 378 handed on in the row's boot, in the
# frame that bears the row's name; the row's verdict says how they differ.
compare_job() {
    local row=$1 boot=$2 lines expected=$work/$1.expected bytes=$work/$2-lpt378.bytes
    local frame printed end problem=
    lines=$(sed -n "s/^STRESS-JOB $row //p" "$work/console-$boot.log" | head -n 1)
    seq 1 "${lines:-0}" >"$expected"
    frame=$(LC_ALL=C grep -obaF "$(printf '\002%s\037' "$row")" "$bytes" | head -n 1 | cut -d: -f1 || true)
    if [[ -z $frame ]]; then
        problem="QEMU's port handed on no frame $row"
    else
        # What the port handed on in the frame, up to its ETX.
        printed=$work/$row.printed
        tail -c +$((frame + ${#row} + 3)) "$bytes" >"$printed.rest"
        end=$(LC_ALL=C grep -obaF "$(printf '\003')" "$printed.rest" | head -n 1 | cut -d: -f1 || true)
        head -c "${end:-$(wc -c <"$printed.rest")}" "$printed.rest" >"$printed"
        rm -f "$printed.rest"
        if ! cmp -s "$expected" "$printed"; then
            problem="the job of ${lines:-0} lines did not come out of QEMU's port byte for byte: "
            problem+="$(wc -c <"$printed") bytes where it has $(wc -c <"$expected"), the first"
            problem+=" difference at byte $(cmp "$expected" "$printed" 2>&1 | grep -o 'byte [0-9]*' | head -n 1 | cut -c6-)"
            problem+=" (compare $expected with $printed)"
        fi
    fi
    awk -v row="$row" -v problem="$problem" '
        index($0, "STRESS " row ": ") != 1 { print; next }
        problem == "" { print $0 "; the job came out byte for byte"; next }
        index($0, "STRESS " row ": ok: ") == 1 {
            sub(/: ok: /, ": FAILED: " problem "; figures: ") }
        index($0, "STRESS " row ": FAILED: ") == 1 && index($0, problem) == 0 {
            sub(/: FAILED: /, ": FAILED: " problem "; ") }
        { print }' "$work/stress_verdicts.txt" >"$work/stress_verdicts.new" &&
        mv "$work/stress_verdicts.new" "$work/stress_verdicts.txt"
}

# The stress table: its rows in order, in one boot for as long as the kernel stays fit, and in a
# fresh boot for the rest after a row that leaves it unfit or a guest that stops answering. The
# print job's bytes are compared here, with what QEMU's port at 378 handed on in that boot.
stress_table() {
    local all=() remaining=() next=() boots=0 verdicts=$work/stress_verdicts.txt row line i
    local name console
    local -A job_boots=()
    mapfile -t all < <("$guest/stress_table" rows)
    if [[ -n $rows ]]; then
        IFS=, read -ra remaining <<<"$rows"
    else
        remaining=("${all[@]}")
    fi
    echo "Library under test: $library (sha256 $(sha256sum "$library" | cut -c1-16)), $seconds s a row"
    : >"$verdicts"
    silence_limit=60
    # Two processors, as most PCs with a parallel port have had for years: the kernel's races
    # between two users of a port only show where both run at once.
    cpus=2
    while ((${#remaining[@]})); do
        boots=$((boots + 1))
        name=stress-$boots
        console=$work/console-$name.log
        boot "$name" "$work/$name-lpt" \
            "tarnwick_rows=$(IFS=,; echo "${remaining[*]}") tarnwick_seconds=$seconds" \
            $((120 + ${#remaining[@]} * (seconds + 120))) || true
        next=()
        for i in "${!remaining[@]}"; do
            row=${remaining[i]}
            if line=$(grep -m 1 "^STRESS $row: " "$console"); then
                echo "$line" >>"$verdicts"
                ! grep -q "^STRESS-JOB $row " "$console" || job_boots[$row]=$name
            elif grep -qx "STRESS-ROW start $row" "$console"; then
                echo "STRESS $row: FAILED: $(guest_stopped "$name")" >>"$verdicts"
                next=("${remaining[@]:i+1}")
                break
            else
                next=("${remaining[@]:i}")
                break
            fi
        done
        if ((${#next[@]} == ${#remaining[@]})); then
            for row in "${remaining[@]}"; do
                echo "STRESS $row: FAILED: the guest never started it" >>"$verdicts"
            done
            break
        fi
        remaining=("${next[@]}")
    done

    for row in "${!job_boots[@]}"; do
        compare_job "$row" "${job_boots[$row]}"
    done
    echo "The stress table, $seconds s a row, in $boots boot(s), against $library:"
    cat "$verdicts"
    if grep -q '^STRESS [^:]*: FAILED' "$verdicts"; then
        echo "emulated_pc.sh: $(grep -c '^STRESS [^:]*: FAILED' "$verdicts") row(s) failed" >&2
        return 1
    fi
    echo "emulated_pc.sh: every row passed"
}

if [[ $mode == stress ]]; then
    stress_table
    exit
elif [[ $mode == benchmark ]]; then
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
