# Packages built with CPack from the release build: a Debian package that installs the
# VST3 and LV2 bundles where Linux hosts look for system-wide plug-ins (/usr/lib/vst3,
# /usr/lib/lv2) and the render tool in /usr/bin, and a .tar.gz with the same tree
# (lib/vst3, lib/lv2, bin) to unpack under any prefix.
set(CPACK_PACKAGE_NAME "velmik-tape-free")
set(CPACK_PACKAGE_VENDOR "${VELMIK_COMPANY_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${VELMIK_COMPANY_WEBSITE}/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${VELMIK_PRODUCT_NAME}: tape-colour effect plug-in (VST3, LV2)")
set(CPACK_PACKAGE_DESCRIPTION
    "Colours a mono or stereo signal the way analogue tape and its electronics do: drive into an\n"
    "oversampled saturation with three characters (Tape, Tube, Transformer), the tone of a 15 ips\n"
    "tape machine, dry/wet mix, automatic level matching and a click-free bypass. As VST3 and LV2\n"
    "plug-ins, with velmik-render to render audio files through them.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_COMPONENTS_ALL vst3 lv2 tools)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELMIK_COMPANY_NAME} <velmik@garvo-audio.github.io>")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the plug-ins and the tool load (libcurl, libfreetype, libxml2, ...), as dpkg computes them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
