# What the Windows build (cross-compiled with mingw-w64, cmake/toolchains) takes: the libraries
# cross-built from Debian's sources by scripts/windows-libraries.sh into
# VELMIK_WINDOWS_LIBRARIES, mingw-w64's zlib, Debian's header-only JSON parser, and the plug-in
# as a VST3 only. Everything is linked statically, so the plug-in and the tools need no DLL
# that Windows does not have.

set(VELMIK_PLUGIN_FORMATS VST3)

if(NOT VELMIK_WINDOWS_LIBRARIES OR NOT EXISTS "${VELMIK_WINDOWS_LIBRARIES}/lib/libxml2.a")
    message(FATAL_ERROR "VELMIK_WINDOWS_LIBRARIES must name the folder scripts/windows-libraries.sh built "
                        "(scripts/build.sh windows does both)")
endif()

add_link_options(-static -static-libgcc -static-libstdc++)
# Release modules carry no symbol tables: half of the plug-in's size otherwise.
add_link_options($<$<CONFIG:Release>:-s>)

# A static library of the cross-built ones, with the definitions its headers expect when the
# library is not a DLL.
function(velmik_windows_library name file)
    find_library(${name}_LIBRARY NAMES ${file} PATHS "${VELMIK_WINDOWS_LIBRARIES}/lib" /usr/x86_64-w64-mingw32/lib
                 NO_DEFAULT_PATH REQUIRED)
    add_library(${name} STATIC IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${${name}_LIBRARY}")
    target_include_directories(${name} SYSTEM INTERFACE "${VELMIK_WINDOWS_LIBRARIES}/include" ${ARGN})
endfunction()

# mingw-w64's zlib by its static archive: its import library for zlib1.dll sits beside it.
velmik_windows_library(velmik_zlib libz.a)
velmik_windows_library(velmik_png libpng16.a)
velmik_windows_library(velmik_jpeg libjpeg.a)
velmik_windows_library(velmik_flac libFLAC.a)
velmik_windows_library(velmik_xml2 libxml2.a "${VELMIK_WINDOWS_LIBRARIES}/include/libxml2")
target_link_libraries(velmik_png INTERFACE velmik_zlib)
target_compile_definitions(velmik_flac INTERFACE FLAC__NO_DLL)
target_compile_definitions(velmik_xml2 INTERFACE LIBXML_STATIC)
target_link_libraries(velmik_xml2 INTERFACE ws2_32)

# nlohmann's JSON is header-only and the same for every system; its folder is linked into the
# build tree, so that the rest of the Linux headers stay out of the Windows compiler's view.
set(jsonHeaders "${CMAKE_BINARY_DIR}/json-headers")
file(MAKE_DIRECTORY "${jsonHeaders}")
file(CREATE_LINK /usr/include/nlohmann "${jsonHeaders}/nlohmann" SYMBOLIC)
add_library(velmik_json INTERFACE)
target_include_directories(velmik_json SYSTEM INTERFACE "${jsonHeaders}")

set(VELMIK_JUCE_PLATFORM_LIBRARIES velmik_png velmik_jpeg velmik_zlib)
# JUCE compiles the LV2 host's libraries (lilv, serd, sord, sratom) into itself: code that
# calls them, as our hosting does, declares them so, not as imports from DLLs.
set(VELMIK_JUCE_PLATFORM_DEFINITIONS LILV_STATIC SERD_STATIC SORD_STATIC SRATOM_STATIC)
set(VELMIK_JUCE_PLATFORM_INCLUDES "${CMAKE_CURRENT_LIST_DIR}/windows/jpeg-in-juce")

set(VELMIK_CORE_PLATFORM_SOURCES
    editor/XEventQueue_windows.cpp
    engine/VectorMath_portable.cpp
    platform/CLocaleNumber_windows.cpp
    platform/Environment_windows.cpp
    platform/SharedFile_windows.cpp
    processor/Settings_windows.cpp)
set(VELMIK_CORE_PLATFORM_LIBRARIES)
# The hosting layer of the tools and tests, and the render tool.
set(VELMIK_HOSTING_PLATFORM_SOURCES EditorWindow_windows.cpp PluginLocations_windows.cpp)
set(VELMIK_RENDER_PLATFORM_SOURCES FileIdentity_windows.cpp WorkerProcess_windows.cpp)
