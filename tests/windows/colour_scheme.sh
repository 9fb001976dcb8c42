#!/usr/bin/env bash
# The window under the user's colour scheme, set as Windows keeps it (HKCU\Control Panel\Colors)
# and measured on the pixels of the real window, beside the test double, on an Xvfb of its own:
# the labels' text stands out from its background at 4.5 to 1 or more, and every check box,
# text box and button shows its outline. One scheme a run, and when it is set:
#   colour_scheme.sh SCHEME WHEN PROGRAM COLOUR_CHANGE PORT_DOUBLE_DLL WINE_RUN CONTROL_PLACES
#     light                Windows' default colours
#     dark                 dark grey faces, light grey text
#     high_contrast_black  black window and button faces, white text
#     mid_tone             a grey face on which black reads at 3.85 to 1 only: the labels must
#                          take the scheme's white text
#   WHEN is at_start (PROGRAM, tarnwick.exe, starts under the scheme) or while_open (the window
#   opens under another scheme, and COLOUR_CHANGE, the window with the change made from inside,
#   changes to this one while it is shown).
# CONTROL_PLACES is the build's program that prints each control's rectangle at a DPI
# (control_places.cpp). The prefix comes from TARNWICK_WINEPREFIX.
set -euo pipefail
if (($# != 7)); then
    echo "usage: colour_scheme.sh SCHEME WHEN PROGRAM COLOUR_CHANGE PORT_DOUBLE_DLL WINE_RUN CONTROL_PLACES" >&2
    exit 2
fi
scheme=$1 when=$2 program=$3 colour_change=$4 port_double=$5 wine_run=$6 control_places=$7
prefix=${TARNWICK_WINEPREFIX:?the Wine prefix, from the test fixture}
bound=30 # seconds: no wait lasts longer

# The colours of scheme $1 into the array colours, "R G B" as the registry holds them, and the
# least contrast of an outline with what it stands on into outline_contrast. The window and the
# check boxes stand on ButtonFace, the text boxes' insides are Window.
scheme_colours() {
    case $1 in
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
    mid_tone)
        colours=(ButtonFace '100 100 100' ButtonText '255 255 255' Window '70 70 70'
            WindowText '255 255 255' GrayText '200 200 200' Hilight '0 120 215' HilightText '255 255 255')
        outline_contrast=1.5
        ;;
    *) return 1 ;;
    esac
}
scheme_colours "$scheme" || { echo "no such scheme: $scheme" >&2 && exit 2; }
case $when in
at_start) start_scheme=$scheme ;;
while_open) start_scheme=$([[ $scheme == light ]] && echo dark || echo light) ;;
*) echo "no such time: $when" >&2 && exit 2 ;;
esac
# The colours the window starts under, then those it is measured under.
scheme_colours "$start_scheme"
start_colours=("${colours[@]}")
scheme_colours "$scheme"

# shellcheck source-path=SCRIPTDIR source=control_centre.sh
source "$(dirname "$0")/control_centre.sh"
# shellcheck source-path=SCRIPTDIR source=desktop_case.sh
source "$(dirname "$0")/desktop_case.sh"

mkdir "$work/program"
cp "$program" "$work/program/tarnwick.exe"
cp "$colour_change" "$work/program/colour_change.exe"
cp "$port_double" "$work/program/WinIo.dll"

# The colours are read when the prefix's server starts, so it starts afresh after they are
# written; its desktop then opens on this run's X server.
restart_wine_server
start_own_display "$work" || fail "Xvfb gave no display within 30 s"
{
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Colors]\r\n'
    for ((i = 0; i < ${#start_colours[@]}; i += 2)); do
        printf '"%s"="%s"\r\n' "${start_colours[i]}" "${start_colours[i + 1]}"
    done
} >"$work/colours.reg"
bash "$wine_run" reg import "$(windows_path "$work/colours.reg")" >"$work/reg.out" 2>&1 ||
    fail "the colours could not be written: $(cat "$work/reg.out")"
restart_wine_server

if [[ $when == at_start ]]; then
    start_program "$wine_run" "$work/program/tarnwick.exe"
else
    start_program "$wine_run" "$work/program/colour_change.exe" "${colours[@]}"
fi
window=$(wait_for_window Ossary) || fail "the window Ossary never showed"

# What the window stands on is the scheme's ButtonFace, as "R,G,B".
face=''
for ((i = 0; i < ${#colours[@]}; i += 2)); do
    [[ ${colours[i]} != ButtonFace ]] || face=${colours[i + 1]// /,}
done

# The window as the X server shows it, once two pictures a moment apart are the same and its
# corner, which no control covers, has the scheme's face: it has painted itself whole, after the
# change of scheme.
previous="" shown=none
for ((i = 0; i < bound * 4; i++)); do
    sleep 0.25
    import -window "$window" -depth 8 txt:- >"$work/shown.txt" 2>/dev/null || continue
    shown=$(md5sum <"$work/shown.txt")
    [[ $shown == "$previous" ]] && grep -q "^1,1: ($face)" "$work/shown.txt" && break
    previous=$shown
done
[[ -n $previous && $shown == "$previous" ]] || fail "the window's picture was still changing after $bound s"
grep -q "^1,1: ($face)" "$work/shown.txt" || fail "the window does not stand on the scheme's face, $face"

# What each control is measured for: a label's text, a check box's indicator, a frame.
while read -r name left top width height; do
    case $name in
    Label*) echo "text $name $left $top $width $height" ;;
    Check*) echo "box $name $left $top $width $height" ;;
    Txt* | BtnGet | BtnSet) echo "frame $name $left $top $width $height" ;;
    esac
done < <(write_control_places "$control_places" "$prefix" /dev/stdout) >"$work/controls"
[[ $(wc -l <"$work/controls") == 24 ]] || fail "$control_places does not print the 24 controls shown"

# What the labels stand on is the scheme's ButtonFace, as "R G B": the scheme reached them.
face=${face//,/ }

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
echo "ok: under the $scheme scheme, set $when, every label reads and every control shows"
