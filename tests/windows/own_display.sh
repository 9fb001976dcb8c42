# shellcheck shell=bash
# Sourced by the Windows tests that drive a program under Wine as a user would.

# An X server of the test's own, on the first free display, which tells the display's number
# once it listens; sets xvfb to its process and exports DISPLAY. Fails after 30 s without one.
#   start_own_display WORK_DIR
start_own_display() {
    local i
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 3>"$1/display" \
        >"$1/xvfb.log" 2>&1 &
    # shellcheck disable=SC2034 # the caller ends it
    xvfb=$!
    for ((i = 0; i < 300; i++)); do
        [[ -s $1/display ]] && break
        sleep 0.1
    done
    [[ -s $1/display ]] || { cat "$1/xvfb.log" >&2 && return 1; }
    DISPLAY=:$(head -n 1 "$1/display")
    export DISPLAY
}

# A Unix path as a Windows program sees it, through Wine's drive Z:, which is the Unix root.
windows_path() {
    local path
    path=$(realpath -m "$1")
    printf 'Z:%s' "${path//\//\\}"
}
