#!/usr/bin/env bash
# What the LV2 ecosystem's own tools (Debian's lilv-utils, sordi, lv2-dev) read from the
# LV2 bundle: the identity, ports, UI and presets that lv2ls/lv2info report, the eight
# parameters as the bundle declares them (sordi), and lv2_validate's findings, of which
# only the kinds JUCE 7.0.5's Turtle writer is known for are accepted.
#
# usage: lv2-tools-check.sh BUNDLE.lv2 URI RENDER_TOOL VST3_BUNDLE
#   the render tool lists the VST3's programs, which the LV2 must offer as presets.
# exit: 0 all checks passed, 1 a check failed, 2 usage error or missing tools
set -u
set -o pipefail

[ $# -eq 4 ] || { echo "usage: $0 BUNDLE.lv2 URI RENDER_TOOL VST3_BUNDLE" >&2; exit 2; }
BUNDLE=$(cd "$1" && pwd) || exit 2
URI=$2 RENDER=$3 VST3=$4
for tool in lv2ls lv2info sordi lv2_validate sord_validate; do
    command -v $tool >/dev/null || { echo "$tool not found (scripts/setup.sh installs it)" >&2; exit 2; }
done

# Only this bundle: no installed copy in a home or system folder may answer for the URI.
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK" LV2_PATH="$(dirname "$BUNDLE")"

NPASS=0 NFAIL=0
check() { # description, command...
    local what=$1
    shift
    if "$@"; then echo "PASS  $what"; NPASS=$((NPASS + 1)); else echo "FAIL  $what"; NFAIL=$((NFAIL + 1)); fi
}
has() { grep -qE -- "$2" <<<"$1"; }

# ---------------------------------------------------------------- lv2ls, lv2info
LISTED=$(lv2ls)
check "lv2ls lists the URI once" [ "$(grep -cxF "$URI" <<<"$LISTED")" = 1 ]
INFO=$(lv2info "$URI" 2>&1)
echo "$INFO" > "$WORK/lv2info.txt"
check "name" has "$INFO" $'^\tName: +VELMIK TAPE Free$'
check "author" has "$INFO" $'^\tAuthor: +Garvo$'
check "author's web site" has "$INFO" $'^\tAuthor Homepage: +https://garvo-audio.github.io/velmik$'
check "no author's address that points at a file" bash -c '! grep -q "Author Email:.*file:" "$1"' _ "$WORK/lv2info.txt"
check "latency reported by a port" has "$INFO" $'^\tHas latency: +yes'
check "an X11 UI" has "$INFO" 'Class: +http://lv2plug.in/ns/extensions/ui#X11UI'
check "the state interface" has "$INFO" 'Extension Data: +http://lv2plug.in/ns/ext/state#interface'
ports() { awk -v type="$1" -v dir="$2" '
    /^\tPort [0-9]+:/ { if (t && d) n++; t = d = 0 }
    index($0, type) { t = 1 }
    index($0, dir) { d = 1 }
    END { if (t && d) n++; print n + 0 }' "$WORK/lv2info.txt"; }
check "two audio inputs" [ "$(ports '#AudioPort' '#InputPort')" = 2 ]
check "two audio outputs" [ "$(ports '#AudioPort' '#OutputPort')" = 2 ]
check "an atom port each way (parameters, state)" [ "$(ports '#AtomPort' '#InputPort')$(ports '#AtomPort' '#OutputPort')" = 11 ]
check "enabled and free-wheeling control inputs" has "$INFO" $'Symbol: +enabled' 
check "a latency control output" has "$INFO" $'Symbol: +latency'

# The factory programs as presets, by name: the same list the VST3 host offers.
awk '/^\tPresets:/ { on = 1; sub(/^\tPresets: */, "") } on && /^\t\tPort|^\tPort/ { on = 0 } on && NF { gsub(/^[ \t]+|[ \t]+$/, ""); print }' \
    "$WORK/lv2info.txt" | sort > "$WORK/lv2-presets.txt"
"$RENDER" --plugin "$VST3" --info | sed -n 's/^  [0-9]*: //p' | sort > "$WORK/vst3-programs.txt"
check "$(wc -l < "$WORK/lv2-presets.txt") presets, named as the VST3's programs" \
    bash -c '[ -s "$1" ] && [ "$(wc -l < "$1")" = 14 ] && cmp -s "$1" "$2"' _ "$WORK/lv2-presets.txt" "$WORK/vst3-programs.txt"

# ---------------------------------------------------------------- the parameters (sordi)
(cd "$BUNDLE" && sordi dsp.ttl) > "$WORK/dsp.nt" 2>/dev/null
P="<$URI:" LV2="http://lv2plug.in/ns/lv2core#" UNITS="http://lv2plug.in/ns/extensions/units#"
triple() { grep -qF "$P$1> <$2> $3" "$WORK/dsp.nt"; }
number() { triple "$1" "$LV2$2" "\"$3\"^^<http://www.w3.org/2001/XMLSchema#"; }
# With the type of its values (the atom type of every message it sends); a switch has no limits.
# id, label, type, default, minimum, maximum (or - for none), unit (or -)
while read -r id label type default minimum maximum unit; do
    label=${label//_/ }
    check "parameter $id: \"$label\", atom:$type, $minimum..$maximum, default $default" \
        bash -c 'grep -qF "$1$2> <http://www.w3.org/2000/01/rdf-schema#label> \"$3\"" "$7" &&
                 grep -qF "$1$2> <http://www.w3.org/2000/01/rdf-schema#range> <http://lv2plug.in/ns/ext/atom#$9>" "$7" &&
                 grep -qF "$1$2> <${8}default> \"$4\"^^" "$7" &&
                 if [ "$5" = - ]; then ! grep -qE "^${1}$2> <${8}(minimum|maximum)>" "$7"
                 else grep -qF "$1$2> <${8}minimum> \"$5\"^^" "$7" && grep -qF "$1$2> <${8}maximum> \"$6\"^^" "$7"; fi' \
        _ "$P" "$id" "$label" "$default" "$minimum" "$maximum" "$WORK/dsp.nt" "$LV2" "$type"
    [ "$unit" = - ] || check "parameter $id in units:$unit" triple "$id" "${UNITS}unit" "<$UNITS$unit>"
done <<'EOF'
drive Drive Float 25 0 100 pc
in_gain Input Float 0 -24 24 db
out_gain Output Float 0 -24 24 db
auto_gain Auto_Gain Bool 1 - - -
oversample Oversampling Int 1 0 1 -
mix Mix Float 100 0 100 pc
character Character Int 0 0 2 -
EOF
# LV2 gives port properties to ports only: on a parameter a host may ignore them.
check "no port properties on parameters" bash -c '! grep -F "$2" "$3" | grep -qF "> <${1}portProperty> "' \
    _ "$LV2" "$P" "$WORK/dsp.nt"
# The plug-in's Bypass is the host's bypass, the "enabled" port, and not a property too.
check "Bypass is the enabled port alone" bash -c '! grep -qF "$1bypass>" "$2"' _ "$P" "$WORK/dsp.nt"
# Each choice's labels with the plain values the plug-in reads.
scale_points() { # id -> "value label" lines
    local node
    grep -F "$P$1> <${LV2}scalePoint>" "$WORK/dsp.nt" | awk '{print $3}' | while read -r node; do
        printf '%s %s\n' \
            "$(grep -F "$node <http://www.w3.org/1999/02/22-rdf-syntax-ns#value>" "$WORK/dsp.nt" | sed 's/.*> "\([^"]*\)".*/\1/')" \
            "$(grep -F "$node <http://www.w3.org/2000/01/rdf-schema#label>" "$WORK/dsp.nt" | sed 's/.*> "\([^"]*\)".*/\1/')"
    done | sort -n
}
check "Character: Tape 0, Tube 1, Transformer 2" [ "$(scale_points character | tr '\n' ,)" = "0 Tape,1 Tube,2 Transformer," ]
check "Oversampling: 1x 0, 2x 1" [ "$(scale_points oversample | tr '\n' ,)" = "0 1x,1 2x," ]

# ---------------------------------------------------------------- lv2_validate
# Known kinds, each from JUCE's writer: the presets' state key "Program" is no declared
# property; doap properties on the plug-in; the UI's extension data and optional features
# listed as LV2 extension data and features.
(cd "$BUNDLE" && lv2_validate manifest.ttl dsp.ttl ui.ttl) > "$WORK/validate.txt" 2>&1
check "lv2_validate read all three files" bash -c '! grep -q "^Skipping file [^/]" "$1" && grep -q "^Found [0-9]* errors" "$1"' \
    _ "$WORK/validate.txt"
awk -v uri="$URI" '
    function classify() {
        if (message == "") return
        if ((index(message, "Use of undefined property") || index(message, "has no label")) && index(block, uri ":Program"))
            print "known: the presets\047 state key"
        else if (index(message, "domain <http://usefulinc.com/ns/doap#Project>") && index(block, "usefulinc.com/ns/doap#"))
            print "known: doap properties on the plug-in"
        else if ((index(message, "range <http://lv2plug.in/ns/lv2core#ExtensionData>") ||
                  index(message, "range <http://lv2plug.in/ns/lv2core#Feature>")) && index(block, uri ":UI"))
            print "known: the UI\047s extension data and features"
        else
            print "UNKNOWN: " message " |" block
        message = ""
    }
    /^error: / { classify(); message = substr($0, 8); block = ""; next }
    /^Found / { classify(); next }
    message != "" { block = block " " $1 }
    END { classify() }' "$WORK/validate.txt" | sort | uniq -c > "$WORK/kinds.txt"
sed 's/^/      /' "$WORK/kinds.txt"
echo "      ($(grep '^Found' "$WORK/validate.txt"))"
check "lv2_validate finds no error of an unknown kind" bash -c '! grep -q UNKNOWN "$1"' _ "$WORK/kinds.txt"

echo "$NPASS passed, $NFAIL failed"
[ $NFAIL -eq 0 ]
