#!/usr/bin/env bash
# Builds the Debian package and the .tar.gz from a release build with CPack, unpacks
# them into a temporary root and checks what a user gets: the layout Linux hosts look
# in, the package's fields and computed dependencies, and bundles that load from there
# (the VST3 through the packaged render tool, the LV2 through lv2info and the tool).
#
# usage: package-check.sh BUILD_DIR URI
# exit: 0 all checks passed, 1 a check failed, 2 usage error
set -u
set -o pipefail

[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR URI" >&2; exit 2; }
BUILD=$(cd "$1" && pwd) || exit 2
URI=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# Nothing installed elsewhere may answer for the LV2's URI.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config"
mkdir -p "$HOME"

NPASS=0 NFAIL=0
check() { # description, command...
    local what=$1
    shift
    if "$@"; then echo "PASS  $what"; NPASS=$((NPASS + 1)); else echo "FAIL  $what"; NFAIL=$((NFAIL + 1)); fi
}

cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" > "$WORK/cpack.log" 2>&1 || { cat "$WORK/cpack.log"; exit 1; }
DEB=$(ls "$WORK"/out/*.deb) TGZ=$(ls "$WORK"/out/*.tar.gz)
echo "== $(basename "$DEB"), $(basename "$TGZ")"
dpkg-deb -c "$DEB" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print "   " $0 }'

field() { dpkg-deb -f "$DEB" "$1"; }
check "package velmik-tape-free" [ "$(field Package)" = velmik-tape-free ]
check "version from the project: 1.0.1" [ "$(field Version)" = 1.0.1 ]
check "a maintainer" bash -c '[[ "$1" == *"<"*@*">" ]]' _ "$(field Maintainer)"
check "a description" bash -c '[[ "$1" == *"tape-colour effect"* ]]' _ "$(field Description)"
for library in libc6 libcurl3-gnutls libfreetype6 libxml2 libx11-6 libstdc++6; do
    check "depends on $library (computed)" bash -c '[[ ", $1" == *", $2 "* || ", $1," == *", $2,"* ]]' _ "$(field Depends)" "$library"
done

ROOT="$WORK/root"
dpkg-deb -x "$DEB" "$ROOT"
VST3="$ROOT/usr/lib/vst3/VELMIK TAPE Free.vst3" LV2="$ROOT/usr/lib/lv2/VELMIK TAPE Free.lv2" RENDER="$ROOT/usr/bin/velmik-render"
check "the VST3 bundle in /usr/lib/vst3" test -f "$VST3/Contents/x86_64-linux/VELMIK TAPE Free.so"
for file in manifest.ttl dsp.ttl ui.ttl "libVELMIK TAPE Free.so"; do
    check "the LV2 bundle in /usr/lib/lv2: $file" test -f "$LV2/$file"
done
check "velmik-render in /usr/bin" test -x "$RENDER"
check "nothing else" [ "$(cd "$ROOT" && find . -type f | wc -l)" = 6 ]

INFO=$("$RENDER" --plugin "$VST3" --info 2>&1)
check "the packaged render tool loads the packaged VST3" bash -c '[[ "$1" == *"plugin: VELMIK TAPE Free"* && "$1" == *"format: VST3"* ]]' _ "$INFO"
LV2INFO=$(LV2_PATH="$ROOT/usr/lib/lv2" lv2info "$URI" 2>&1)
check "lv2info reads the packaged LV2" bash -c '[[ "$1" == *"Name:"*"VELMIK TAPE Free"* && "$1" == *"$2"* ]]' _ "$LV2INFO" "Bundle:            file://$ROOT/usr/lib/lv2/"
check "the packaged render tool renders through the packaged LV2" \
    bash -c '"$1" --plugin "$2" --seconds 1 --set Drive=60 "$3" > "$3.log" 2>&1 || { cat "$3.log"; false; }' \
    _ "$RENDER" "$LV2" "$WORK/lv2.wav"

mkdir -p "$WORK/tgz" && tar -xzf "$TGZ" -C "$WORK/tgz"
TOP="$WORK/tgz/$(basename "$TGZ" .tar.gz)"
check "the .tar.gz holds lib/vst3, lib/lv2 and bin" \
    test -f "$TOP/lib/vst3/VELMIK TAPE Free.vst3/Contents/x86_64-linux/VELMIK TAPE Free.so" -a -f "$TOP/lib/lv2/VELMIK TAPE Free.lv2/dsp.ttl" -a -x "$TOP/bin/velmik-render"

echo "$NPASS passed, $NFAIL failed"
[ $NFAIL -eq 0 ]
