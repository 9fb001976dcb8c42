#!/usr/bin/env bash
# The window under the user's colour scheme, set as Windows keeps it (HKCU\Control Panel\Colors)
# and measured on the pixels of the real tarnwick.exe, beside the test double, on an Xvfb of its
# own: the labels' text stands out from its background at 4.5 to 1 or more, and every check
# box, text box and button shows its outline. One scheme a run:
#   colour_scheme.sh SCHEME PROGRAM PORT_DOUBLE_DLL WINE_RUN CONTROL_PLACES
#     light                Windows' default colours, outlines as Fusion draws them there
#     dark                 dark grey faces, light grey text
#     high_contrast_black  black window and button faces, white text
# CONTROL_PLACES is the build's program that prints each control's rectangle at a DPI
# (control_places.cpp). The
# prefix and the DLL folders come from TARNWICK_WINEPREFIX and TARNWICK_WINEPATH.
set -euo pipefail
if (($# != 5)); then
    echo "usage: colour_scheme.sh SCHEME PROGRAM PORT_DOUBLE_DLL WINE_RUN CONTROL_PLACES" >&2
    exit 2
fi
scheme=$1 program=$2 port_double=$3 wine_run=$4 control_places=$5
prefix=${TARNWICK_WINEPREFIX:?the Wine prefix, from the test fixture}
bound=30 # seconds: no wait lasts longer

# The scheme's colours, "R G B" as the registry holds them. Qt takes the window's and the
# buttons' faces from ButtonFace, the text boxes' from Window.
case $scheme in
light)
    colours=(ButtonFace '240 240 240' ButtonText '0 0 0' Window '255 255 255'
        WindowText '0 0 0' GrayText '109 109 109' Hilight '0 120 215' HilightText '255 255 255')
    outline_contrast=1.5
    ;;
dark)
    colours=(ButtonFace '45 45 45' ButtonText '230 230 230' Window '32 32 32'
        WindowText '230 230 230' GrayText '150 150 150' Hilight '0 120 215' HilightText '255 255 255')
    outline_contrast=3
    ;;
high_contrast_black)
    colours=(ButtonFace '0 0 0' ButtonText '255 255 255' Window '0 0 0'
        WindowText '255 255 255' GrayText '63 242 63' Hilight '26 235 255' HilightText '0 0 0')
    outline_contrast=3
    ;;
*) echo "no such scheme: $scheme" >&2 && exit 2 ;;
esac

# shellcheck source-path=SCRIPTDIR source=control_centre.sh
source "$(dirname "$0")/control_centre.sh"
# shellcheck source-path=SCRIPTDIR source=desktop_case.sh
source "$(dirname "$0")/desktop_case.sh"

mkdir "$work/program"
cp "$program" "$work/program/tarnwick.exe"
cp "$port_double" "$work/program/WinIo.dll"

# The colours are read when the prefix's server starts, so it starts afresh after they are
# written; its desktop then opens on this run's X server.
restart_wine_server
start_own_display "$work" || fail "Xvfb gave no display within 30 s"
{
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Colors]\r\n'
    for ((i = 0; i < ${#colours[@]}; i += 2)); do
        printf '"%s"="%s"\r\n' "${colours[i]}" "${colours[i + 1]}"
    done
} >"$work/colours.reg"
bash "$wine_run" reg import "$(windows_path "$work/colours.reg")" >"$work/reg.out" 2>&1 ||
    fail "the colours could not be written: $(cat "$work/reg.out")"
restart_wine_server

start_program "$wine_run" "$work/program/tarnwick.exe"
window=$(wait_for_window Ossary) || fail "the window Ossary never showed"

# The window as the X server shows it, once two pictures a moment apart are the same: it has
# painted itself whole.
previous="" shown=none
for ((i = 0; i < bound * 4; i++)); do
    sleep 0.25
    import -window "$window" -depth 8 txt:- >"$work/shown.txt" 2>/dev/null || continue
    shown=$(md5sum <"$work/shown.txt")
    [[ $shown == "$previous" ]] && break
    previous=$shown
done
[[ -n $previous && $shown == "$previous" ]] || fail "the window's picture was still changing after $bound s"

# What each control is measured for: a label's text, a check box's indicator, a frame.
while read -r name left top width height; do
    case $name in
    Label*) echo "text $name $left $top $width $height" ;;
    Check*) echo "box $name $left $top $width $height" ;;
    Txt* | BtnGet | BtnSet) echo "frame $name $left $top $width $height" ;;
    esac
done < <(write_control_places "$control_places" "$prefix" /dev/stdout) >"$work/controls"
[[ $(wc -l <"$work/controls") == 24 ]] || fail "$control_places does not print the 24 controls shown"

# What the labels stand on is the scheme's ButtonFace: the scheme reached the window.
face=''
for ((i = 0; i < ${#colours[@]}; i += 2)); do
    [[ ${colours[i]} != ButtonFace ]] || face=${colours[i + 1]}
done

# WCAG's contrast ratio, 1 to 21, of each pixel against what the control stands on: the colour
# most of its pixels have (a label, a check box), or that of the row just above it (a frame).
# Text: its most contrasting pixel; a check box: that of its indicator, the right end where
# Fusion puts it; a frame: each of its sides, its outer two rows or columns less the corners.
measures=$(awk -v face="$face" -v least_outline="$outline_contrast" '
function linear(c) { c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ^ 2.4 }
function luminance(rgb,    p) { split(rgb, p, " "); return 0.2126 * linear(p[1]) + 0.7152 * linear(p[2]) + 0.0722 * linear(p[3]) }
function contrast(a, b,    la, lb) { la = luminance(a); lb = luminance(b); return la > lb ? (la + 0.05) / (lb + 0.05) : (lb + 0.05) / (la + 0.05) }
function commonest(x0, y0, w, h,    x, y, n, best, key) {
    split("", n); best = ""
    for (y = y0; y < y0 + h; y++) for (x = x0; x < x0 + w; x++) n[pixel[x, y]]++
    for (key in n) if (best == "" || n[key] > n[best]) best = key
    return best
}
function most(x0, y0, w, h, behind,    x, y, c, m) {
    m = 1
    for (y = y0; y < y0 + h; y++) for (x = x0; x < x0 + w; x++) { c = contrast(pixel[x, y], behind); if (c > m) m = c }
    return m
}
function report(what, value, least) {
    printf "%s: %.2f to 1 (at least %s)\n", what, value, least
    if (value < least) failed = 1
}
FNR == NR { kind[FNR] = $1; name[FNR] = $2; x[FNR] = $3; y[FNR] = $4; w[FNR] = $5; h[FNR] = $6; controls = FNR; next }
/^#/ { next }
{ split($1, at, /[,:]/); rgb = $2; gsub(/[()]/, "", rgb); gsub(/,/, " ", rgb); pixel[at[1], at[2]] = rgb }
END {
    for (i = 1; i <= controls; i++) {
        if (kind[i] == "text") {
            behind = commonest(x[i], y[i], w[i], h[i])
            if (behind != face) { printf "%s stands on %s, not on the scheme'\''s %s\n", name[i], behind, face; failed = 1 }
            report(name[i] " text", most(x[i], y[i], w[i], h[i], behind), 4.5)
        } else if (kind[i] == "box") {
            behind = commonest(x[i], y[i], w[i], h[i])
            report(name[i] " box", most(x[i] + w[i] - 14, y[i], 14, h[i], behind), least_outline)
        } else {
            behind = commonest(x[i], y[i] - 1, w[i], 1)
            report(name[i] " frame, top", most(x[i] + 3, y[i], w[i] - 6, 2, behind), least_outline)
            report(name[i] " frame, bottom", most(x[i] + 3, y[i] + h[i] - 2, w[i] - 6, 2, behind), least_outline)
            report(name[i] " frame, left", most(x[i], y[i] + 3, 2, h[i] - 6, behind), least_outline)
            report(name[i] " frame, right", most(x[i] + w[i] - 2, y[i] + 3, 2, h[i] - 6, behind), least_outline)
        }
    }
    exit failed
}' "$work/controls" "$work/shown.txt")  || { echo "$measures"; fail "under the $scheme scheme, not every control can be seen"; }
echo "$measures"
echo "ok: under the $scheme scheme every label reads and every control shows"
