#!/usr/bin/env bash
# Every copy of a library or program placed beside another program follows each rebuild of what
# it copies. In a scratch copy of the tree: build every copy, change the source of each port
# library, build again, and compare checksums.
#   copies_follow_rebuilds.sh SOURCE_DIR SCRATCH_DIR [CMAKE_OPTION...]
set -euo pipefail
source_dir=$1 scratch=$2
shift 2

rm -rf "$scratch"
mkdir -p "$scratch/src"
tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$scratch/src" -xf -
cmake -S "$scratch/src" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$@" >/dev/null

build_copies() {
    mapfile -t targets < <(ninja -C "$scratch/build" -t targets all | grep -o '^place_[^:]*')
    ((${#targets[@]})) || { echo "no placed copies in the build" >&2; exit 1; }
    cmake --build "$scratch/build" --target "${targets[@]}" >"$scratch/build.log" 2>&1 ||
        { tail -n 30 "$scratch/build.log" >&2; exit 1; }
}

# Each line of placed_copies.txt: what is copied, then the copy.
declare -A before
check_copies() {
    local failed=0 original copy
    while read -r original copy; do
        if ! cmp -s "$original" "$copy"; then
            echo "FAILED: $copy is not $original" >&2
            failed=1
        fi
    done <"$scratch/build/placed_copies.txt"
    return "$failed"
}

build_copies
check_copies
while read -r original copy; do
    before[$copy]=$(sha256sum <"$copy")
done <"$scratch/build/placed_copies.txt"

# A change that every build of the library keeps.
libraries=(simulated_pc/simulated_pc.cpp linux_ports/exported_functions.cpp)
for source in "${libraries[@]}"; do
    [[ -f "$scratch/src/$source" ]] || { echo "no $source to change" >&2; exit 1; }
    printf '\n__attribute__((used)) static const char changedForTheTest[] = "changed";\n' \
        >>"$scratch/src/$source"
done
build_copies
check_copies

failed=0
while read -r original copy; do
    case "$original" in
    */WinIo.dll)
        if [[ ${before[$copy]} == "$(sha256sum <"$copy")" ]]; then
            echo "FAILED: $copy still holds the library from before the change" >&2
            failed=1
        else
            echo "ok: $copy follows $original"
        fi
        ;;
    esac
done <"$scratch/build/placed_copies.txt"
exit "$failed"
