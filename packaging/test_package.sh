#!/usr/bin/env bash
# The Debian package as a user meets it: built with cpack from BUILD-DIR, checked by lintian,
# installed with apt, both installed commands started on a virtual X server, and purged again,
# leaving no file behind. Needs root (apt) and no display. Usage: test_package.sh BUILD-DIR
#
# Both commands run as the unprivileged user nobody: the hardware library then cannot reach a
# single real port of this machine, and tarnwick-demo shows that a normal user can run it.
set -euo pipefail

if (($# != 1)); then
    echo "usage: packaging/test_package.sh BUILD-DIR" >&2
    exit 2
fi
build=$(realpath "$1")
close_window=$build/tests/broken_installs/close_window
if ((EUID != 0)); then
    echo "test_package.sh: apt-get install needs root" >&2
    exit 1
fi
for tool in cpack lintian desktop-file-validate appstreamcli Xvfb xdotool xprop weston setpriv \
    "$close_window"; do
    if ! command -v "$tool" >/dev/null; then
        echo "test_package.sh: $tool is missing (./build.sh installs what the tests need)" >&2
        exit 1
    fi
done
if [[ $(dpkg-query -W -f='${Status}' tarnwick 2>/dev/null || true) == *"ok installed"* ]]; then
    echo "test_package.sh: tarnwick is installed on this machine; the test would purge it." >&2
    echo "Purge it first (apt-get purge tarnwick) to run this test." >&2
    exit 1
fi

# shellcheck source-path=SCRIPTDIR source=../apt_install.sh
source "$(dirname "$0")/../apt_install.sh"

work=$(mktemp -d)
# nobody's own runtime folder, inside ours.
chmod 711 "$work"
install -d -o nobody -g nogroup -m 700 "$work/runtime"
xvfb=""
compositor=""
program=""
installed_by_us=false
# Ends the program if it is still running, quietly.
stop_program() {
    if [[ -n $program ]]; then
        kill -KILL "$program" 2>/dev/null || true
        wait "$program" 2>/dev/null || true
        program=""
    fi
}
cleanup() {
    stop_program
    if [[ -n $xvfb ]]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    if [[ -n $compositor ]]; then
        kill "$compositor" 2>/dev/null || true
        wait "$compositor" 2>/dev/null || true
    fi
    if $installed_by_us; then
        apt_get purge -y tarnwick >/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

passed=0
failed=0
pass() {
    echo "PASS: $1"
    passed=$((passed + 1))
}
fail() {
    echo "FAIL: $1"
    failed=$((failed + 1))
}
finish() {
    echo "package: $passed passed, $failed failed"
    exit $((failed == 0 ? 0 : 1))
}

echo "== Building the package"
rm -f "$build"/tarnwick_*.deb
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"
    fail "cpack -G DEB builds the package"
    finish
}
debs=("$build"/tarnwick_*_amd64.deb)
deb=${debs[0]}
pass "cpack -G DEB builds $(basename "$deb")"

# apt show's text is description.txt as written: cpack escapes some characters for XML
# (an apostrophe comes out as &apos;), so the text must keep clear of them.
dpkg-deb -f "$deb" Description | tail -n +2 >"$work/description"
if sed -e 's/^$/./' -e 's/^/ /' "$(dirname "$0")/description.txt" | cmp -s - "$work/description"; then
    pass "the package's description is description.txt as written"
else
    fail "the package's description is description.txt as written: $(cat "$work/description")"
fi

echo "== lintian"
if lintian --fail-on error --display-info "$deb"; then
    pass "lintian reports no error"
else
    fail "lintian reports no error"
fi

# What the package puts on disk, and which of those paths (shared folders) were there before.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^$' |
    sort >"$work/contents"
while read -r path; do
    if [[ -e $path || -L $path ]]; then echo "$path"; fi
done <"$work/contents" >"$work/there_before"

# Listed to files first: grep -q ending a pipe early would fail it under pipefail.
dpkg-deb --fsys-tarfile "$deb" | tar -tv >"$work/modes"
dpkg-deb --ctrl-tarfile "$deb" | tar -t >"$work/control"
if grep -q '^[^ ]*[sS]' "$work/modes"; then
    fail "no file is setuid or setgid"
else
    pass "no file is setuid or setgid"
fi
# File capabilities could only be set by a maintainer script; the package has none.
if grep -Eq 'preinst|postinst|prerm|postrm' "$work/control"; then
    fail "the package runs no maintainer script"
else
    pass "the package runs no maintainer script"
fi

echo "== Installing with apt"
installed_by_us=true
# apt's progress into a log, shown if it fails; its errors, and any wait for its lock, as they come.
if ! apt_get install -y "$deb" >"$work/apt.log"; then
    cat "$work/apt.log"
    fail "apt-get install installs the package"
    finish
fi
pass "apt-get install installs the package"
dpkg -L tarnwick | sort >"$work/owned"
if diff -u "$work/contents" "$work/owned"; then
    pass "dpkg owns every path the package carries"
else
    fail "dpkg owns every path the package carries"
fi

if desktop-file-validate /usr/share/applications/org.example.tarnwick.desktop \
    /usr/share/applications/org.example.tarnwick.demo.desktop; then
    pass "desktop-file-validate passes both desktop entries"
else
    fail "desktop-file-validate passes both desktop entries"
fi
# --no-net: the screenshot's address is not fetched (there may be no network).
metainfo=/usr/share/metainfo/org.example.tarnwick.metainfo.xml
if appstreamcli validate --no-net --explain "$metainfo"; then
    pass "appstreamcli validates the metainfo"
else
    fail "appstreamcli validates the metainfo"
fi
launchables=$(grep -o '<launchable type="desktop-id">[^<]*' "$metainfo" | sed 's/.*>//')
entries=$(cd /usr/share/applications && ls org.example.tarnwick*.desktop)
if [[ $(sort <<<"$launchables") == "$(sort <<<"$entries")" ]]; then
    pass "the metainfo launches the installed desktop entries"
else
    fail "the metainfo launches the installed desktop entries ($launchables | $entries)"
fi
icons_ok=true
for size in 16 22 24 32 48 64 128 256; do
    icon=/usr/share/icons/hicolor/${size}x${size}/apps/tarnwick.png
    kind=$(file "$icon")
    if [[ $kind != *"PNG image data, $size x $size,"* ]]; then
        echo "not a ${size}x${size} PNG: $kind"
        icons_ok=false
    fi
done
if $icons_ok; then
    pass "the icon is there at every size"
else
    fail "the icon is there at every size"
fi
if [[ $(readlink -f /usr/bin/tarnwick) == /usr/libexec/tarnwick/hardware/tarnwick &&
    $(readlink -f /usr/bin/tarnwick-demo) == /usr/libexec/tarnwick/demo/tarnwick ]]; then
    pass "bin/tarnwick and bin/tarnwick-demo lead to the two private copies"
else
    fail "bin/tarnwick and bin/tarnwick-demo lead to the two private copies"
fi

echo "== Starting the installed commands on a virtual X server"
# shellcheck source-path=SCRIPTDIR source=../tests/own_display.sh
source "$(dirname "$0")/../tests/own_display.sh"
if ! start_own_display "$work"; then
    fail "Xvfb starts"
    finish
fi

# Starts an installed command as nobody, with no capability and nothing of root's environment;
# sets $program to its process id.
start_as_nobody() {
    setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all --bounding-set=-all \
        --no-new-privs env -i PATH=/usr/bin:/bin HOME=/nonexistent \
        XDG_RUNTIME_DIR="$work/runtime" DISPLAY="$DISPLAY" "$@" >"$work/program.log" 2>&1 &
    program=$!
}
# Waits up to 20 s for a visible window with exactly this title; prints its id.
find_window() {
    local ids
    ids=$(timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null) || true
    head -n 1 <<<"$ids"
}
# Waits up to 10 s for the program to end; sets $status to its exit status (none: still running).
wait_for_end() {
    status=none
    for _ in $(seq 100); do
        if ! kill -0 "$program" 2>/dev/null; then
            status=0
            wait "$program" || status=$?
            program=""
            return
        fi
        sleep 0.1
    done
}
# The class of a window's WM_CLASS, which desktops match with an entry's StartupWMClass.
window_class() {
    xprop -id "$1" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p'
}
# A key of an installed desktop entry.
entry_key() {
    sed -n "s/^$2=//p" "/usr/share/applications/$1"
}
# Which port libraries the running program has mapped.
mapped_libraries() {
    { grep -o '/[^ ]*/WinIo\.dll$' "/proc/$program/maps" || true; } | sort -u | tr '\n' ' '
}

# tarnwick-demo: the window only opens once InitializeWinIo and both reads have succeeded, so
# a window titled Ossary, with the simulated PC mapped, has read the simulated PC.
start_as_nobody tarnwick-demo
window=$(find_window Ossary)
if [[ -n $window ]]; then
    pass "tarnwick-demo opens its window"
    class=$(window_class "$window")
    if [[ -n $class && $class == "$(entry_key org.example.tarnwick.demo.desktop StartupWMClass)" ]]
    then
        pass "tarnwick-demo's window is its desktop entry's StartupWMClass"
    else
        fail "tarnwick-demo's window is its desktop entry's StartupWMClass (WM_CLASS: $class)"
    fi
    libraries=$(mapped_libraries)
    if [[ $libraries == "/usr/libexec/tarnwick/demo/WinIo.dll " ]]; then
        pass "tarnwick-demo reads the simulated PC beside its real executable"
    else
        fail "tarnwick-demo reads the simulated PC beside its real executable (mapped: $libraries)"
    fi
    "$close_window" "$window"
    wait_for_end
    if [[ $status == 0 ]]; then
        pass "tarnwick-demo ends with status 0 when its window is closed"
    else
        fail "tarnwick-demo ends with status 0 when its window is closed (status: $status)"
    fi
else
    cat "$work/program.log"
    fail "tarnwick-demo opens its window"
fi
stop_program

# tarnwick: as nobody, the hardware library loads but reaches no port, so InitializeWinIo fails
# and the program says so in its message box titled Tarnwick; Return presses its OK button.
start_as_nobody tarnwick
box=$(find_window Tarnwick)
if [[ -n $box ]]; then
    class=$(window_class "$box")
    if [[ -n $class && $class == "$(entry_key org.example.tarnwick.desktop StartupWMClass)" ]]; then
        pass "tarnwick's window is its desktop entry's StartupWMClass"
    else
        fail "tarnwick's window is its desktop entry's StartupWMClass (WM_CLASS: $class)"
    fi
    libraries=$(mapped_libraries)
    if [[ $libraries == "/usr/libexec/tarnwick/hardware/WinIo.dll " ]] &&
        ! grep -q "cannot load the port library\|has no function" "$work/program.log"; then
        pass "tarnwick loads the hardware library beside its real executable"
    else
        cat "$work/program.log"
        fail "tarnwick loads the hardware library beside its real executable (mapped: $libraries)"
    fi
    timeout 10 xdotool windowfocus --sync "$box" key Return || true
    wait_for_end
    # The hardware library names each device it tried on standard error.
    if [[ $status == 1 ]] && grep -q "/dev/port" "$work/program.log" &&
        ! grep -q "cannot load the port library" "$work/program.log"; then
        pass "tarnwick reports that InitializeWinIo failed and ends with status 1"
    else
        cat "$work/program.log"
        fail "tarnwick reports that InitializeWinIo failed and ends with status 1 (status: $status)"
    fi
else
    cat "$work/program.log"
    fail "tarnwick shows its message box"
fi
stop_program

echo "== Starting tarnwick-demo on Wayland"
# Weston without a screen; its socket in nobody's runtime folder. On Wayland the desktop ties a
# window to the entry its app_id names, which the program's own protocol log shows.
setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all --bounding-set=-all \
    --no-new-privs env -i PATH=/usr/bin:/bin HOME=/nonexistent XDG_RUNTIME_DIR="$work/runtime" \
    weston --backend=headless-backend.so --socket=tarnwick-test --idle-time=0 \
    >"$work/weston.log" 2>&1 &
compositor=$!
for _ in $(seq 100); do
    [[ -S $work/runtime/tarnwick-test ]] && break
    sleep 0.1
done
if [[ -S $work/runtime/tarnwick-test ]]; then
    start_as_nobody WAYLAND_DISPLAY=tarnwick-test QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client \
        tarnwick-demo
    app_id=""
    for _ in $(seq 200); do
        app_id=$(sed -n 's/.*\.set_app_id("\([^"]*\)").*/\1/p' "$work/program.log")
        [[ -n $app_id ]] && break
        kill -0 "$program" 2>/dev/null || break
        sleep 0.1
    done
    if [[ -n $app_id && $app_id.desktop == org.example.tarnwick.demo.desktop ]]; then
        pass "tarnwick-demo's window names its desktop entry on Wayland"
    else
        grep -v '^\[' "$work/program.log" || true
        fail "tarnwick-demo's window names its desktop entry on Wayland (app_id: $app_id)"
    fi
    stop_program
else
    cat "$work/weston.log"
    fail "weston starts"
fi

echo "== Purging"
if apt_get purge -y tarnwick >"$work/apt.log"; then
    installed_by_us=false
    pass "apt-get purge removes the package"
else
    cat "$work/apt.log"
    fail "apt-get purge removes the package"
fi
left=$(while read -r path; do
    if [[ -e $path || -L $path ]] && ! grep -qxF "$path" "$work/there_before"; then echo "$path"; fi
done <"$work/owned")
if [[ -z $left ]]; then
    pass "no file of the package is left"
else
    echo "$left"
    fail "no file of the package is left"
fi
finish
