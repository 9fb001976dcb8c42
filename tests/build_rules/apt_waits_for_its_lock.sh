#!/usr/bin/env bash
# The set-up's apt (apt_install.sh) against a package manager that holds the locks, as Debian's
# unattended upgrades do after a boot: it waits, says so, and goes on once the lock is free, or
# gives up after its bound, saying why. The real apt-get runs on a scratch copy of the machine's
# dpkg status and empty lists of its own (APT_CONFIG), so the machine's own locks are never held.
#   apt_waits_for_its_lock.sh SOURCE-DIR WORK-DIR
set -euo pipefail
source=$1
work=$2
if ((EUID != 0)); then
    echo "SKIP: the set-up runs apt as root"
    exit 77
fi
rm -rf "$work"
mkdir -p "$work"/{dpkg,lists/partial,cache/archives/partial,parts,preferences}
cp /var/lib/dpkg/status "$work/dpkg/status"
: >"$work/sources.list"
cat >"$work/apt.conf" <<EOF
Dir::State::status "$work/dpkg/status";
Dir::State::Lists "$work/lists";
Dir::Cache "$work/cache";
Dir::Etc::SourceList "$work/sources.list";
Dir::Etc::SourceParts "$work/parts";
Dir::Etc::PreferencesParts "$work/preferences";
APT::Sandbox::User "root";
EOF
export APT_CONFIG=$work/apt.conf

failed=0
check() {
    if eval "$2"; then
        echo "PASS: $1"
    else
        echo "FAIL: $1"
        echo "--- the set-up said:"
        cat "$work/said"
        failed=1
    fi
}

# Holds the lock on FILE (as apt does, with fcntl) until its standard input closes.
hold_lock() {
    coproc holder {
        python3 -c 'import fcntl, sys
f = open(sys.argv[1], "a")
fcntl.lockf(f, fcntl.LOCK_EX)
print("held", flush=True)
sys.stdin.read()' "$1"
    }
    local line
    read -r -t 20 line <&"${holder[0]}" && [[ $line == held ]]
}
release_lock() {
    eval "exec ${holder[1]}>&-"
    wait "$holder_PID" || true
}

# Starts the set-up's apt_get in the background; sets $setup.
start_setup() {
    (
        source "$source/apt_install.sh"
        apt_get "$@"
    ) >"$work/said" 2>&1 &
    setup=$!
}
# Waits up to 20 s for the set-up to say TEXT.
wait_for_saying() {
    local _
    for _ in $(seq 200); do
        grep -qF -- "$1" "$work/said" && return 0
        kill -0 "$setup" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
# Waits up to 60 s for the set-up to end; sets $status.
wait_for_end() {
    local _
    status=none
    for _ in $(seq 600); do
        if ! kill -0 "$setup" 2>/dev/null; then
            status=0
            wait "$setup" || status=$?
            return
        fi
        sleep 0.1
    done
    kill "$setup" 2>/dev/null || true
}

# dpkg's lock, which apt_get install takes first: held, then let go.
hold_lock "$work/dpkg/lock-frontend"
start_setup install -y bash
check "install says that it waits for the dpkg lock, and for how long" \
    'wait_for_saying "apt: waiting up to 600 s for another package manager: Could not get lock \
$work/dpkg/lock-frontend"'
release_lock
wait_for_end
check "install goes on once the dpkg lock is free" \
    '[[ $status == 0 ]] && grep -q "bash is already the newest version" "$work/said"'

# The lock of the package lists, which apt_get update needs and apt does not wait for.
hold_lock "$work/lists/lock"
start_setup update
check "update says that it waits for the lock of the lists" \
    'wait_for_saying "apt: waiting up to 600 s for another package manager to let go of its lock"'
release_lock
wait_for_end
check "update goes on once the lock of the lists is free" '[[ $status == 0 ]]'

# A lock that is never let go: the set-up gives up after its bound and says why.
hold_lock "$work/dpkg/lock-frontend"
TARNWICK_APT_WAIT=2 start_setup install -y bash
wait_for_end
check "install gives up after its bound, naming the lock" \
    '[[ $status != 0 && $status != none ]] &&
        grep -qF "Unable to acquire the dpkg frontend lock ($work/dpkg/lock-frontend)" \
            "$work/said" &&
        grep -q "apt: gave up after 2 s: another package manager still holds the lock" "$work/said"'
release_lock

exit "$failed"
