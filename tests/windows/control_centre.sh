# Sourced by the Windows tests that click the window. control_centre NAME TABLE prints "X Y", the
# centre of control NAME in pixels inside the client area, from TABLE, the build's table of where
# each control stands (control_places.cpp); it fails when the table has no such control.
control_centre() {
    awk -v name="$1" '$1 == name { print $2 + int($4 / 2), $3 + int($5 / 2); found = 1 }
        END { exit !found }' "$2"
}
