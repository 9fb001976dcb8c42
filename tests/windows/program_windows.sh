# Sourced by the Windows tests that watch the real tarnwick.exe's windows on their X server,
# once they have set work and bound and started the program so that it writes $work/status when
# it ends.
finished() { [[ -s $work/status ]]; }

# The id of a shown window titled exactly $1, or nothing.
shown_window() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true
}
# Waits, within the bound, for a shown window titled exactly $1 while the program runs, and
# prints its id; Wine's crash dialog ends the wait.
wait_for_window() {
    local window i
    for ((i = 0; i < bound * 10; i++)); do
        window=$(shown_window "$1")
        [[ -z $window ]] || { echo "$window" && return 0; }
        [[ -z $(shown_window 'Program Error') ]] || return 1
        finished && return 1
        sleep 0.1
    done
    return 1
}
