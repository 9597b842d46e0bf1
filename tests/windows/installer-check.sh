#!/usr/bin/env bash
# What Windows users install, under Wine: the zip holds the bundle; the installer, run
# silently (/S), puts it into C:\Program Files\Common Files\VST3 and registers an uninstaller;
# the render tool then finds it without --plugin; the silent uninstall takes it away again.
#
# usage: installer-check.sh INSTALLER WINDOWS_TOOL ZIP
set -u
set -o pipefail
[ $# -eq 3 ] || { echo "usage: $0 INSTALLER WINDOWS_TOOL ZIP" >&2; exit 2; }
INSTALLER=$1 WINDOWS_TOOL=$2 ZIP=$3
source "$(dirname "$0")/common.sh"
needWine
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
product="VELMIK TAPE Free"
vst3="$DRIVE_C/Program Files/Common Files/VST3"
bundle="$vst3/$product.vst3"
module="$bundle/Contents/x86_64-win/$product.vst3"
key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
built="$(dirname "$WINDOWS_TOOL")/VST3/$product.vst3/Contents/x86_64-win/$product.vst3"

echo "== $(basename "$ZIP")"
unzip -l "$ZIP" | sed -n 's/^ *[0-9]\+ \+[0-9-]\+ \+[0-9:]\+ \+/   /p'
check "the zip holds the bundle's module" bash -c 'unzip -l "$1" | grep -qF "$2"' _ "$ZIP" \
    "$product.vst3/Contents/x86_64-win/$product.vst3"

echo "== $(basename "$INSTALLER") /S"
wine "$INSTALLER" /S
echo "installed: $(cd "$DRIVE_C" && find "Program Files/Common Files/VST3" "Program Files/Garvo" -type f | sed 's/^/C:\\/; s|/|\\|g' | tr '\n' ';')"
check "the bundle is in C:\\Program Files\\Common Files\\VST3" test -f "$module"
check "it is the module built here" cmp "$module" "$built"
registered=$(wine reg query "$key" /v QuietUninstallString 2>/dev/null | tr -d '\r')
echo "$registered" | sed -n 's/^ *QuietUninstallString *REG_SZ */uninstaller: /p'
check "an uninstaller is registered with Windows" grep -q 'Uninstall.exe" /S' <<<"$registered"

# A copy of the tool alone, with no bundle beside it: it can only find the installed one.
cp "$WINDOWS_TOOL" "$WORK/velmik-render.exe"
info=$(wine "$WORK/velmik-render.exe" --info 2>&1 | tr -d '\r')
echo "$info" | grep -e '^bundle:' -e '^plugin:'
check "the render tool finds the installed bundle without --plugin" \
    grep -qFx "bundle: C:\\Program Files\\Common Files\\VST3\\$product.vst3" <<<"$info"

echo "== uninstall"
uninstaller=$(sed -n 's/^ *QuietUninstallString *REG_SZ *"\([^"]*\)".*/\1/p' <<<"$registered")
wine "$uninstaller" /S
# NSIS's uninstaller runs on from a copy of itself and returns at once: wait for it.
for ((tries = 0; tries < 600; tries++)); do # at most a minute
    [ -e "$bundle" ] || [ -e "$DRIVE_C/Program Files/Garvo" ] || break
    sleep 0.1
done
check "the bundle is gone" test ! -e "$bundle"
check "the uninstaller and its folder are gone" test ! -e "$DRIVE_C/Program Files/Garvo"
check "the uninstaller is no longer registered" bash -c '! wine reg query "$1" >/dev/null 2>&1' _ "$key"
echo "left: $(cd "$DRIVE_C/Program Files" && find "Common Files/VST3" "Garvo" 2>/dev/null | tr '\n' ';')"
check "the render tool no longer finds a bundle" bash -c '! wine "$1" --info >/dev/null 2>&1' _ "$WORK/velmik-render.exe"
finish
