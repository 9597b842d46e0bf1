# JUCE's VST3 and LV2 wrappers read the bytes a host hands the plug-in (a project's saved
# state) before our code does. patches/juce-7.0.5-wrappers.patch adds the checks they lack;
# this applies it to copies of the two wrapper sources in the build tree and compiles the
# copies in place of Debian's originals, wherever JUCE's plug-in client targets are used.
# A JUCE whose wrappers no longer take the patch stops the configuration.

set(VELMIK_JUCE_PATCH "${CMAKE_SOURCE_DIR}/cmake/patches/juce-7.0.5-wrappers.patch")
get_target_property(juceModules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(patchedJuce "${CMAKE_BINARY_DIR}/juce-patched")

# The wrapper source that each format's client file (juce_audio_plugin_client_<format>.cpp) includes.
set(wrapperSourceVST3 VST3/juce_VST3_Wrapper.cpp)
set(wrapperSourceLV2 LV2/juce_LV2_Client.cpp)

file(REMOVE_RECURSE "${patchedJuce}")
foreach(format VST3 LV2)
    set(source "juce_audio_plugin_client/${wrapperSource${format}}")
    # Debian ships the sources with CRLF line endings; the patch is kept with LF.
    file(READ "${juceModules}/${source}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    file(WRITE "${patchedJuce}/${source}" "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${juceModules}/${source}")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VELMIK_JUCE_PATCH}")

find_program(VELMIK_PATCH_PROGRAM patch REQUIRED)
execute_process(
    COMMAND "${VELMIK_PATCH_PROGRAM}" --forward --fuzz=0 --batch --no-backup-if-mismatch --reject-file=- -p1
            -d "${patchedJuce}" -i "${VELMIK_JUCE_PATCH}"
    RESULT_VARIABLE patchResult
    OUTPUT_VARIABLE patchOutput
    ERROR_VARIABLE patchOutput)
if(NOT patchResult EQUAL 0)
    message(FATAL_ERROR "${VELMIK_JUCE_PATCH} does not apply to the JUCE wrappers in ${juceModules}: "
                        "the checks it carries are missing there. Port it to this JUCE.\n${patchOutput}")
endif()

# Every plug-in client target lists every format's client file; each is compiled only for
# its own format. Swap both for the patched sources in the targets of the formats we build.
foreach(kind VST3 LV2)
    get_target_property(sources juce_audio_plugin_client_${kind} INTERFACE_SOURCES)
    foreach(format VST3 LV2)
        set(original "${juceModules}/juce_audio_plugin_client/juce_audio_plugin_client_${format}.cpp")
        list(FIND sources "${original}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "JUCE's ${kind} client no longer compiles ${original}")
        endif()
        list(REMOVE_AT sources ${at})
        list(INSERT sources ${at} "${patchedJuce}/juce_audio_plugin_client/${wrapperSource${format}}")
    endforeach()
    set_property(TARGET juce_audio_plugin_client_${kind} PROPERTY INTERFACE_SOURCES "${sources}")
endforeach()
