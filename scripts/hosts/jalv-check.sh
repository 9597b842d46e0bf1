#!/usr/bin/env bash
# The plug-in's LV2 editor in a host we did not write: jalv.gtk3 (Debian package jalv) on a JACK
# server with the dummy driver, on a virtual X display of its own.
#
# usage: jalv-check.sh /path/to/Plugin.lv2
#
#   1. start Xvfb on a free display, its screen kept as an XWD file (-fbdir) that the check reads,
#      and a JACK server (dummy driver, 48 kHz) under a name of its own
#   2. start jalv.gtk3 with the plug-in's URI, the bundle alone on LV2_PATH in a throw-away HOME
#   3. wait (each with a limit) for jalv's JACK ports, for its window, and for the plug-in's own
#      window inside it to show the editor: in that window, the editor's two background colours
#      must cover a large share and the picture must have many colours (an empty or generic GTK
#      window has a few light greys, an unpainted X window one colour)
#   4. save the window as a PNG, check that jalv still runs, stop jalv, JACK and Xvfb
#
# environment (all optional):
#   WORK=dir       work folder (default: a new mktemp dir under $TMPDIR or /tmp)
#   LV2_URI=uri    the URI to load (default: the one the bundle declares, found with lv2ls)
#   PICTURE=file   also copy the picture of jalv's window there
#   WAIT_LIMIT=s   limit of each wait (default 60)
#
# exit: 0 the editor showed in jalv; 1 it did not (or jalv, JACK or Xvfb failed); 2 usage error or
#       missing tools. The last line is "RESULT: ..." with the reason.
set -u
set -o pipefail

die()  { echo "RESULT: SETUP-ERROR: $*"; exit 2; }
fail() { echo "RESULT: FAILED: $*"; exit 1; }
now()  { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

[ $# -eq 1 ] || die "usage: $0 /path/to/Plugin.lv2"
case "${1%/}" in *.lv2) ;; *) die "not an .lv2 bundle: $1" ;; esac
[ -d "$1" ] || die "not a bundle directory: $1"
WAIT_LIMIT=${WAIT_LIMIT:-60}
for t in Xvfb jackd jack_wait jack_lsp jalv.gtk3 lv2ls xwininfo xwdtopnm pamcut ppmhist pnmtopng timeout; do
  command -v $t >/dev/null || die "$t not found (scripts/setup.sh installs xvfb jackd2 jalv lilv-utils x11-utils netpbm)"
done

# The editor's background colours (canvas and panels, editor/PluginEditor.cpp), as "r g b".
CANVAS="12 15 22"; PANEL="22 27 38"
# Shares of the plug-in's window that tell the editor is drawn: together the two background
# colours cover over a fifth of it (28 % at jalv's 896x381), and it has over 200 colours
# (text, knobs and graphs give thousands; an empty window has a handful).
MIN_BACKGROUND_PERCENT=20; MIN_COLOURS=200
# The editor is never smaller than half its design size, 730x310; a bound well below that tells
# its window from jalv's small ones.
MIN_W=400; MIN_H=150

T_START=$(now)
WORK=${WORK:-$(mktemp -d "${TMPDIR:-/tmp}/jalv-check.XXXXXX")}
mkdir -p "$WORK" || die "cannot create $WORK"
WORK=$(cd "$WORK" && pwd)
rm -rf "$WORK/home" "$WORK/run" "$WORK/fb" "$WORK"/*.log "$WORK"/*.ppm "$WORK/display"
mkdir -p "$WORK/home/.lv2" "$WORK/home/.config" "$WORK/run" "$WORK/fb"
chmod 700 "$WORK/run"
# A host takes the first bundle it finds for a URI: LV2_PATH holds only this copy.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_RUNTIME_DIR="$WORK/run" LV2_PATH="$WORK/home/.lv2"
# Our display has no access control: a cookie file of another display (xvfb-run's) is not needed.
unset XAUTHORITY
cp -r "$1" "$HOME/.lv2/" || die "cannot copy $1"
FOUND=$(lv2ls 2>&1)
[ "$(echo "$FOUND" | grep -c .)" = 1 ] || fail "lilv should find exactly one LV2 plug-in in $1, found: $FOUND"
URI=${LV2_URI:-$FOUND}
[ "$FOUND" = "$URI" ] || fail "the bundle declares URI '$FOUND', expected '$URI'"
NAME=$(lv2ls -n)
echo "== work dir: $WORK"
echo "== $URI ('$NAME')"

# ---------------------------------------------------------------- processes, stopped on any exit
PIDS=()
stop() { # pid name: SIGTERM, up to 10 s, then SIGKILL
  local pid=$1 i
  kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return; }
  kill -TERM "$pid" 2>/dev/null
  for i in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then echo "   $2 ($pid) ignored SIGTERM, killing it"; kill -KILL "$pid" 2>/dev/null; fi
  wait "$pid" 2>/dev/null
}
cleanup() { # in reverse order of start: the client, its server, the display
  local k
  for (( k = ${#PIDS[@]} - 2; k >= 0; k -= 2 )); do stop "${PIDS[k]}" "${PIDS[k + 1]}"; done
  PIDS=()
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# wait_for LIMIT WHAT COMMAND...: polls COMMAND until it succeeds; returns 1 when LIMIT seconds pass,
# fails the check at once when one of the started processes has ended.
wait_for() {
  local limit=$1 what=$2 t0 p
  shift 2
  t0=$(now)
  until "$@"; do
    for (( p = 0; p < ${#PIDS[@]}; p += 2 )); do
      kill -0 "${PIDS[p]}" 2>/dev/null || fail "${PIDS[p + 1]} ended while waiting for $what (see $WORK/${PIDS[p + 1]}.log)"
    done
    awk -v a="$t0" -v b="$(now)" -v l="$limit" 'BEGIN { exit !(b - a > l) }' && { echo "   gave up waiting for $what after $limit s"; return 1; }
    sleep 0.2
  done
  echo "   $what ($(secs "$t0" "$(now)") s)"
}

# ---------------------------------------------------------------- 1. display and JACK server
# -displayfd: Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x800x24 -fbdir "$WORK/fb" -nolisten tcp 3>"$WORK/display" >"$WORK/Xvfb.log" 2>&1 &
PIDS+=($! Xvfb)
echo "== Xvfb"
wait_for 30 "display" grep -q '^[0-9]' "$WORK/display" || fail "Xvfb did not start (see $WORK/Xvfb.log)"
export DISPLAY=":$(head -1 "$WORK/display")"
SCREEN="$WORK/fb/Xvfb_screen0"

# A server name of our own keeps clear of any other JACK server; -t: a client that falls behind on a
# busy machine costs xruns, not its connection.
export JACK_DEFAULT_SERVER="velmik-jalv-check-$$" JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -t 10000 -d dummy -r 48000 -p 512 >"$WORK/jackd.log" 2>&1 &
PIDS+=($! jackd)
echo "== jackd (dummy driver) as '$JACK_DEFAULT_SERVER' on display $DISPLAY"
jack_up() { timeout 5 jack_wait -c -s "$JACK_DEFAULT_SERVER" >/dev/null 2>&1; }
wait_for "$WAIT_LIMIT" "JACK server" jack_up || fail "JACK did not start (see $WORK/jackd.log)"

# ---------------------------------------------------------------- 2. jalv
CLIENT=velmik-jalv
T0=$(now)
NO_AT_BRIDGE=1 jalv.gtk3 --jack-name "$CLIENT" --exact-jack-name "$URI" </dev/null >"$WORK/jalv.log" 2>&1 &
PIDS+=($! jalv)
echo "== jalv.gtk3 $URI"
jalv_ports() {
  jack_lsp -p 2>/dev/null | awk -v c="$CLIENT:" 'index($0, c) == 1 { port = 1; next }
    port && /properties:/ { if (/input/) ins++; else if (/output/) outs++; port = 0 } END { exit !(ins == 2 && outs == 2) }'
}
wait_for "$WAIT_LIMIT" "jalv's JACK ports (2 in, 2 out)" jalv_ports || fail "jalv did not come up in JACK (see $WORK/jalv.log)"

# the plug-in's window: the deepest window inside jalv's top-level window (titled with the plug-in's
# name) at least MIN_W x MIN_H, as "id w h x y" (x y on the screen)
plugin_window() {
  xwininfo -root -tree 2>/dev/null | awk -v title="\"$NAME\": (\"jalv" -v mw=$MIN_W -v mh=$MIN_H '
    /^ *0x[0-9a-f]+ / {
      indent = match($0, /0x/)
      if (top && indent <= topIndent) exit
      if (index($0, title)) { top = 1; topIndent = indent; next }
      if (!top) next
      split($(NF - 1), size, /[x+-]/); split($NF, at, "+")
      if (size[1] >= mw && size[2] >= mh && indent > bestIndent) { bestIndent = indent; best = $1 " " size[1] " " size[2] " " at[2] " " at[3] }
    }
    END { if (best == "") exit 1; print best }'
}
window_shown() {
  WINDOW=$(plugin_window) || return 1
  xwininfo -id "${WINDOW%% *}" 2>/dev/null | grep -q 'Map State: IsViewable'
}
wait_for "$WAIT_LIMIT" "the plug-in's window inside jalv's window, mapped" window_shown ||
  fail "jalv shows no window of at least ${MIN_W}x$MIN_H inside its window '$NAME' (see $WORK/jalv.log)"

# ---------------------------------------------------------------- 3. the picture
# measure: cuts the plug-in's window (WINDOW) out of the screen file and sets BACKGROUND_PERCENT and COLOURS
measure() {
  read -r WIN_ID WIN_W WIN_H WIN_X WIN_Y <<<"$WINDOW"
  xwdtopnm "$SCREEN" 2>/dev/null | pamcut -left "$WIN_X" -top "$WIN_Y" -width "$WIN_W" -height "$WIN_H" >"$WORK/plugin-window.ppm" 2>/dev/null || return 1
  read -r BACKGROUND_PERCENT COLOURS < <(ppmhist -noheader "$WORK/plugin-window.ppm" 2>/dev/null |
    awk -v a="$CANVAS" -v b="$PANEL" -v n=$((WIN_W * WIN_H)) '
      { colours++; rgb = $1 " " $2 " " $3; if (rgb == a || rgb == b) background += $5 }
      END { printf "%d %d\n", 100 * background / n, colours }')
  [ -n "${COLOURS:-}" ]
}
# the editor may still be sizing its window: the window is looked up again with every picture
editor_drawn() {
  window_shown && measure && [ "$BACKGROUND_PERCENT" -ge $MIN_BACKGROUND_PERCENT ] && [ "$COLOURS" -ge $MIN_COLOURS ]
}
BACKGROUND_PERCENT=0; COLOURS=0
if ! wait_for "$WAIT_LIMIT" "editor drawn in it" editor_drawn; then
  pnmtopng "$WORK/plugin-window.ppm" >"$WORK/plugin-window.png" 2>/dev/null
  sed 's/^/   | /' "$WORK/jalv.log" | tail -20
  fail "jalv's window shows no editor: background colours cover $BACKGROUND_PERCENT % (want >= $MIN_BACKGROUND_PERCENT), $COLOURS colours (want >= $MIN_COLOURS); picture $WORK/plugin-window.png"
fi
echo "   window $WIN_ID ${WIN_W}x${WIN_H} at +$WIN_X+$WIN_Y: editor background $BACKGROUND_PERCENT %, $COLOURS colours ($(secs "$T0" "$(now)") s after jalv started)"

# the whole jalv window, menu bar included, as the picture of this run
TOP=$(xwininfo -root -tree | awk -v title="\"$NAME\": (\"jalv" 'index($0, title) { split($(NF - 1), s, /[x+-]/); split($NF, a, "+"); print s[1], s[2], a[2], a[3]; exit }')
read -r TOP_W TOP_H TOP_X TOP_Y <<<"$TOP"
xwdtopnm "$SCREEN" 2>/dev/null | pamcut -left "$TOP_X" -top "$TOP_Y" -width "$TOP_W" -height "$TOP_H" 2>/dev/null |
  pnmtopng >"$WORK/jalv-window.png" 2>/dev/null || fail "cannot save the picture of jalv's window"
[ -z "${PICTURE:-}" ] || { mkdir -p "$(dirname "$PICTURE")" && cp "$WORK/jalv-window.png" "$PICTURE"; } || fail "cannot copy the picture to $PICTURE"
echo "== picture: $WORK/jalv-window.png (${TOP_W}x${TOP_H})${PICTURE:+, $PICTURE}"

# ---------------------------------------------------------------- 4. still running, then stop
UI_LINE=$(grep -m1 '^UI:' "$WORK/jalv.log")
echo "== jalv: $UI_LINE"
[ "$(echo "$UI_LINE" | awk '{print $2}')" = "$URI:UI" ] || fail "jalv did not pick the plug-in's own UI ($URI:UI): '$UI_LINE'"
for (( p = 0; p < ${#PIDS[@]}; p += 2 )); do
  kill -0 "${PIDS[p]}" 2>/dev/null || fail "${PIDS[p + 1]} ended before the check did (see $WORK/${PIDS[p + 1]}.log)"
done
T2=$(now)
cleanup
rm -rf "$WORK/fb" "$WORK/plugin-window.ppm" # the screen file is 4 MB; the PNG keeps what it showed
echo "== stopped jalv, jackd and Xvfb ($(secs "$T2" "$(now)") s); total $(secs "$T_START" "$(now)") s"
echo "RESULT: the editor showed in jalv.gtk3 (${WIN_W}x${WIN_H}, background $BACKGROUND_PERCENT %, $COLOURS colours)"
