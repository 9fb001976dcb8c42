#!/usr/bin/env bash
# The zip a Windows user unpacks, from the install rules of a Windows build, the same bytes each
# time from the same source: its files in one order, each with the same time and mode, and
# nothing of the machine or the user that made it (no owner, no time zone, no time of day).
#   windows/make_zip.sh BUILD_DIR ZIP
# ZIP's name, less .zip, is the folder the zip unpacks to.
set -euo pipefail
if (($# != 2)); then
    echo "usage: windows/make_zip.sh BUILD_DIR ZIP" >&2
    exit 2
fi
build=$1
zip=$(realpath -m "$2")
top=$(basename "$zip" .zip)
command -v zip >/dev/null || { echo "make_zip: zip is not installed" >&2 && exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# Debian's strip stamps a PE file it writes with the time, unless SOURCE_DATE_EPOCH names one:
# 0, as the linker leaves it.
SOURCE_DATE_EPOCH=0 cmake --install "$build" --prefix "$stage/$top" --strip >/dev/null
# Modes mean nothing to Windows, and the maker's umask would show; the times are the zip
# format's first day, in a time zone of none, since a zip keeps local times.
find "$stage/$top" -type d -exec chmod 755 {} +
find "$stage/$top" -type f -exec chmod 644 {} +
find "$stage/$top" -exec touch -d '1980-01-01 00:00:00 UTC' {} +

mkdir -p "$(dirname "$zip")"
rm -f "$zip"
# -X leaves out the owner and the Unix times, -D the folders' own entries (unzip makes them).
(cd "$stage" && find "$top" -type f | LC_ALL=C sort | TZ=UTC0 zip -X -D -9 -q -@ "$zip")
echo "$zip"
