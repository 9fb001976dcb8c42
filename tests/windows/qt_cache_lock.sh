#!/usr/bin/env bash
# Two builds that share the Qt cache never build Qt at once: while another holds the cache's
# lock, windows/build_qt.sh waits, and once it is free it reuses the finished Qt. Its key names
# the Qt this build uses, so that the script, its options and the compiler as they stand now are
# what made it.
#   qt_cache_lock.sh BUILD_QT QT_PREFIX
set -euo pipefail
if (($# != 2)); then
    echo "usage: qt_cache_lock.sh BUILD_QT QT_PREFIX" >&2
    exit 2
fi
build_qt=$1 qt=$2
cache_root=$(dirname "$qt")
work=$(mktemp -d)
holder='' script=''
cleanup() {
    [[ -z $holder ]] || kill "$holder" 2>/dev/null || true
    [[ -z $script ]] || kill "$script" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Another build's lock, held until the test lets go of it.
mkfifo "$work/release"
flock "$cache_root/.build_qt.lock" bash -c 'echo held; read -r _ <"$1"' sh "$work/release" \
    >"$work/holder" &
holder=$!
for ((i = 0; i < 300; i++)); do
    [[ -s $work/holder ]] && break
    sleep 0.1
done
[[ -s $work/holder ]] || { echo "FAILED: could not take the lock" >&2 && exit 1; }

bash "$build_qt" "$cache_root" >"$work/out" 2>"$work/err" &
script=$!
for ((i = 0; i < 300; i++)); do
    grep -q 'waiting for another build' "$work/err" && break
    kill -0 "$script" 2>/dev/null || break
    sleep 0.1
done
failed=0
if ! kill -0 "$script" 2>/dev/null; then
    echo "FAILED: build_qt.sh went on while another build held the lock" >&2
    failed=1
fi
grep -q 'waiting for another build' "$work/err" || {
    echo "FAILED: build_qt.sh did not say it waits" >&2
    failed=1
}
echo >"$work/release"
wait "$holder" || true
holder=''
status=0
wait "$script" || status=$?
script=''
cat "$work/err"
if ((status != 0)); then
    echo "FAILED: build_qt.sh ended with status $status" >&2
    failed=1
elif [[ $(tail -n 1 "$work/out") != "$qt" ]] || ! grep -q '^build_qt: reusing ' "$work/err"; then
    echo "FAILED: build_qt.sh named $(tail -n 1 "$work/out"), not the Qt this build uses, $qt" >&2
    failed=1
fi
((failed == 0)) && echo "ok: build_qt.sh waited for the lock and then reused $qt"
exit "$failed"
