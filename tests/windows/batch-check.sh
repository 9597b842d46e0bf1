#!/usr/bin/env bash
# The render tool's batches on Windows: files shared out to worker processes (CreateProcess,
# pipes) come out as each file rendered alone, bit for bit; a file that fails gets one line
# and the others go on.
#
# usage: batch-check.sh WINDOWS_TOOL WINDOWS_BUNDLE
set -u
set -o pipefail
[ $# -eq 2 ] || { echo "usage: $0 WINDOWS_TOOL WINDOWS_BUNDLE" >&2; exit 2; }
WINDOWS_TOOL=$1 WINDOWS_BUNDLE=$2
source "$(dirname "$0")/common.sh"
needWine
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/in" "$WORK/out" "$WORK/alone"
inputs=()
for i in 1 2 3 4; do
    sox -R -n -r 44100 -c 2 -b 24 "$WORK/in/take$i.wav" synth 1 sine $((110 * i)) pinknoise gain -6
    inputs+=("$(winpath "$WORK/in/take$i.wav")")
done
echo "this is no audio" >"$WORK/in/notes.wav"
inputs+=("$(winpath "$WORK/in/notes.wav")")

render() { wine "$WINDOWS_TOOL" --plugin "$(winpath "$WINDOWS_BUNDLE")" --set drive=60 --set character=Tube "$@" 2>&1 | tr -d '\r'; }
output=$(render --jobs 3 --out-dir "$(winpath "$WORK/out")" "${inputs[@]}")
status=$?
echo "$output"
check "the batch ends with exit status 1 for the file that failed" test "$status" -eq 1
check "that file gets one line" test "$(grep -c '^velmik-render: error: .*notes.wav' <<<"$output")" -eq 1
check "the others are rendered" grep -q '^rendered 4 of 5 files' <<<"$output"
for i in 1 2 3 4; do
    render "$(winpath "$WORK/in/take$i.wav")" "$(winpath "$WORK/alone/take$i.wav")" >/dev/null
    check "take$i.wav from a worker equals take$i.wav rendered alone" cmp "$WORK/out/take$i.wav" "$WORK/alone/take$i.wav"
done
check "no partial output is left" test -z "$(find "$WORK/out" -name '*.partial-*')"
finish
