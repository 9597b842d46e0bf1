#!/usr/bin/env bash
# Hostile states on Windows: every preset file and LV2 state that a fuzzer of the wrappers
# stopped on (among them the states that crashed hosts, private-size-wraps.vstpreset and
# negative-size.ttl), handed to the Windows bundle by the render tool under Wine as a host
# opens a project. Each renders or is refused with one line; nothing crashes.
#
# usage: hostile-check.sh WINDOWS_TOOL WINDOWS_BUNDLE CORPUS
set -u
set -o pipefail
[ $# -eq 3 ] || { echo "usage: $0 WINDOWS_TOOL WINDOWS_BUNDLE CORPUS" >&2; exit 2; }
WINDOWS_TOOL=$1 WINDOWS_BUNDLE=$2 CORPUS=$3
source "$(dirname "$0")/common.sh"
needWine
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
sox -R -n -r 48000 -c 2 -b 24 "$WORK/in.wav" synth 1 pinknoise gain -6

# Those that crashed hosts must be refused; the others may be states the plug-in takes.
mustRefuse="private-size-wraps.vstpreset negative-size.ttl"
for state in "$CORPUS"/vst3/*.vstpreset "$CORPUS"/lv2/*.ttl; do
    name=$(basename "$state")
    rm -f "$WORK/out.wav"
    output=$(wine "$WINDOWS_TOOL" --plugin "$(winpath "$WINDOWS_BUNDLE")" --state-in "$(winpath "$state")" \
        "$(winpath "$WORK/in.wav")" "$(winpath "$WORK/out.wav")" 2>&1 | tr -d '\r')
    status=$?
    errors=$(grep -c '^velmik-render: error: ' <<<"$output")
    if grep -qw "$name" <<<"$mustRefuse"; then
        check "$name: refused with one line (exit $status: $(grep '^velmik-render' <<<"$output"))" \
            test "$status" -eq 1 -a "$errors" -eq 1 -a ! -e "$WORK/out.wav"
    elif [ "$status" -eq 0 ]; then
        check "$name: taken and rendered" test -s "$WORK/out.wav"
    else
        check "$name: refused with one line (exit $status: $(grep '^velmik-render' <<<"$output"))" \
            test "$status" -eq 1 -a "$errors" -eq 1 -a ! -e "$WORK/out.wav"
    fi
done
finish
