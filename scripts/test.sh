#!/usr/bin/env bash
# The whole test suite: set up, build the release and the sanitizer flavours and
# run every test of both with ctest, on a virtual display; then the Windows build, whose
# tests run under Wine and compare with the release build.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --tests

# Tests never touch the user's own settings, presets or plug-ins: they run with a home of
# their own (an LV2 host would load an installed copy from ~/.lv2 before the one built here).
testHome=$(mktemp -d)
trap 'rm -rf "$testHome"' EXIT

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
# The counts of suppressed leaks would follow a tool's one line of error.
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

run() # flavour label-regex [targets...]
{
    local flavour=$1 labels=$2 start=$SECONDS
    shift 2
    echo "== $flavour =="
    "$root/scripts/build.sh" "$flavour" "$@"
    (cd "$root/build/$flavour" && HOME="$testHome" XDG_CONFIG_HOME="$testHome/.config" \
        xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j"$(nproc)" -L "$labels")
    echo "== $flavour: $((SECONDS - start)) s =="
}

run release '.'
run asan '.'
# The thread sanitizer checks the tests that run threads against each other.
run tsan 'threads' velmik_thread_tests
# libFuzzer, with clang, on host states, preset files and update documents, and on the
# states a host hands the plug-in's VST3 and LV2 through their wrappers.
run fuzz 'fuzz' velmik_fuzz_hoststate velmik_fuzz_presetfile velmik_fuzz_updatedocument velmik_fuzz_vst3state \
    velmik_fuzz_lv2state
# Windows: the bundle, the render tool and the installer cross-built with mingw-w64; their
# tests run under Wine, in a prefix of this run's own, and compare with the release build.
windowsRun()
{
    local start=$SECONDS
    echo "== windows =="
    "$root/scripts/build.sh" windows
    local wine
    wine=$(mktemp -d)
    (
        trap 'wineserver -k 2>/dev/null; rm -rf "$wine"' EXIT
        export WINEPREFIX=$wine/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
        cd "$root/build/windows"
        HOME="$testHome" xvfb-run -a -s "-screen 0 1920x1080x24" bash -c \
            'wineboot -i && ctest --output-on-failure -j"$(nproc)"'
    )
    echo "== windows: $((SECONDS - start)) s =="
}
windowsRun
