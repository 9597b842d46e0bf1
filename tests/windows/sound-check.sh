#!/usr/bin/env bash
# The Windows bundle, hosted by the Windows render tool under Wine, renders what the Linux
# bundle renders through the Linux tool: every character, 1x and 2x, mix 50 and 100, auto gain
# on and off, at 44.1 and 96 kHz, with a residual of at most -100 dBFS, and the same latency.
# Both write 32-bit float, so that no rounding to the output's depth hides a difference.
#
# usage: sound-check.sh LINUX_TOOL LINUX_BUNDLE WINDOWS_TOOL WINDOWS_BUNDLE
set -u
set -o pipefail
[ $# -eq 4 ] || { echo "usage: $0 LINUX_TOOL LINUX_BUNDLE WINDOWS_TOOL WINDOWS_BUNDLE" >&2; exit 2; }
LINUX_TOOL=$1 LINUX_BUNDLE=$2 WINDOWS_TOOL=$3 WINDOWS_BUNDLE=$4
source "$(dirname "$0")/common.sh"
needWine
[ -x "$LINUX_TOOL" ] || { echo "no Linux render tool at $LINUX_TOOL: build the release flavour first" >&2; exit 2; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
LIMIT_DB=-100

# The input: a sweep on the left, pink noise on the right, loud enough to drive the curve.
for rate in 44100 96000; do
    sox -R -n -r $rate -c 2 -b 32 -e floating-point "$WORK/in-$rate.wav" synth 2 sine 30-18000 pinknoise gain -4
done

# One line per setting: name, rate, then the settings.
cases=()
for rate in 44100 96000; do
    for character in Tape Tube Transformer; do
        for oversampling in 1x 2x; do
            for mix in 50 100; do
                for autoGain in On Off; do
                    cases+=("$rate-$character-$oversampling-mix$mix-auto$autoGain $rate drive=70 character=$character oversample=$oversampling mix=$mix auto_gain=$autoGain")
                done
            done
        done
    done
done

renderBoth() { # name rate settings...
    local name=$1 rate=$2 args=()
    shift 2
    for setting in "$@"; do args+=(--set "$setting"); done
    "$LINUX_TOOL" --plugin "$LINUX_BUNDLE" --float "${args[@]}" "$WORK/in-$rate.wav" "$WORK/$name-linux.wav" \
        >"$WORK/$name-linux.log" 2>&1
    wine "$WINDOWS_TOOL" --plugin "$(winpath "$WINDOWS_BUNDLE")" --float "${args[@]}" "$(winpath "$WORK/in-$rate.wav")" \
        "$(winpath "$WORK/$name-windows.wav")" >"$WORK/$name-windows.log" 2>&1
}
export -f renderBoth winpath
export LINUX_TOOL LINUX_BUNDLE WINDOWS_TOOL WINDOWS_BUNDLE WORK
printf '%s\n' "${cases[@]}" | xargs -P "$(nproc)" -L 1 bash -c 'renderBoth "$@"' _

latencyOf() { sed -n 's/^latency: \([0-9]*\) samples.*/\1/p' "$1" | tr -d '\r'; }
identical=0
printf '%-36s %9s %15s\n' "setting (rate, character, oversampling, mix, auto gain)" "latency L/W" "residual"
for line in "${cases[@]}"; do
    name=${line%% *}
    linux=$WORK/$name-linux.wav windows=$WORK/$name-windows.wav
    if [ ! -s "$linux" ] || [ ! -s "$windows" ]; then
        check "$name: both rendered" false
        cat "$WORK/$name-linux.log" "$WORK/$name-windows.log"
        continue
    fi
    latencyLinux=$(latencyOf "$WORK/$name-linux.log") latencyWindows=$(latencyOf "$WORK/$name-windows.log")
    residual=$(residualDb "$linux" "$windows")
    cmp -s "$linux" "$windows" && identical=$((identical + 1))
    printf '%-36s %4s %4s %10s dBFS%s\n' "$name" "$latencyLinux" "$latencyWindows" "$residual" \
        "$(cmp -s "$linux" "$windows" && echo ', bit-identical')"
    check "$name: the same latency ($latencyLinux samples)" test -n "$latencyLinux" -a "$latencyLinux" = "$latencyWindows"
    check "$name: the same length" [ "$(soxi -V1 -s "$linux")" = "$(soxi -V1 -s "$windows")" ]
    check "$name: residual $residual dBFS, at most $LIMIT_DB" atMost "$residual" $LIMIT_DB
done
echo "bit-identical: $identical of ${#cases[@]} settings"
finish
