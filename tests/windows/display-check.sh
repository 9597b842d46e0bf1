#!/usr/bin/env bash
# The editor of the Windows bundle on displays other than the tests' own, in a Wine prefix and on
# X displays of this check's own:
# - at 144 and 192 dots per inch (LogPixels), in a DPI-aware host (velmik-render.exe passes its
#   window's DPI to the view, as DAWs do): the editor is drawn once at 1.5 and at 2, the host's
#   window is its size, and it draws what the Linux editor draws at that scale;
# - where DXGI has no graphics (an X display without GLX, where Wine's CreateDXGIFactory fails
#   with DXGI_ERROR_UNSUPPORTED, as in a session whose display went away): the render tool takes
#   the editor's picture, which is the Linux editor's, and the editor tests run there (the editor
#   draws without a vertical blank and goes on while displays change).
# The pictures stay in PICTURES.
#
# usage: display-check.sh LINUX_TOOL LINUX_BUNDLE WINDOWS_TOOL WINDOWS_BUNDLE WINDOWS_TESTS PICTURES
set -u
set -o pipefail
[ $# -eq 6 ] || { echo "usage: $0 LINUX_TOOL LINUX_BUNDLE WINDOWS_TOOL WINDOWS_BUNDLE WINDOWS_TESTS PICTURES" >&2; exit 2; }
LINUX_TOOL=$1 LINUX_BUNDLE=$2 WINDOWS_TOOL=$3 WINDOWS_BUNDLE=$4 WINDOWS_TESTS=$5 PICTURES=$6
source "$(dirname "$0")/common.sh"
needWine
[ -x "$LINUX_TOOL" ] || { echo "no Linux render tool at $LINUX_TOOL: build the release flavour first" >&2; exit 2; }
mkdir -p "$PICTURES"
WORK=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" && wait "$server"; WINEPREFIX=$WORK/prefix wineserver -k 2>/dev/null; rm -rf "$WORK"' EXIT
# LogPixels is the prefix's: this check changes it in a prefix of its own. The editors remember
# the sizes asked for in settings of its own.
export WINEPREFIX=$WORK/prefix HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config
mkdir -p "$HOME"
# A program that crashes ends, with no debugger waiting.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=};winedbg.exe=d"

# An X server of this check's own (Xvfb arguments), in DISPLAY; the one before ends first.
display() {
    [ -n "$server" ] && { WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null; kill "$server"; wait "$server"; }
    Xvfb -displayfd 5 -nolisten tcp "$@" 5>"$WORK/display" 2>/dev/null &
    server=$!
    local i
    for i in $(seq 600); do [ -s "$WORK/display" ] && break; sleep 0.1; done
    export DISPLAY=:$(head -1 "$WORK/display")
    : >"$WORK/display"
}

# The editor's picture from both render tools, for a name, with the Windows tool's arguments.
pictures() { # name windows-args...
    local name=$1
    shift
    linux=$PICTURES/linux-editor-$name.png windows=$PICTURES/windows-editor-$name.png
    rm -f "$linux" "$windows"
    # Into a file: Wine's own processes, which the first program starts, keep a pipe open.
    timeout 120 wine "$WINDOWS_TOOL" --plugin "$(winpath "$WINDOWS_BUNDLE")" --screenshot "$(winpath "$windows")" \
        "$@" >"$WORK/windows.out" 2>&1
    tr -d '\r' <"$WORK/windows.out" >"$WORK/windows.log"
    grep -E '^(editor|host window):|page fault' "$WORK/windows.log" | sed 's/^/      /'
    check "$name: velmik-render.exe --screenshot takes the editor's picture" test -s "$windows"
}

display -screen 0 3840x2160x24
wineboot -i 2>/dev/null

for dpi in 144 192; do
    scale=$(awk -v d=$dpi 'BEGIN { print d / 96 }')
    # The design's own size in the editor's units, whole pixels at both scales.
    size=$(awk -v s="$scale" 'BEGIN { printf "%dx%d", 1460 * s, 620 * s }')
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d $dpi /f >/dev/null 2>&1
    wineserver -k # processes started from now on read it
    pictures "dpi$dpi" --size "$size"
    check "$dpi dpi: the host passes the scale $scale" grep -q "the host passes the scale $scale\$" "$WORK/windows.log"
    check "$dpi dpi: the editor and the host's window are $size" test \
        "$(grep -c -E "^(editor|host window): ${size/x/ x } pixels" "$WORK/windows.log")" = 2
    "$LINUX_TOOL" --plugin "$LINUX_BUNDLE" --screenshot "$linux" --scale "$scale" --size "$size" >"$WORK/linux.log" 2>&1
    check "$dpi dpi: the Linux render tool takes the editor's picture at $scale" test -s "$linux"
    [ -s "$linux" ] && [ -s "$windows" ] || continue
    check "$dpi dpi: the Windows editor draws what the Linux editor draws at $scale" \
        editorPicturesAlike "$linux" "$windows" "${size%x*}" "${size#*x}" "$WORK"
done
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1

display -screen 0 1920x1080x24 -extension GLX
pictures without-dxgi --size 1460x620
check "without DXGI graphics: velmik-render.exe ends well" grep -q "^screenshot:" "$WORK/windows.log"
"$LINUX_TOOL" --plugin "$LINUX_BUNDLE" --screenshot "$linux" --size 1460x620 >"$WORK/linux.log" 2>&1
if [ -s "$linux" ] && [ -s "$windows" ]; then
    check "without DXGI graphics: the Windows editor draws what the Linux editor draws" \
        editorPicturesAlike "$linux" "$windows" 1460 620 "$WORK"
fi
timeout 300 wine "$WINDOWS_TESTS" --gtest_filter='WindowsEditor.*' >"$WORK/tests.log" 2>&1
tests=$?
grep -E '^\[ +(OK|FAILED) +\]' "$WORK/tests.log" | sed 's/^/      /'
check "without DXGI graphics: the editor tests pass" test "$tests" = 0
finish
