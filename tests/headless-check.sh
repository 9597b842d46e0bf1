#!/usr/bin/env bash
# A host without a display (a render server, a headless export) loads the plug-in, renders,
# saves and restores its state in both formats while an X server on :0 comes and goes. No part
# of the plug-in may connect to that server (JUCE's X code used to fall back to ":0.0" when
# DISPLAY was unset), and the server going away must not end the host (Xlib ends a process
# whose X connection breaks).
#
# It runs in namespaces of its own (user, network, mount) with a private /tmp/.X11-unix, so that
# its :0 is no other process's display and no other test's X server is taken for it.
# usage: headless-check.sh RENDER_TOOL VST3_BUNDLE LV2_BUNDLE WORK_DIR
set -euo pipefail

if [[ -z "${VELMIK_HEADLESS_INSIDE:-}" ]]; then
    mkdir -p "$4"
    VELMIK_HEADLESS_INSIDE=1 exec unshare --user --map-root-user --net --mount -- "$0" "$@"
fi

tool=$1 vst3=$2 lv2=$3 work=$4
rm -rf "${work:?}"/*
mkdir -p /tmp/.X11-unix "$work/home"
mount -t tmpfs tmpfs /tmp/.X11-unix
unset DISPLAY XAUTHORITY
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"

xlog="$work/xvfb.log"
: >"$xlog"
xserver=""
failures=0

# Waits up to a minute (a busy machine) for a condition.
waitFor() {
    for _ in $(seq 600); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

startX() {
    # -audit 2: the server logs every client that connects. -nolock: another server's lock file
    # for :0 in the shared /tmp is no concern of this private :0.
    Xvfb :0 -nolisten tcp -nolock -audit 2 >>"$xlog" 2>&1 &
    xserver=$!
    waitFor test -S /tmp/.X11-unix/X0 || { echo "FAIL: Xvfb on :0 did not start"; exit 1; }
}

stopX() {
    kill "$xserver"
    wait "$xserver" || true
    rm -f /tmp/.X11-unix/X0
}

partialOf() { compgen -G "$1.partial-*" >/dev/null; }

# Renders five minutes of the demo signal with an X server on :0 that stops once the render
# is under way; the render must end well all the same.
renderWhileXStops() { # name bundle args...
    local name=$1 bundle=$2
    shift 2
    local out="$work/$name.wav"
    startX
    "$tool" --plugin "$bundle" --seconds 300 "$@" "$out" >"$work/$name.log" 2>&1 &
    local render=$!
    if ! waitFor partialOf "$out"; then
        echo "FAIL: $name: the render did not begin"
        failures=$((failures + 1))
    fi
    stopX
    if wait "$render" && [[ -s "$out" ]]; then
        echo "ok: $name: rendered with DISPLAY unset while :0 went away"
    else
        echo "FAIL: $name: the render ended badly when the X server on :0 went away:"
        tail -n 5 "$work/$name.log"
        failures=$((failures + 1))
    fi
}

for format in vst3 lv2; do
    bundle=$vst3 state="$work/state.vstpreset"
    [[ $format == lv2 ]] && bundle=$lv2 state="$work/state.ttl"
    renderWhileXStops "$format-saved" "$bundle" --set Drive=70 --set Character=Tube --state-out "$state"
    renderWhileXStops "$format-restored" "$bundle" --state-in "$state"
    if cmp -s "$work/$format-saved.wav" "$work/$format-restored.wav"; then
        echo "ok: $format: the restored state renders the same samples"
    else
        echo "FAIL: $format: the restored state renders other samples"
        failures=$((failures + 1))
    fi
done

if grep -q "connected" "$xlog"; then
    echo "FAIL: the plug-in connected to the X server on :0 with DISPLAY unset:"
    grep "connected" "$xlog" | head -n 5
    failures=$((failures + 1))
else
    echo "ok: no client connected to the X server on :0"
fi

echo "$failures failed"
((failures == 0))
