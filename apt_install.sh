# shellcheck shell=bash
# The one way to apt of the set-up and the tests, sourced by build.sh, windows/build_qt.sh,
# packaging/test_package.sh and tests/emulated_pc/fetch_kernel.sh:
#   apt_install PACKAGE...   installs those of the Debian packages that are not installed yet,
#                            never removing one to make room (--no-remove)
#   apt_get ARGUMENT...      apt-get, as root (through sudo unless we are root), unattended
# On a machine that has just booted, Debian's unattended upgrades hold apt's and dpkg's locks for
# minutes: every call waits for them, says so on standard error, and gives up after
# TARNWICK_APT_WAIT seconds (600), naming the lock. apt's progress goes to standard output, its
# errors and what is said here to standard error.

apt_say() { echo "apt: $*" >&2; }

# Passes apt's output through, less its "Waiting for cache lock" line of every second: the first
# is said once, with how long we wait. Errors and warnings go to standard error, and errors into
# the file $2 too.
apt_say_waits() {
    local line said=false
    while IFS= read -r line; do
        if [[ $line == "Waiting for cache lock: "* ]]; then
            $said || apt_say "waiting up to $1 s for another package manager: ${line#*: }"
            said=true
        elif [[ $line == [EW]": "* ]]; then
            [[ $line != "E: "* ]] || printf '%s\n' "$line" >>"$2"
            printf '%s\n' "$line" >&2
        else
            printf '%s\n' "$line"
        fi
    done
}

apt_get() {
    local wait=${TARNWICK_APT_WAIT:-600} sudo=() work status said=false
    ((EUID == 0)) || sudo=(sudo)
    local deadline=$((SECONDS + wait))
    work=$(mktemp -d)
    while :; do
        : >"$work/errors"
        # dpkg's lock apt waits for itself; those of its lists and downloads it does not.
        {
            status=0
            "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q \
                -o "DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 0))" "$@" \
                2>&1 || status=$?
            echo "$status" >"$work/status"
        } | apt_say_waits "$wait" "$work/errors"
        status=$(<"$work/status")
        if ((status == 0 || SECONDS >= deadline)) ||
            ! grep -q '^E: Could not get lock' "$work/errors"; then
            break
        fi
        $said || apt_say "waiting up to $wait s for another package manager to let go of its lock"
        said=true
        sleep 5
    done
    if ((status == 0)); then
        :
    elif grep -q 'Could not get lock\|Unable to acquire the dpkg' "$work/errors"; then
        apt_say "gave up after $wait s: another package manager still holds the lock named above;" \
            "run this again once it has finished"
    elif grep -q 'remove is disabled' "$work/errors"; then
        apt_say "that would remove other packages, which the set-up never does:" \
            "install them yourself"
    fi
    rm -rf "$work"
    return "$status"
}

apt_install() {
    local package missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    apt_say "installing ${missing[*]}"
    apt_get update
    apt_get install -y --no-install-recommends --no-remove "${missing[@]}"
}
