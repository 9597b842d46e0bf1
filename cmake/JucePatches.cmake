# JUCE's code runs in our process before ours does, and some of it needs mending:
# - patches/juce-7.0.5-vst3.patch and juce-7.0.5-lv2.patch: the VST3 and LV2 wrappers read
#   the bytes a host hands the plug-in (a project's saved state) and lack checks on them, and
#   the VST3 wrapper allocated on the audio thread in every block;
# - patches/juce-7.0.5-flagcache.patch: both wrappers paid for a locked exchange and a walk
#   over the parameter flags in every block;
# - patches/juce-7.0.5-x11.patch: the X11 window code, which gives an editor embedded in a
#   host's window under a window manager no keys, keeps unused keys from the host and opens a
#   display of its own when the host has none;
# - patches/juce-7.0.5-lv2host.patch: the LV2 host, which the render tool and the tests load
#   the LV2 through, reads choices only from port properties and truncates whole numbers.
# Each patch is applied to copies of the sources it changes, in the build tree; the copies are
# compiled in place of Debian's originals, wherever JUCE's targets are used. A JUCE that no
# longer takes a patch stops the configuration.

get_target_property(juceModules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(patchedJuce "${CMAKE_BINARY_DIR}/juce-patched")
file(REMOVE_RECURSE "${patchedJuce}")
find_program(VELMIK_PATCH_PROGRAM patch REQUIRED)

# Copies `sources` (paths inside JUCE's module folder) into the build tree and applies `patch`.
function(velmik_patch_juce patch)
    foreach(source ${ARGN})
        # Debian ships the sources with CRLF line endings; the patches are kept with LF.
        file(READ "${juceModules}/${source}" text)
        string(REPLACE "\r\n" "\n" text "${text}")
        file(WRITE "${patchedJuce}/${source}" "${text}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${juceModules}/${source}")
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch}")

    execute_process(
        COMMAND "${VELMIK_PATCH_PROGRAM}" --forward --fuzz=0 --batch --no-backup-if-mismatch --reject-file=- -p1
                -d "${patchedJuce}" -i "${patch}"
        RESULT_VARIABLE patchResult
        OUTPUT_VARIABLE patchOutput
        ERROR_VARIABLE patchOutput)
    if(NOT patchResult EQUAL 0)
        message(FATAL_ERROR "${patch} does not apply to JUCE in ${juceModules}: "
                            "what it mends is broken there again. Port it to this JUCE.\n${patchOutput}")
    endif()
endfunction()

# Swaps `original` for `replacement` in the sources that JUCE's interface target `target` carries.
function(velmik_swap_juce_source target original replacement)
    get_target_property(sources ${target} INTERFACE_SOURCES)
    list(FIND sources "${original}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "JUCE's ${target} no longer compiles ${original}")
    endif()
    list(REMOVE_AT sources ${at})
    list(INSERT sources ${at} "${replacement}")
    set_property(TARGET ${target} PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()

# The wrappers. Every plug-in client target lists every format's client file; each is compiled
# only for its own format. Both are swapped for the patched wrapper sources (which include their
# headers by module path) in the targets of the formats we build.
set(wrapperSourceVST3 VST3/juce_VST3_Wrapper.cpp)
set(wrapperSourceLV2 LV2/juce_LV2_Client.cpp)
velmik_patch_juce("${CMAKE_SOURCE_DIR}/cmake/patches/juce-7.0.5-vst3.patch"
                  juce_audio_plugin_client/${wrapperSourceVST3} juce_audio_processors/format_types/juce_VST3Common.h)
velmik_patch_juce("${CMAKE_SOURCE_DIR}/cmake/patches/juce-7.0.5-lv2.patch"
                  juce_audio_plugin_client/${wrapperSourceLV2})
velmik_patch_juce("${CMAKE_SOURCE_DIR}/cmake/patches/juce-7.0.5-flagcache.patch"
                  juce_audio_processors/utilities/juce_FlagCache.h)
foreach(kind VST3 LV2)
    foreach(format VST3 LV2)
        velmik_swap_juce_source(juce_audio_plugin_client_${kind}
                                "${juceModules}/juce_audio_plugin_client/juce_audio_plugin_client_${format}.cpp"
                                "${patchedJuce}/juce_audio_plugin_client/${wrapperSource${format}}")
    endforeach()
endforeach()

# The X11 code. The module's one source file includes its platform files by relative paths: the
# patched copy finds the patched files beside it first and everything else in the module itself.
set(guiBasics juce_gui_basics)
velmik_patch_juce("${CMAKE_SOURCE_DIR}/cmake/patches/juce-7.0.5-x11.patch"
                  ${guiBasics}/juce_gui_basics.cpp ${guiBasics}/native/juce_linux_Windowing.cpp
                  ${guiBasics}/native/x11/juce_linux_XWindowSystem.cpp)
velmik_swap_juce_source(juce_gui_basics "${juceModules}/${guiBasics}/juce_gui_basics.cpp"
                        "${patchedJuce}/${guiBasics}/juce_gui_basics.cpp")
set_source_files_properties("${patchedJuce}/${guiBasics}/juce_gui_basics.cpp" PROPERTIES COMPILE_OPTIONS
    "-iquote;${juceModules}/${guiBasics};-iquote;${juceModules}/${guiBasics}/native;-iquote;${juceModules}/${guiBasics}/native/x11")

# The LV2 host, the same way: the module's one source file finds the patched host beside it (and
# the patched flag cache, which its hosts share with the wrappers) and the rest in the module.
set(audioProcessors juce_audio_processors)
velmik_patch_juce("${CMAKE_SOURCE_DIR}/cmake/patches/juce-7.0.5-lv2host.patch"
                  ${audioProcessors}/juce_audio_processors.cpp ${audioProcessors}/format_types/juce_LV2PluginFormat.cpp)
velmik_swap_juce_source(juce_audio_processors "${juceModules}/${audioProcessors}/juce_audio_processors.cpp"
                        "${patchedJuce}/${audioProcessors}/juce_audio_processors.cpp")
set_source_files_properties("${patchedJuce}/${audioProcessors}/juce_audio_processors.cpp" PROPERTIES COMPILE_OPTIONS
    "-iquote;${juceModules}/${audioProcessors};-iquote;${juceModules}/${audioProcessors}/format_types")
