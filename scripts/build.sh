#!/usr/bin/env bash
# usage: scripts/build.sh [release|asan|tsan|fuzz] [target...]
# Configures and builds one flavour (all targets, or the ones named) into build/<flavour>.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# Compiler caching that also hits in another clone of the project.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
flavour=${1:-release}
shift || true
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done

case "$flavour" in
    release) flags=(-DCMAKE_BUILD_TYPE=Release) ;;
    asan)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMIK_SANITIZE=address,undefined -DVELMIK_BENCHMARKS=OFF) ;;
    tsan)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMIK_SANITIZE=thread -DVELMIK_BENCHMARKS=OFF) ;;
    fuzz)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                    -DVELMIK_SANITIZE=address,undefined -DVELMIK_FUZZ=ON -DVELMIK_WERROR=OFF -DVELMIK_BENCHMARKS=OFF) ;;
    *) echo "usage: $0 [release|asan|tsan|fuzz] [target...]" >&2; exit 2 ;;
esac

cmake -S "$root" -B "$root/build/$flavour" "${flags[@]}" >/dev/null
cmake --build "$root/build/$flavour" -j"$(nproc)" "${targets[@]}"
