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
    check "$size: the Windows editor draws what the Linux editor draws" \
        editorPicturesAlike "$linux" "$windows" "$width" "$height" "$WORK"
done
finish
