# shellcheck shell=bash
# An X server of a test's own, for the tests that run a real program on a display: sourced by
# the scripts (start_own_display), and run by tst_broken_installs through bash
# (own_display_server), so that the server's options stand here only.

# Becomes an Xvfb on the first free display, given OPTIONS besides its own, which writes the
# display's number on standard output once it listens. Without -noreset the server resets when
# its last client leaves, and a client that connects meanwhile cannot reach it.
#   own_display_server [OPTIONS...]
# shellcheck disable=SC2120 # tst_broken_installs gives it options
own_display_server() {
    exec Xvfb -displayfd 1 -nolisten tcp -noreset -screen 0 1024x768x24 "$@"
}

# Starts own_display_server in the background, sets xvfb to its process and exports DISPLAY;
# its log is WORK_DIR/xvfb.log. Fails, showing the log, after 30 s without a display.
#   start_own_display WORK_DIR
start_own_display() {
    local i
    # shellcheck disable=SC2119 # no options of its own
    own_display_server >"$1/display" 2>"$1/xvfb.log" &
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
