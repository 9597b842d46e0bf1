#!/usr/bin/env bash
# One project on both systems: a state the Linux bundle saved (as a host saves it, a
# .vstpreset) loads in the Windows bundle and renders the same, and the other way round; a user
# preset file written by the plug-in on one system is read on the other, where it lives there
# (~/.config or $XDG_CONFIG_HOME on Linux, %APPDATA% on Windows), and renders the same.
#
# usage: state-check.sh LINUX_TOOL LINUX_BUNDLE LINUX_PRESET_WRITER WINDOWS_TOOL WINDOWS_BUNDLE WINDOWS_PRESET_WRITER
set -u
set -o pipefail
[ $# -eq 6 ] || { echo "usage: $0 LINUX_TOOL LINUX_BUNDLE LINUX_PRESET_WRITER WINDOWS_TOOL WINDOWS_BUNDLE WINDOWS_PRESET_WRITER" >&2; exit 2; }
LINUX_TOOL=$1 LINUX_BUNDLE=$2 LINUX_WRITER=$3 WINDOWS_TOOL=$4 WINDOWS_BUNDLE=$5 WINDOWS_WRITER=$6
source "$(dirname "$0")/common.sh"
needWine
for tool in "$LINUX_TOOL" "$LINUX_WRITER"; do
    [ -x "$tool" ] || { echo "no $tool: build the release flavour first" >&2; exit 2; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
LIMIT_DB=-100
export XDG_CONFIG_HOME=$WORK/linux-config
sox -R -n -r 48000 -c 2 -b 32 -e floating-point "$WORK/in.wav" synth 3 sine 50-12000 pinknoise gain -6

linux() { "$LINUX_TOOL" --plugin "$LINUX_BUNDLE" --float "$@"; }
windows() { wine "$WINDOWS_TOOL" --plugin "$(winpath "$WINDOWS_BUNDLE")" --float "$@" | tr -d '\r'; }
# What --info says of the settings: everything but the paths of this system.
settingsOf() { grep -v -e '^bundle:' -e '^user presets (' <<<"$1"; }
same() { # what, Linux render, Windows render
    local residual
    residual=$(residualDb "$2" "$3")
    check "$1: residual $residual dBFS, at most $LIMIT_DB" atMost "$residual" $LIMIT_DB
}

echo "== a state saved on Linux, opened on Windows"
linux --program "Tube Glow" --set drive=80 --set oversample=2x --set mix=65 --state-out "$WORK/linux.vstpreset" \
    "$WORK/in.wav" "$WORK/linux-state.wav" >/dev/null
windows --state-in "$(winpath "$WORK/linux.vstpreset")" "$(winpath "$WORK/in.wav")" "$(winpath "$WORK/windows-from-linux.wav")" >/dev/null
same "Linux state rendered on Windows" "$WORK/linux-state.wav" "$WORK/windows-from-linux.wav"
linuxInfo=$(linux --info --state-in "$WORK/linux.vstpreset")
windowsInfo=$(windows --info --state-in "$(winpath "$WORK/linux.vstpreset")")
check "Windows shows the Linux state's parameters, program and latency" [ "$(settingsOf "$linuxInfo")" = "$(settingsOf "$windowsInfo")" ]
grep -A9 '^parameters:' <<<"$windowsInfo"

echo "== a state saved on Windows, opened on Linux"
windows --program "Bass Thickener" --set character=Transformer --set auto_gain=Off --set output=-3 \
    --state-out "$(winpath "$WORK/windows.vstpreset")" "$(winpath "$WORK/in.wav")" "$(winpath "$WORK/windows-state.wav")" >/dev/null
linux --state-in "$WORK/windows.vstpreset" "$WORK/in.wav" "$WORK/linux-from-windows.wav" >/dev/null
same "Windows state rendered on Linux" "$WORK/linux-from-windows.wav" "$WORK/windows-state.wav"
check "Linux shows the Windows state's parameters, program and latency" \
    [ "$(settingsOf "$(linux --info --state-in "$WORK/windows.vstpreset")")" = \
      "$(settingsOf "$(windows --info --state-in "$(winpath "$WORK/windows.vstpreset")")")" ]

echo "== user preset files"
appdata=$(wine cmd /c echo %APPDATA% | tr -d '\r')
windowsFolder="$DRIVE_C/${appdata#C:\\}"
windowsFolder="${windowsFolder//\\//}/Garvo/VELMIK TAPE Free"
linuxFolder="$XDG_CONFIG_HOME/Garvo/VELMIK TAPE Free"
rm -rf "$windowsFolder" "$linuxFolder"
trap 'rm -rf "$WORK" "$windowsFolder"' EXIT
settings=(drive=55 character=1 oversample=1 mix=80 in_gain=2.5)

"$LINUX_WRITER" "Across" "${settings[@]}" >/dev/null
check "the Linux plug-in wrote $linuxFolder/UserPresets.xml" test -f "$linuxFolder/UserPresets.xml"
wine "$WINDOWS_WRITER" "Across" "${settings[@]}" >/dev/null
check "the Windows plug-in wrote %APPDATA%\\Garvo\\VELMIK TAPE Free\\UserPresets.xml" test -f "$windowsFolder/UserPresets.xml"
check "both wrote the same bytes" cmp "$linuxFolder/UserPresets.xml" "$windowsFolder/UserPresets.xml"

# A preset of each system's own, rendered there; then each file taken to the other system.
"$LINUX_WRITER" "From Linux" drive=90 character=2 mix=40 >/dev/null
wine "$WINDOWS_WRITER" "From Windows" drive=25 character=0 oversample=1 out_gain=-4 >/dev/null
linux --preset "From Linux" "$WORK/in.wav" "$WORK/linux-preset.wav" >/dev/null
windows --preset "From Windows" "$(winpath "$WORK/in.wav")" "$(winpath "$WORK/windows-preset.wav")" >/dev/null
cp "$linuxFolder/UserPresets.xml" "$WORK/linux-presets.xml"
cp "$windowsFolder/UserPresets.xml" "$linuxFolder/UserPresets.xml"
cp "$WORK/linux-presets.xml" "$windowsFolder/UserPresets.xml"

check "Windows lists the presets of the Linux file" \
    grep -qx '  From Linux' <<<"$(windows --info | sed -n '/^user presets/,/^latency/p')"
check "Linux lists the presets of the Windows file" \
    grep -qx '  From Windows' <<<"$(linux --info | sed -n '/^user presets/,/^latency/p')"
windows --preset "From Linux" "$(winpath "$WORK/in.wav")" "$(winpath "$WORK/windows-from-linux-preset.wav")" >/dev/null
linux --preset "From Windows" "$WORK/in.wav" "$WORK/linux-from-windows-preset.wav" >/dev/null
same "a Linux preset rendered on Windows" "$WORK/linux-preset.wav" "$WORK/windows-from-linux-preset.wav"
same "a Windows preset rendered on Linux" "$WORK/linux-from-windows-preset.wav" "$WORK/windows-preset.wav"
finish
