#!/bin/busybox sh
# The emulated PC's first process. It loads Debian's parallel port drivers, runs the checks (or
# the port-access benchmark) chosen by tarnwick_mode= on the kernel command line, and powers the
# machine off. Every line for the host starts with "emulated_pc:", "CHECK " or comes from QtTest.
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

# The program itself, beside the hardware library, as a member of lp: once started it holds
# the parallel port, and it lets go when it ends.
program_holds_the_port() {
    timeout -s KILL 120 ./drop_privileges 1000 1000,7 ./tarnwick 2>/tmp/tarnwick.err &
    program=$!
    held="it never claimed the port"
    for _ in $(seq 120); do
        ./port_checks claim-probe || { held=ok; break; }
        kill -0 "$program" 2>/dev/null || { held="it ended: $(cat /tmp/tarnwick.err)"; break; }
        sleep 0.5
    done
    check "holds the port while it runs" "$held"
    # A second copy meanwhile gives up on the held port, and says who holds it.
    timeout -s KILL 120 ./drop_privileges 1000 1000,7 ./tarnwick 2>/tmp/second.err &
    second=$!
    said="it said nothing"
    for _ in $(seq 120); do
        grep -q 'the port is held by another program' /tmp/second.err && { said=ok; break; }
        kill -0 "$second" 2>/dev/null || { said="it ended: $(cat /tmp/second.err)"; break; }
        sleep 0.5
    done
    check "a second copy says the port is held" "$said"
    kill "$second"
    wait "$second"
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

# The window, as a member of lp, on the port the driver was told of, whose data register holds
# 5A (a byte the window must show when it starts).
window_on_port() {
    printf '\132' | dd of=/dev/port bs=1 seek=$((0x$1)) count=1 conv=notrunc 2>/dev/null
    as_lp_user /bin/env WINDOW_DATA_PORT="$1" ./window_checks >/tmp/window.log 2>&1
    sed "s/^/port $1: /" /tmp/window.log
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
    program_holds_the_port
    program_says_why
    table_on_port 378
    # The port above 3FF, which no driver here knows: root's in/out, and /dev/port.
    run ./port_table root-direct 4378
    run ./port_table root-ppdev-devport 4378
    run ./port_table root-devport 4378
    # The machine's only parallel port at 278, as LPT2 or a card elsewhere would be.
    stop_parallel_port
    start_parallel_port 1 io=0x278
    window_on_port 278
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
