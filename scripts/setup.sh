#!/usr/bin/env bash
# Installs the Debian packages that building the plug-in and the render tool needs, and
# with --tests also those of the tests, the benchmarks and the packages.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake pkg-config ccache git
    # applies the mends carried for JUCE (cmake/JucePatches.cmake)
    patch
    # JUCE and the system libraries Debian's JUCE links instead of bundled code
    juce-modules-source libfreetype-dev libcurl4-gnutls-dev libflac-dev
    libpng-dev libjpeg-dev zlib1g-dev libasound2-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev
    # parsers for outside input: XML (host states, preset files) and JSON (the update document)
    libxml2-dev nlohmann-json3-dev
    # the fonts the editor draws with (its Japanese texts among them)
    fonts-dejavu-core fonts-ipaexfont-gothic
)

if [[ "${1:-}" == "--tests" ]]; then
    packages+=(
        # X extensions with which the editor tests and benchmark count what is drawn (DAMAGE)
        # and move the pointer as a user does (XTEST)
        libxdamage-dev libxtst-dev
        # tests and benchmarks: GoogleTest, Google Benchmark, clang for the fuzz targets,
        # Ardour and sox for the real-DAW check
        googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev ardour sox
        # the LV2 ecosystem's own tools: lv2info, lv2_validate (with sord_validate), jalv on a
        # dummy JACK server, lilv for a host of our own; and dpkg-shlibdeps for the Debian
        # package's dependencies
        lilv-utils lv2-dev liblilv-dev sordi jalv jackd2 dpkg-dev
        # virtual displays for the editor tests, and a desktop's window manager on them
        xvfb xauth openbox
        # the Windows build: mingw-w64's GCC (posix threads) and zlib, Debian's sources of the
        # libraries it has no Windows build of (dpkg-source, dpkg-dev), the installer (NSIS),
        # and Wine with the tools of its tests (a TLS server and client, unzip)
        g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nsis wine wine64 openssl curl unzip
        # pictures compared outside what moves (the editor on Windows against Linux)
        imagemagick
    )
elif [[ $# -gt 0 ]]; then
    echo "usage: $0 [--tests]" >&2
    exit 2
fi

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
    echo "setup: all ${#packages[@]} packages present"
    exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
