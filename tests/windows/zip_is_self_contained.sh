#!/usr/bin/env bash
# The zip holds what a Windows user needs and nothing of ours is missing from it: every program
# and DLL in it loads only DLLs that stand in its program's folder, or Windows' own (those a
# Wine prefix's system folder holds). No port library stands beside the real program.
#   zip_is_self_contained.sh ZIP WINEPREFIX OBJDUMP
set -euo pipefail
zip=$1 prefix=$2 objdump=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
top=$(echo "$work"/*/)
system=$prefix/drive_c/windows/system32
[[ -d $system ]] || { echo "no Wine system folder in $prefix" >&2; exit 1; }

failed=0
fail() {
    echo "FAILED: $*" >&2
    failed=1
}

for file in tarnwick.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll \
    libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll demo/tarnwick.exe demo/WinIo.dll \
    demo/platforms/qwindows.dll README.txt liberation-fonts-copyright.txt GPL-2.txt; do
    [[ -f $top/$file ]] || fail "$file is missing"
done
[[ ! -e $top/WinIo.dll ]] || fail "a WinIo.dll stands beside tarnwick.exe"
# A GUI program, which opens no console window, with its icon and version among its resources.
for program in tarnwick.exe demo/tarnwick.exe; do
    "$objdump" -p "$top/$program" | grep -E '^Subsystem[[:space:]].*\(Windows GUI\)' >/dev/null ||
        fail "$program is not a Windows GUI program"
    "$objdump" -h "$top/$program" | grep '[[:space:]]\.rsrc[[:space:]]' >/dev/null ||
        fail "$program has no resources (icon, version)"
done

# A case-insensitive look for a DLL's file in a folder, as Windows looks.
has() {
    [[ -n $(find "$1" -maxdepth 1 -iname "$2" -print -quit) ]]
}

while IFS= read -r -d '' binary; do
    folder=$(dirname "$binary")
    # A plugin's DLLs come from its program's folder.
    [[ $(basename "$folder") == platforms ]] && folder=$(dirname "$folder")
    while read -r dll; do
        if has "$folder" "$dll"; then
            continue
        elif has "$system" "$dll"; then
            continue
        elif [[ ${dll,,} == api-ms-win-* || ${dll,,} == ext-ms-* ]]; then
            continue # an API set: Windows maps its name onto a DLL of its own
        fi
        fail "${binary#"$top"} loads $dll, which is neither beside it nor Windows' own"
    done < <("$objdump" -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p')
done < <(find "$top" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)

((failed == 0)) && echo "ok: $(basename "$zip") holds every DLL it needs but Windows' own"
exit "$failed"
