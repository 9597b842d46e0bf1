# What the Linux build takes from the system: Debian's libraries through pkg-config, the X
# window system, glibc's vector maths library, and the plug-in as VST3 and LV2.

set(VELMIK_PLUGIN_FORMATS VST3 LV2)

find_package(PkgConfig REQUIRED)
pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
find_package(nlohmann_json 3.10 CONFIG REQUIRED)
add_library(velmik_flac ALIAS PkgConfig::FLAC)
add_library(velmik_xml2 ALIAS PkgConfig::LIBXML2)
add_library(velmik_json ALIAS nlohmann_json::nlohmann_json)

# Debian's JUCE links the system's curl and image libraries instead of bundled copies.
set(VELMIK_JUCE_PLATFORM_LIBRARIES juce::pkgconfig_JUCE_CURL_LINUX_DEPS juce::pkgconfig_JUCE_IMG_LINUX_DEPS z)

# Sources of the product and the tools that differ between the systems.
set(VELMIK_CORE_PLATFORM_SOURCES
    editor/XEventQueue.cpp
    platform/CLocaleNumber_posix.cpp
    platform/Environment_posix.cpp
    platform/SharedFile_posix.cpp
    processor/Settings_linux.cpp)
set(VELMIK_CORE_PLATFORM_LIBRARIES X11)
# The hosting layer of the tools and tests, and the render tool.
set(VELMIK_HOSTING_PLATFORM_SOURCES EditorWindow_x11.cpp PluginLocations_linux.cpp)
set(VELMIK_RENDER_PLATFORM_SOURCES FileIdentity_posix.cpp WorkerProcess_posix.cpp)

# glibc's vector maths library evaluates tanh four samples at a time.
include(CheckLibraryExists)
check_library_exists(mvec _ZGVbN4v_tanhf "" VELMIK_HAVE_LIBMVEC)
if(VELMIK_HAVE_LIBMVEC AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    list(APPEND VELMIK_CORE_PLATFORM_SOURCES engine/VectorMath_libmvec.cpp)
    list(APPEND VELMIK_CORE_PLATFORM_LIBRARIES mvec)
else()
    list(APPEND VELMIK_CORE_PLATFORM_SOURCES engine/VectorMath_portable.cpp)
endif()
