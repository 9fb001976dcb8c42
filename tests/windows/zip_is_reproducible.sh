#!/usr/bin/env bash
# The same source gives the same zip, byte for byte: built again from a copy of the source in
# another folder, later, with the same preset, it is the zip the build made. Nothing of when or
# where it was built is in it: every program and DLL has 0 for its time stamps (the file
# header's and the export table's), which a linker that inserts them would set to the time of
# the link.
#   zip_is_reproducible.sh ZIP SOURCE_DIR OBJDUMP
set -euo pipefail
if (($# != 3)); then
    echo "usage: zip_is_reproducible.sh ZIP SOURCE_DIR OBJDUMP" >&2
    exit 2
fi
zip=$1 source=$2 objdump=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
fail() {
    echo "FAILED: $*" >&2
    failed=1
}

unzip -q "$zip" -d "$work/unpacked"
while IFS= read -r -d '' binary; do
    name=${binary#"$work"/unpacked/*/}
    stamps=$(TZ=UTC0 "$objdump" -p "$binary" | sed -n 's/^Time\/Date\( stamp\)\{0,1\}[[:space:]]*//p')
    [[ -n $stamps ]] || fail "$name: objdump shows no time stamp at all"
    while read -r stamp; do
        [[ $stamp == 'Thu Jan  1 00:00:00 1970' || $stamp == 0 ]] ||
            fail "$name carries the time stamp $stamp"
    done <<<"$stamps"
done < <(find "$work/unpacked" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)

# The copy leaves out the build folders and Git's: neither is source.
copy=$work/elsewhere/source
mkdir -p "$copy"
tar -C "$source" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$copy" -xf -
(cd "$copy" && cmake --preset win32 -DBUILD_TESTING=OFF) >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2 && exit 1; }
cmake --build "$copy/build-win32" -j 6 >"$work/build.log" 2>&1 ||
    { tail -n 50 "$work/build.log" >&2 && exit 1; }
again=$work/again/$(basename "$zip")
bash "$copy/windows/make_zip.sh" "$copy/build-win32" "$again" >/dev/null

if ! cmp -s "$zip" "$again"; then
    unzip -q "$again" -d "$work/again/unpacked"
    differing=$(diff -r -q "$work/unpacked" "$work/again/unpacked" || true)
    [[ -n $differing ]] || differing="(no file differs: the zip's own records do)"
    fail "the zip made again from $copy differs from $zip:
$differing"
fi
((failed == 0)) && echo "ok: $(basename "$zip") is the same when made again elsewhere, and carries no time stamp"
exit "$failed"
