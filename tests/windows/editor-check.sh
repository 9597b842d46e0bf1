#!/usr/bin/env bash
# The editor of the Windows bundle, in a window under Wine, draws the picture that the Linux
# bundle's editor draws: both render tools' --screenshot (the editor in a real window with the
# demo playing, read back from the screen) at the same sizes, compared outside the graph and
# the meters, which move with the audio. The texts, Japanese ones included, are in the
# editor's own face on both systems; pixels that differ more than a little (anti-aliasing of
# glyph edges) may be at most 1 % of the compared area. The pictures stay in PICTURES.
#
# usage: editor-check.sh LINUX_TOOL LINUX_BUNDLE WINDOWS_TOOL WINDOWS_BUNDLE PICTURES
set -u
set -o pipefail
[ $# -eq 5 ] || { echo "usage: $0 LINUX_TOOL LINUX_BUNDLE WINDOWS_TOOL WINDOWS_BUNDLE PICTURES" >&2; exit 2; }
LINUX_TOOL=$1 LINUX_BUNDLE=$2 WINDOWS_TOOL=$3 WINDOWS_BUNDLE=$4 PICTURES=$5
source "$(dirname "$0")/common.sh"
needWine
[ -x "$LINUX_TOOL" ] || { echo "no Linux render tool at $LINUX_TOOL: build the release flavour first" >&2; exit 2; }
mkdir -p "$PICTURES"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The graph and the meters in design pixels (1460 x 620), a pixel wider each way.
moving=("11 51 1331 429" "1337 51 1449 429")

# Blacks out what moves, at the picture's scale.
masked() { # in out width
    local draws=() box
    for box in "${moving[@]}"; do
        draws+=(-draw "rectangle $(awk -v s="$3" -v b="$box" 'BEGIN { split (b, r, " ");
            printf "%d,%d %d,%d", r[1] * s / 1460, r[2] * s / 1460, r[3] * s / 1460 + 1, r[4] * s / 1460 + 1 }')")
    done
    convert "$1" -fill black "${draws[@]}" "$2"
}

for size in 1460x620 730x310; do
    width=${size%x*} height=${size#*x}
    linux=$PICTURES/linux-editor-$size.png windows=$PICTURES/windows-editor-screenshot-$size.png
    rm -f "$linux" "$windows"
    "$LINUX_TOOL" --plugin "$LINUX_BUNDLE" --screenshot "$linux" --size "$size" >"$WORK/linux.log" 2>&1
    check "$size: the Linux render tool takes the editor's picture" test -s "$linux"
    wine "$WINDOWS_TOOL" --plugin "$(winpath "$WINDOWS_BUNDLE")" --screenshot "$(winpath "$windows")" \
        --size "$size" >"$WORK/windows.log" 2>&1
    check "$size: velmik-render.exe --screenshot takes the editor's picture under Wine" test -s "$windows"
    [ -s "$linux" ] && [ -s "$windows" ] || continue

    check "$size: both pictures are $size" test "$(identify -format %wx%h "$linux") $(identify -format %wx%h "$windows")" \
        = "$size $size"
    masked "$linux" "$WORK/linux.png" "$width"
    masked "$windows" "$WORK/windows.png" "$width"
    differing=$(compare -metric AE -fuzz 10% "$WORK/linux.png" "$WORK/windows.png" null: 2>&1)
    echo "      $size: $differing of $((width * height)) pixels differ"
    check "$size: the Windows editor draws what the Linux editor draws" \
        awk -v d="$differing" -v n="$((width * height))" 'BEGIN { exit !(d + 0 <= 0.01 * n) }'
done
finish
