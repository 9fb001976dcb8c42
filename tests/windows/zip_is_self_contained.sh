#!/usr/bin/env bash
# The zip holds what a Windows user needs and nothing of ours is missing from it: every program
# and DLL in it loads only DLLs that stand in its program's folder, or Windows' own (those of a
# clean Windows 10, listed below), and has beside it the licence of every piece it is made of.
# No port library stands beside the real program. The programs carry their icon at every size
# Explorer shows, their version information and a manifest.
#   zip_is_self_contained.sh ZIP OBJDUMP WINDRES
set -euo pipefail
if (($# != 3)); then
    echo "usage: zip_is_self_contained.sh ZIP OBJDUMP WINDRES" >&2
    exit 2
fi
zip=$1 objdump=$2 windres=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
top=$(echo "$work"/*/)

failed=0
fail() {
    echo "FAILED: $*" >&2
    failed=1
}

for file in tarnwick.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll \
    libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll demo/tarnwick.exe demo/WinIo.dll \
    demo/platforms/qwindows.dll README.txt LICENSE.txt; do
    [[ -f $top/$file ]] || fail "$file is missing"
done
[[ ! -e $top/WinIo.dll ]] || fail "a WinIo.dll stands beside tarnwick.exe"

# A GUI program, which opens no console window, with its icon, version and manifest among its
# resources: run as the user who starts it, on Windows 10 and 11 (one Id stands for both).
for program in tarnwick.exe demo/tarnwick.exe; do
    "$objdump" -p "$top/$program" | grep -E '^Subsystem[[:space:]].*\(Windows GUI\)' >/dev/null ||
        fail "$program is not a Windows GUI program"
    resources=$("$windres" -i "$top/$program" -O rc 2>/dev/null) ||
        { fail "$program has no resources" && continue; }
    grep -q 'RT_VERSION\|Type: version' <<<"$resources" || fail "$program has no version information"
    grep -q 'RT_MANIFEST' <<<"$resources" || fail "$program has no manifest"
    manifest=$(grep -a -o '<assembly.*</assembly>' <(tr -d '\r\n' <"$top/$program") || true)
    [[ $manifest == *'<requestedExecutionLevel level="asInvoker"'* ]] ||
        fail "$program's manifest does not ask to run as the user who starts it"
    [[ $manifest == *'<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>'* ]] ||
        fail "$program's manifest does not name Windows 10 and 11"
    # The group icon's entries, "\WIDTH\HEIGHT\000\000" in octal, 0 standing for 256.
    sizes=$(sed -n 's/^ *"\\\([0-7]*\)\\[0-7]*\\000\\000", 1, 32,.*/\1/p' <<<"$resources" |
        while read -r octal; do
            size=$((8#$octal))
            echo $((size == 0 ? 256 : size))
        done | tr '\n' ' ')
    [[ $sizes == "16 24 32 48 256 " ]] ||
        fail "$program's icon has the sizes \"$sizes\", not 16, 24, 32, 48 and 256 in 32-bit colour"
done

# The DLLs of a clean 32-bit Windows 10 that the programs and Qt may import: Wine's system
# folder holds more (msvcp140.dll, which a clean Windows lacks).
windows_dlls=" advapi32.dll authz.dll comctl32.dll comdlg32.dll d3d9.dll d3d11.dll dwmapi.dll
    dwrite.dll dxgi.dll gdi32.dll imm32.dll kernel32.dll mpr.dll msvcrt.dll netapi32.dll
    ole32.dll oleaut32.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll user32.dll
    userenv.dll uxtheme.dll version.dll winmm.dll ws2_32.dll wtsapi32.dll "
windows_dlls=${windows_dlls//$'\n'/ }

# A case-insensitive look for a DLL's file in a folder, as Windows looks.
has() {
    [[ -n $(find "$1" -maxdepth 1 -iname "$2" -print -quit) ]]
}

# Every program and DLL, by name, and the licences that must stand in the zip for it.
declare -A notices=(
    [tarnwick.exe]="LICENSE.txt licenses/Liberation-fonts.txt licenses/GPL-2.0.txt"
    [WinIo.dll]="LICENSE.txt"
    [Qt6Core.dll]="licenses/Qt/Qt.txt licenses/Qt/LGPL-3.0.txt licenses/Qt/GPL-3.0.txt
        licenses/Qt/zlib.txt licenses/Qt/PCRE2.txt licenses/Qt/double-conversion.txt
        licenses/Qt/TinyCBOR.txt licenses/Qt/BLAKE2.txt licenses/Qt/easing.txt
        licenses/Qt/rfc6234.txt licenses/Qt/SHA-3.txt"
    [Qt6Gui.dll]="licenses/Qt/Qt.txt licenses/Qt/LGPL-3.0.txt licenses/Qt/GPL-3.0.txt
        licenses/Qt/FreeType.txt licenses/Qt/HarfBuzz.txt licenses/Qt/libpng.txt
        licenses/Qt/sRGB-ICC-profile.txt"
    [Qt6Widgets.dll]="licenses/Qt/Qt.txt licenses/Qt/LGPL-3.0.txt licenses/Qt/GPL-3.0.txt"
    [qwindows.dll]="licenses/Qt/Qt.txt licenses/Qt/LGPL-3.0.txt licenses/Qt/GPL-3.0.txt"
    [libgcc_s_dw2-1.dll]="licenses/GCC-runtime.txt licenses/GPL-3.0.txt"
    [libstdc++-6.dll]="licenses/GCC-runtime.txt licenses/GPL-3.0.txt"
    [libwinpthread-1.dll]="licenses/winpthreads.txt"
)

while IFS= read -r -d '' binary; do
    name=$(basename "$binary")
    if [[ -z ${notices[$name]:-} ]]; then
        fail "${binary#"$top"} has no licence in the table"
    else
        for notice in ${notices[$name]}; do
            [[ -s $top/$notice ]] || fail "${binary#"$top"}: its licence $notice is not in the zip"
        done
    fi
    folder=$(dirname "$binary")
    # A plugin's DLLs come from its program's folder.
    [[ $(basename "$folder") == platforms ]] && folder=$(dirname "$folder")
    while read -r dll; do
        if has "$folder" "$dll"; then
            continue
        elif [[ $windows_dlls == *" ${dll,,} "* ]]; then
            continue
        elif [[ ${dll,,} == api-ms-win-* || ${dll,,} == ext-ms-* ]]; then
            continue # an API set: Windows maps its name onto a DLL of its own
        fi
        fail "${binary#"$top"} loads $dll, which is neither beside it nor Windows' own"
    done < <("$objdump" -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p')
done < <(find "$top" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)

# Where Qt's source is, and how its DLLs were built from it.
grep -q '^    apt-get source qt6-base=[^ ]*[0-9]$' "$top/licenses/Qt/Qt.txt" ||
    fail "licenses/Qt/Qt.txt does not say which qt6-base source the DLLs come from"
[[ -s $top/licenses/Qt/build_qt.sh && -s $top/licenses/Qt/mingw_toolchain.cmake ]] ||
    fail "the script that built Qt is not beside its licence"

((failed == 0)) && echo "ok: $(basename "$zip") holds every DLL it needs but Windows' own, and every licence"
exit "$failed"
