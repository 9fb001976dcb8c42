#!/usr/bin/env bash
# Counts the system calls of each command on the real window, with strace, and checks that
# ReadPorts makes exactly two port accesses and WriteDataPort one, and nothing else on their
# paths touches the kernel.
#   count_syscalls.sh DRIVER [DEVICE_ROOT]
# DRIVER is syscalls_per_command, beside the hardware library built for the sandbox; DEVICE_ROOT
# is the folder that library takes for / (its /dev/port is made a plain file if missing).
# A system call belongs to a command when its stack (strace -k) runs through the command's
# slot; the rest of the click (the toolkit delivering it) is shown beside it. Exits 1 when a
# count is not as expected.
set -euo pipefail

driver=$1
device_root=${2:-}
if [[ -n "$device_root" && ! -e "$device_root/dev/port" ]]; then
    mkdir -p "$device_root/dev"
    truncate -s 65536 "$device_root/dev/port" # the byte at offset n stands for port n
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/strace.log
chmod 700 "$work"
XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work} strace -k -qq -s 64 -o "$log" "$driver"
if ! grep -q '^ > ' "$log"; then
    echo "count_syscalls.sh: strace gave no stack traces (-k); cannot tell which code made a call" >&2
    exit 1
fi

awk '
function finish(   slot, kind) {
    if (call == "" || command == "" || call ~ /tarnwick-mark/) {
        call = ""; return
    }
    name = call; sub(/\(.*/, "", name)
    slot = "FrmTarnwick::" command "\\("
    if (stack ~ slot) {
        inside++
        kind = name
        # A port access is a call the port library makes for GetPortVal or SetPortVal.
        if (stack ~ /WinIo\.dll\((GetPortVal|SetPortVal)\+/) {
            ports++
            offset = call; sub(/\)[^)]*$/, "", offset); sub(/.*, /, "", offset)
            kind = sprintf("%s %X", name, offset + 0)
        }
        insideCalls = insideCalls (insideCalls == "" ? "" : ", ") kind
    } else {
        outside++
        outsideCalls = outsideCalls (outsideCalls == "" ? "" : ", ") name
    }
    call = ""
}
/^ > / { stack = stack $0; next }
{
    finish()
    line = $0; sub(/^[0-9]+ +/, "", line)
    if (line ~ /^write\(-1, "tarnwick-mark begin /) {
        command = line; sub(/.*begin /, "", command); sub(/".*/, "", command)
        inside = outside = ports = 0; insideCalls = outsideCalls = ""
    } else if (line ~ /^write\(-1, "tarnwick-mark end /) {
        clicks[command]++
        key = command SUBSEP inside SUBSEP ports SUBSEP insideCalls SUBSEP outside SUBSEP outsideCalls
        seen[key]++
        if (!(command in first)) { first[command] = key; order[++commands] = command }
        command = ""
    }
    call = line; stack = ""
}
END {
    finish()
    expected["ReadPorts"] = 2; expected["WriteDataPort"] = 1
    printf "%-14s %7s %-32s %9s   %s\n", "command", "clicks", "system calls in the command",
        "expected", "rest of the click (the toolkit)"
    failed = 0
    if (commands == 0) { print "no marked command in the trace"; failed = 1 }
    for (i = 1; i <= commands; i++) {
        c = order[i]
        for (key in seen) {
            split(key, f, SUBSEP)
            if (f[1] != c) continue
            verdict = (f[2] == expected[c] && f[3] == expected[c]) ? "" : "   <- not as expected"
            if (verdict != "") failed = 1
            printf "%-14s %7d %-32s %9d   %d (%s)%s\n", c, seen[key], f[2] " (" f[4] ")",
                expected[c], f[5], f[6], verdict
        }
    }
    for (c in expected)
        if (!(c in clicks)) { printf "%s never ran\n", c; failed = 1 }
    exit failed
}' "$log"
