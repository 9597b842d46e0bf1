#!/usr/bin/env bash
# usage: scripts/build.sh [release|asan|tsan|fuzz|product|windows] [target...]
# Configures and builds one flavour (all targets, or the ones named) into build/<flavour>.
# product: the release build of the plug-in (VST3, LV2) and the render tool alone, into
# build/release, without the tests and benchmarks (and the packages they need).
# windows: the plug-in (VST3), the render tool, their tests and the zip and installer for
# 64-bit Windows, cross-built with mingw-w64 (setup.sh --tests installs it), after the
# libraries Debian has no Windows build of (scripts/windows-libraries.sh).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# Compiler caching that also hits in another clone of the project.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
flavour=${1:-release}
shift || true
dir=$flavour
testing=(-DBUILD_TESTING=ON)
if [[ "$flavour" == product ]]; then
    dir=release
    testing=(-DBUILD_TESTING=OFF -DVELMIK_BENCHMARKS=OFF)
    (($#)) || set -- VelmikTape_VST3 VelmikTape_LV2 velmik-render
fi
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done

case "$flavour" in
    release) flags=(-DCMAKE_BUILD_TYPE=Release -DVELMIK_BENCHMARKS=ON) ;;
    product) flags=(-DCMAKE_BUILD_TYPE=Release) ;;
    asan)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMIK_SANITIZE=address,undefined -DVELMIK_BENCHMARKS=OFF) ;;
    tsan)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMIK_SANITIZE=thread -DVELMIK_BENCHMARKS=OFF) ;;
    fuzz)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                    -DVELMIK_SANITIZE=address,undefined -DVELMIK_FUZZ=ON -DVELMIK_WERROR=OFF -DVELMIK_BENCHMARKS=OFF) ;;
    windows) toolchain=$root/cmake/toolchains/mingw-w64-x86_64.cmake
             libraries=$root/build/windows/libraries
             "$root/scripts/windows-libraries.sh" "$libraries" "$toolchain"
             flags=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELMIK_WINDOWS_LIBRARIES="$libraries/prefix"
                    -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 -DVELMIK_BENCHMARKS=OFF) ;;
    *) echo "usage: $0 [release|asan|tsan|fuzz|product|windows] [target...]" >&2; exit 2 ;;
esac

cmake -S "$root" -B "$root/build/$dir" "${flags[@]}" "${testing[@]}" >/dev/null
cmake --build "$root/build/$dir" -j"$(nproc)" "${targets[@]}"
