#!/usr/bin/env bash
# The main job on a fresh machine: set up, build, install the plug-in to ~/.vst3
# and render a demo through the installed bundle.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release

bundle="$HOME/.vst3/VELMIK TAPE Free.vst3"
rm -rf "$bundle"
cmake --install "$root/build/release" --component plugin --prefix "$HOME/.vst3" >/dev/null
echo "installed: $bundle"

mkdir -p "$root/out"
render="$root/build/release/velmik-render"
echo
echo "== the demo signal through VELMIK TAPE Free (Drive 60 %, Tape) =="
"$render" --plugin "$bundle" --set Drive=60 "$root/out/demo-tape.wav"
echo
echo "== the same, bypassed, for comparison =="
"$render" --plugin "$bundle" --set Bypass=On "$root/out/demo-dry.wav" | tail -n 1
echo
echo "Listen to $root/out/demo-tape.wav against $root/out/demo-dry.wav."
