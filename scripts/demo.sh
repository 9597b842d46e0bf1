#!/usr/bin/env bash
# The main job on a fresh machine: set up, build, install the plug-in to ~/.vst3 and
# ~/.lv2 (where Linux hosts look for a user's plug-ins) and render a demo through both.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" product

bundle="$HOME/.vst3/VELMIK TAPE Free.vst3"
lv2="$HOME/.lv2/VELMIK TAPE Free.lv2"
rm -rf "$bundle" "$lv2"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
cp -r "$root/build/release/VST3/VELMIK TAPE Free.vst3" "$bundle"
cp -r "$root/build/release/LV2/VELMIK TAPE Free.lv2" "$lv2"
echo "installed: $bundle"
echo "installed: $lv2"
if command -v lv2ls >/dev/null; then
    echo "LV2 hosts see: $(LV2_PATH="$HOME/.lv2" lv2ls | grep -F garvo-audio)"
fi

mkdir -p "$root/out"
render="$root/build/release/velmik-render"
echo
echo "== the demo signal through VELMIK TAPE Free (Drive 60 %, Tape) =="
"$render" --plugin "$bundle" --set Drive=60 "$root/out/demo-tape.wav"
echo
echo "== the same through the LV2 =="
"$render" --plugin "$lv2" --set Drive=60 "$root/out/demo-tape-lv2.wav" | tail -n 1
echo
echo "== the same, bypassed, for comparison =="
"$render" --plugin "$bundle" --set Bypass=On "$root/out/demo-dry.wav" | tail -n 1
echo
echo "Listen to $root/out/demo-tape.wav against $root/out/demo-dry.wav."
