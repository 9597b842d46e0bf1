#!/usr/bin/env bash
# usage: scripts/windows-libraries.sh DIR TOOLCHAIN
# Cross-builds for 64-bit Windows the libraries that Debian ships no mingw build of (libpng,
# libjpeg, libxml2, FLAC), as static libraries installed into DIR/prefix. Their sources are
# Debian's own source packages for this release, fetched with apt through a source list of
# this script's own (DIR/apt), so the machine's apt set-up stays as it is; apt checks the
# archive's signature with Debian's keyring and every file's hash against the signed index.
# A library already built (DIR/prefix/.built-NAME) is not fetched or built again.
set -euo pipefail

dir=$(mkdir -p "$1" && cd "$1" && pwd)
toolchain=$2
prefix=$dir/prefix
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
release=bookworm

# source package, then the options of its CMake build (libxml2 declares its functions for
# export from a DLL unless told it is static, and the plug-in would export them all)
declare -A options=(
    [libpng1.6]="-DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF
                 -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON -DSKIP_INSTALL_FILES=ON"
    [libjpeg-turbo]="-DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF"
    [libxml2]="-DBUILD_SHARED_LIBS=OFF -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_LZMA=OFF
               -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF
               -DLIBXML2_WITH_MODULES=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_TESTS=OFF
               -DCMAKE_C_FLAGS=-DLIBXML_STATIC"
    [flac]="-DBUILD_SHARED_LIBS=OFF -DWITH_OGG=OFF -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF
            -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_STACK_PROTECTOR=OFF"
)
order=(libpng1.6 libjpeg-turbo libxml2 flac)

wanted=()
for package in "${order[@]}"; do
    [[ -e "$prefix/.built-$package" ]] || wanted+=("$package")
done
((${#wanted[@]})) || exit 0

# The machine's own Debian archive for this release, as a source archive.
archive=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT) $(TARGET_OF)' |
    awk -v release="$release" '$2 == release && $3 == "main" && $4 == "deb" { print $1; exit }')
if [[ -z "$archive" ]]; then
    echo "windows-libraries: no Debian archive for $release main in apt's sources (run apt-get update)" >&2
    exit 1
fi
# A build in another clone of the project compiles the same sources: ccache (with the
# CCACHE_BASEDIR that build.sh sets) answers for them.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
apt=$dir/apt
mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial" "$dir/sources"
echo "deb-src [signed-by=$keyring] $archive $release main" >"$apt/sources.list"
aptOptions=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
            -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "APT::Sandbox::User=root" -qq)
apt-get "${aptOptions[@]}" update

for package in "${wanted[@]}"; do
    work=$dir/sources/$package
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && apt-get "${aptOptions[@]}" source --download-only "$package" >/dev/null)
    # Unpacked with Debian's patches applied; the hashes were checked against the signed index.
    dpkg-source --no-check -x "$work"/*.dsc "$work/source" >/dev/null
    echo "windows-libraries: building $(basename "$work"/*.dsc .dsc)"
    # shellcheck disable=SC2086 # the options are words
    cmake -S "$work/source" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELMIK_WINDOWS_LIBRARIES="$prefix" \
        ${launcher[@]+"${launcher[@]}"} \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
        ${options[$package]} >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 1; }
    cmake --build "$work/build" -j"$(nproc)" >"$work/build.log" 2>&1 || { tail -50 "$work/build.log" >&2; exit 1; }
    cmake --install "$work/build" >/dev/null
    # JUCE's JPEG reader declares the library's internals too, as Debian's libjpeg-dev installs them.
    if [[ "$package" == libjpeg-turbo ]]; then
        cp "$work/source/jpegint.h" "$prefix/include/"
    fi
    rm -rf "$work/build"
    touch "$prefix/.built-$package"
done
