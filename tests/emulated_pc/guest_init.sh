#!/bin/busybox sh
# The emulated PC's first process. It loads Debian's parallel port drivers, runs the checks (the
# stress table's rows, or the port-access benchmark) chosen by tarnwick_mode= on the kernel
# command line, and powers the machine off. Every line for the host starts with "emulated_pc:",
# "CHECK ", "STRESS" or comes from QtTest.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp

say() { echo "emulated_pc: $*"; }
finish() {
    say "done"
    sync
    poweroff -f
}

insmod /lib/modules/parport.ko || say "FAILED: insmod parport"
# QEMU's PC has parallel ports at 378, 278 and 4378 (as a card's port above 3FF would be).
#   start_parallel_port COUNT [io=ADDRESS]
# tells the driver of the one at ADDRESS, as if it were the machine's only port, or lets it find
# them itself (a kernel in lockdown refuses io=), and waits for COUNT devices. They are set up as
# udev does on Debian: the lp group may use them.
start_parallel_port() {
    last=$(($1 - 1))
    shift
    insmod /lib/modules/parport_pc.ko "$@" || say "FAILED: insmod parport_pc $*"
    insmod /lib/modules/ppdev.ko || say "FAILED: insmod ppdev"
    for _ in $(seq 50); do
        [ -c /dev/parport$last ] && break
        sleep 0.1
    done
    if [ ! -c /dev/parport$last ]; then
        say "FAILED: no /dev/parport$last"
        dmesg | tail -20
        finish
    fi
    for device in /dev/parport*; do
        number=${device#/dev/parport}
        say "parallel port parport$number at $(cat /proc/sys/dev/parport/parport$number/base-addr)"
        chgrp 7 "$device"
        chmod 660 "$device"
    done
}
stop_parallel_port() {
    rmmod ppdev || say "FAILED: rmmod ppdev"
    rmmod parport_pc || say "FAILED: rmmod parport_pc"
}
if [ "${tarnwick_mode:-}" = lockdown ]; then
    start_parallel_port 3
else
    start_parallel_port 1 io=0x378
fi

mkdir -p /tmp/home /tmp/runtime
chmod 1777 /tmp/home
chown 1000:1000 /tmp/runtime
chmod 700 /tmp/runtime
export HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/runtime QT_QPA_PLATFORM=offscreen

# Each program gets /dev/port on descriptor 3, opened here by root, to check what it sees.
run() {
    timeout -s KILL 300 "$@" 3</dev/port
    say "exit $? from $*"
}
as_lp_user() { run ./drop_privileges 1000 1000,7 "$@"; }
as_nobody() { run ./drop_privileges 1001 1001 "$@"; }
check() {
    if [ "$2" = ok ]; then
        echo "CHECK tarnwick $1: ok"
    else
        echo "CHECK tarnwick $1: FAILED: $2"
    fi
}

# Whether process $1 has the parallel port's device open: the library keeps it open while it
# is started.
has_port_open() {
    for fd in /proc/"$1"/fd/*; do
        [ "$(readlink "$fd")" = /dev/parport0 ] && return 0
    done
    return 1
}

# Waits until process $1 has started the library; says why not otherwise.
wait_for_start() {
    for _ in $(seq 240); do
        has_port_open "$1" && return 0
        kill -0 "$1" 2>/dev/null || { echo "it ended: $(cat "$2")"; return 1; }
        sleep 0.5
    done
    echo "it never opened the port"
    return 1
}

# The program itself, beside the hardware library, as a member of lp: while it runs it claims
# the parallel port for each command only, so that other programs, a second copy among them,
# have it in between; started while another program holds the port, it says who does.
program_shares_the_port() {
    timeout -s KILL 120 ./drop_privileges 1000 1000,7 ./tarnwick 2>/tmp/tarnwick.err &
    program=$!
    started=$(wait_for_start "$program" /tmp/tarnwick.err) && started=ok
    check "starts" "$started"
    if ./port_checks claim-probe; then
        check "leaves the port free between commands" ok
    else
        check "leaves the port free between commands" "another program could not claim it"
    fi
    timeout -s KILL 120 ./drop_privileges 1000 1000,7 ./tarnwick 2>/tmp/second.err &
    second=$!
    started=$(wait_for_start "$second" /tmp/second.err) && started=ok
    check "a second copy starts beside it" "$started"
    kill "$second"
    wait "$second"
    # A copy started while another program holds the port waits for it a while, then says who.
    ./port_checks hold 60 >/tmp/holder.out &
    holder=$!
    for _ in $(seq 120); do
        grep -q holding /tmp/holder.out && break
        sleep 0.5
    done
    timeout -s KILL 120 ./drop_privileges 1000 1000,7 ./tarnwick 2>/tmp/third.err &
    third=$!
    said="it said nothing"
    for _ in $(seq 120); do
        grep -q 'the port is held by another program' /tmp/third.err && { said=ok; break; }
        kill -0 "$third" 2>/dev/null || { said="it ended: $(cat /tmp/third.err)"; break; }
        sleep 0.5
    done
    check "a copy started while another program holds the port says so" "$said"
    kill "$third" "$holder"
    wait "$third" "$holder"
    if grep -E 'WinIo.dll|tarnwick:' /tmp/tarnwick.err >/tmp/tarnwick.problems; then
        check "starts without a complaint" "it printed: $(cat /tmp/tarnwick.problems)"
    else
        check "starts without a complaint" ok
    fi
    kill "$program"
    wait "$program"
    if ./port_checks claim-probe; then
        check "lets go of the port when it ends" ok
    else
        check "lets go of the port when it ends" "the port is still claimed"
    fi
}

# With no access, the program says on standard error, from its library, what it tried and what
# would give access (the message box it shows then waits for a user).
program_says_why() {
    timeout -s KILL 120 ./drop_privileges 1001 1001 ./tarnwick 2>/tmp/nobody.err &
    program=$!
    said="it said nothing"
    for _ in $(seq 120); do
        grep -q 'tarnwick: /dev/port: ' /tmp/nobody.err && { said=ok; break; }
        sleep 0.5
    done
    grep -q 'tarnwick: /dev/parport0: Permission denied (members of the lp group' /tmp/nobody.err ||
        said="no line for /dev/parport0: $(cat /tmp/nobody.err)"
    check "says why it has no access" "$said"
    kill "$program"
    wait "$program"
}

# The table of port operations on the port at $1, on every path this boot has (port_table.cpp);
# the host compares them.
table_on_port() {
    run ./port_table root-direct "$1"
    run ./port_table root-ppdev-devport "$1"
    run ./port_table root-devport "$1"
    as_lp_user ./port_table lp-user "$1"
    [ "$1" = 378 ] && run ./port_table simulated-pc "$1" simulated_pc.so
}

# The window's checks on the port at $1, as a member of lp, given ARGUMENTS; /dev/port on
# descriptor 3 for writing too, so that each row puts the byte it starts from in the register.
#   window_checks PORT [ARGUMENTS...]
window_checks() {
    window_port=$1
    shift
    timeout -s KILL 300 ./drop_privileges 1000 1000,7 /bin/env WINDOW_DATA_PORT="$window_port" \
        ./window_checks "$@" 3<>/dev/port
}

# The window on the port the driver was told of: every row in one run, then each row alone, as
# the program started afresh for it ("port PORT alone: " before the lines of those).
window_on_port() {
    window_checks "$1" >/tmp/window.log 2>&1
    say "exit $? from window_checks on port $1"
    sed "s/^/port $1: /" /tmp/window.log
    # Lines of "CLASS FUNCTION [TAG]"; a run of one row names it FUNCTION:TAG.
    window_checks "$1" -datatags >/tmp/window.rows 2>/dev/null
    [ -s /tmp/window.rows ] || say "FAILED: window_checks listed no rows"
    while read -r _ function tag; do
        window_checks "$1" "$function${tag:+:$tag}" >/tmp/window.log 2>&1
        say "exit $? from window_checks $function${tag:+:$tag} on port $1"
        sed "s/^/port $1 alone: /" /tmp/window.log
    done </tmp/window.rows
}

# The kernel's list faked for the library, as if parport0 had no I/O address (a USB adapter's
# base is 0): a file laid over its base-addr.
port_without_io_address() {
    printf '0\t0\n' >/tmp/base-addr
    if mount --bind /tmp/base-addr /proc/sys/dev/parport/parport0/base-addr; then
        run ./port_checks root-port-without-io-address
        umount /proc/sys/dev/parport/parport0/base-addr
    else
        echo "CHECK root-port-without-io-address a port without an I/O address is reached" \
            "through ppdev: FAILED: cannot lay a file over base-addr"
    fi
}

# A print job through the kernel's printer driver, one open of /dev/lp0 and a write of 4 KiB
# after another (lp keeps the port across them), while a member of lp pokes the port. QEMU hands
# the port's bytes to a file on the host, which compares them with the job: the numbers 1 to
# 60000 (three seconds of printing or more, longer than a call would wait for a holder), a
# line each, in a frame of its own.
print_job_beside_pokes() {
    insmod /lib/modules/lp.ko || say "FAILED: insmod lp"
    for _ in $(seq 50); do
        [ -c /dev/lp0 ] && break
        sleep 0.1
    done
    seq 1 60000 >/tmp/job
    rm -f /tmp/job.printed
    # Framed as the port tables frame their strobes: STX, a name, US, the bytes, ETX.
    printf '\002print-job\037' >/dev/lp0
    as_lp_user ./port_checks print-job-pokes /tmp/job.printed &
    pokes=$!
    size=$(wc -c </tmp/job)
    started=$(cut -d' ' -f1 /proc/uptime)
    dd if=/tmp/job of=/dev/lp0 bs=4096 2>/dev/null || say "FAILED: dd to /dev/lp0"
    ended=$(cut -d' ' -f1 /proc/uptime)
    printf '\003' >/dev/lp0
    say "print job of $size bytes sent in $(echo "$started $ended" | awk '{ printf "%.2f", $2 - $1 }') s"
    touch /tmp/job.printed
    wait "$pokes"
    rmmod lp || say "FAILED: rmmod lp"
}

# One row of the stress table (stress_table.cpp), with the drivers and ports the row needs, for
# tarnwick_seconds seconds, against the library under test. Returns the table's status: 3 when
# the row left the kernel unfit for another.
stress_row() {
    echo "STRESS-ROW start $1"
    case "$1" in
    print-job*)
        insmod /lib/modules/lp.ko || say "FAILED: insmod lp"
        for _ in $(seq 50); do
            [ -c /dev/lp0 ] && break
            sleep 0.1
        done
        ;;
    base-0-beside-378-root)
        # Two ports, and the second's base address read as 0, as a USB adapter's is.
        stop_parallel_port
        start_parallel_port 2 io=0x378,0x278
        printf '0\t0\n' >/tmp/base-addr
        mount --bind /tmp/base-addr /proc/sys/dev/parport/parport1/base-addr ||
            say "FAILED: cannot lay a file over parport1's base-addr"
        ;;
    esac
    timeout -s KILL $((tarnwick_seconds + 90)) ./stress_table "$1" /opt/tarnwick/under_test/WinIo.dll \
        "$tarnwick_seconds" 3</dev/port
    status=$?
    # A driver that cannot be unloaded is still held by a process that no signal ends.
    case "$1" in
    print-job*)
        rmmod lp || status=3
        ;;
    base-0-beside-378-root)
        umount /proc/sys/dev/parport/parport1/base-addr
        rmmod ppdev && rmmod parport_pc || status=3
        [ "$status" = 3 ] || start_parallel_port 1 io=0x378
        ;;
    esac
    return "$status"
}

cd /opt/tarnwick || finish
# The kernel hands tarnwick_mode=... on its command line to this process as a variable.
case "${tarnwick_mode:-}" in
check)
    run ./port_checks root-direct
    run ./port_checks root-ppdev-devport
    as_lp_user ./port_checks lp-user
    as_nobody ./port_checks nobody
    window_on_port 378
    program_shares_the_port
    program_says_why
    as_lp_user ./port_checks lp-user-sharing
    run ./port_checks root-direct-sharing
    port_without_io_address
    print_job_beside_pokes
    table_on_port 378
    # The port above 3FF, which no driver here knows: root's in/out, and /dev/port.
    run ./port_table root-direct 4378
    run ./port_table root-ppdev-devport 4378
    run ./port_table root-devport 4378
    # Both of QEMU's parallel ports below 400, 378 as parport0 and 278 as parport1.
    stop_parallel_port
    start_parallel_port 2 io=0x378,0x278
    as_lp_user ./port_checks two-ports-lp-user
    run ./port_checks two-ports-root
    # The machine's only parallel port at 278, as LPT2 or a card elsewhere would be.
    stop_parallel_port
    start_parallel_port 1 io=0x278
    window_on_port 278
    # What the window wrote stays in the register once the program has ended.
    window_checks 278 "clicksWriteTheDataRegister:D0, D3 then D7" >/dev/null 2>&1
    byte=$(dd if=/dev/port bs=1 skip=$((0x278)) count=1 2>/dev/null | od -An -tx1 | tr -d ' ')
    if [ "$byte" = 89 ]; then
        echo "CHECK port 278 holds 89 as root reads it afterwards: ok"
    else
        echo "CHECK port 278 holds 89 as root reads it afterwards: FAILED: it holds $byte"
    fi
    table_on_port 278
    ;;
lockdown)
    # The ports the driver found; /dev/port and the I/O privilege are refused even to root,
    # so nothing here may open /dev/port.
    mount -t securityfs securityfs /sys/kernel/security
    if grep -q '\[integrity\]' /sys/kernel/security/lockdown; then
        echo "CHECK lockdown the kernel is locked down: ok"
    else
        echo "CHECK lockdown the kernel is locked down: FAILED: $(cat /sys/kernel/security/lockdown)"
    fi
    for port in 378 278 4378; do
        timeout -s KILL 300 ./port_table root-lockdown $port
        say "exit $? from port_table root-lockdown $port"
    done
    timeout -s KILL 300 ./port_checks root-lockdown
    say "exit $? from port_checks root-lockdown"
    ;;
stress)
    # The kernel reports a task stuck in D after 5 s, with its stack.
    echo 5 >/proc/sys/kernel/hung_task_timeout_secs
    # The host ends a guest that has gone silent: this says the guest's own processes still run.
    (while sleep 10; do say "alive"; done) &
    for row in $(echo "${tarnwick_rows:-}" | tr , ' '); do
        stress_row "$row"
        status=$?
        if [ "$status" != 0 ] && [ "$status" != 1 ]; then
            say "unfit after $row (status $status)"
            break
        fi
    done
    ;;
benchmark)
    run ./port_benchmark direct
    as_lp_user ./port_benchmark ppdev
    run ./port_benchmark devport
    ;;
*)
    say "FAILED: unknown tarnwick_mode '$tarnwick_mode'"
    ;;
esac
finish
