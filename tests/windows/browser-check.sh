#!/usr/bin/env bash
# The editor's web buttons open their address in the system's default browser through the
# Windows shell, as Wine runs it: Wine hands a web address to the desktop's browser, here one
# of this test's own that notes what it was given. The address arrives as it is.
#
# usage: browser-check.sh OPEN_BROWSER
set -u
set -o pipefail
[ $# -eq 1 ] || { echo "usage: $0 OPEN_BROWSER" >&2; exit 2; }
OPEN_BROWSER=$1
source "$(dirname "$0")/common.sh"
needWine
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s/opened"\n' "$WORK" >"$WORK/bin/xdg-open"
chmod +x "$WORK/bin/xdg-open"

address="https://garvo-audio.github.io/velmik/tape-pro/?from=editor&v=1.0.1"
check "the shell takes the address" env PATH="$WORK/bin:$PATH" wine "$OPEN_BROWSER" "$address"
arrived() { [ -s "$WORK/opened" ]; }
for _ in $(seq 600); do arrived && break; sleep 0.1; done
check "the desktop's browser was asked to open it" arrived
check "the address arrived as it is" test "$(cat "$WORK/opened" 2>/dev/null)" = "$address"
finish
