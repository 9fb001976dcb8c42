#!/usr/bin/env bash
# The zip holds what a Windows user needs and nothing of ours is missing from it: every program
# and DLL in it loads only Windows' own DLLs (those of a clean Windows, listed below), and has
# beside it the licence of every piece it is made of. No port library stands beside the real
# program. The programs carry their icon at 16, 32 and 48 pixels (the 32 in 16 colours), their
# version information and a manifest.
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

# Exactly these files: nothing left of a build that carried more (Qt, winpthreads, a face).
expected="LICENSE.txt README.txt demo/WinIo.dll demo/tarnwick.exe licenses/GCC-runtime.txt
    licenses/GPL-3.0.txt licenses/MinGW-w64-runtime.txt tarnwick.exe"
held=$(cd "$top" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
[[ $held == "$(tr -s ' \n' '  ' <<<"$expected" | sed 's/ *$/ /')" ]] ||
    fail "the zip holds $held, not $expected"
[[ ! -e $top/WinIo.dll ]] || fail "a WinIo.dll stands beside tarnwick.exe"
# Small enough to mail, and to fit on a floppy disk beside the old PC.
size=$(stat -c %s "$zip")
((size < 1024 * 1024)) || fail "the zip is $size bytes, not under 1 MB"
# Every text with Windows' line ends, for Notepad before Windows 10.
while IFS= read -r -d '' text; do
    ! grep -q $'[^\r]$\|^$' "$text" || fail "${text#"$top"} has a line that does not end in CR LF"
done < <(find "$top" -type f -iname '*.txt' -print0)

# A GUI program, which opens no console window, with its icon, version and manifest among its
# resources: run as the user who starts it, on Windows Vista, 7, 8, 8.1, and 10 and 11 (one Id
# stands for both).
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
    for id in e2011457-1546-43c5-a5fe-008deee3d3f0 35138b9a-5d96-4fbd-8e2d-a2440225f93a \
        4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 1f676c76-80e1-4239-95bb-83d0f6d0da78 \
        8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
        [[ $manifest == *"<supportedOS Id=\"{$id}\"/>"* ]] ||
            fail "$program's manifest does not name the Windows of {$id}"
    done
    # The group icon's entries, "\WIDTH\HEIGHT\COLOURS\000" in octal, then planes and bits.
    sizes=$(sed -n 's/^ *"\\\([0-7]*\)\\[0-7]*\\[0-7]*\\000", 1, \([0-9]*\),.*/\1 \2/p' <<<"$resources" |
        while read -r octal bits; do
            echo "$((8#$octal))x$bits"
        done | tr '\n' ' ')
    [[ $sizes == "16x32 32x4 48x4 " ]] ||
        fail "$program's icon has \"$sizes\" (size x bits a pixel), not 16x32 32x4 48x4"
done

# The DLLs of a clean 32-bit Windows that the programs may import.
windows_dlls=" comctl32.dll gdi32.dll kernel32.dll msvcrt.dll user32.dll "

# Every program and DLL, by name, and the licences that must stand in the zip for it: each links
# the GCC and MinGW-w64 runtimes in.
runtime_notices="licenses/GCC-runtime.txt licenses/GPL-3.0.txt licenses/MinGW-w64-runtime.txt"
declare -A notices=(
    [tarnwick.exe]="LICENSE.txt $runtime_notices"
    [WinIo.dll]="LICENSE.txt $runtime_notices"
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
    while read -r dll; do
        [[ $windows_dlls == *" ${dll,,} "* ]] ||
            fail "${binary#"$top"} loads $dll, which is not Windows' own"
    done < <("$objdump" -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p')
done < <(find "$top" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)

((failed == 0)) && echo "ok: $(basename "$zip") loads only Windows' own DLLs and holds every licence"
exit "$failed"
