# shellcheck shell=bash
# Sourced by the Windows tests that click or measure the window.

# The DPI at which the window lays itself out in the Wine prefix PREFIX: the user's LogPixels
# (HKCU\Control Panel\Desktop), else Windows' default, 96.
#   prefix_dpi PREFIX
prefix_dpi() {
    local value
    value=$(awk '/^\[/ { desktop = ($0 ~ /^\[Control Panel\\\\Desktop\]/) }
        desktop && /^"LogPixels"=dword:/ { sub(/.*dword:/, ""); print; exit }' "$1/user.reg")
    echo $((16#${value:-60}))
}

# Writes the table of where each control stands at the prefix's DPI, from CONTROL_PLACES (the
# build's control_places program), to FILE.
#   write_control_places CONTROL_PLACES PREFIX FILE
write_control_places() {
    "$1" "$(prefix_dpi "$2")" >"$3"
}

# control_centre NAME TABLE prints "X Y", the centre of control NAME in pixels inside the client
# area, from TABLE (write_control_places); it fails when the table has no such control.
control_centre() {
    awk -v name="$1" '$1 == name { print $2 + int($4 / 2), $3 + int($5 / 2); found = 1 }
        END { exit !found }' "$2"
}
