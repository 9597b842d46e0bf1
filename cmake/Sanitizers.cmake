# VELMIK_SANITIZE=address,undefined or =thread instruments every target,
# JUCE included, so that the plug-in loaded into a test host is checked too.
set(VELMIK_SANITIZE "" CACHE STRING "Sanitizers to build with (e.g. address,undefined or thread)")

if(VELMIK_SANITIZE)
    add_compile_options(-fsanitize=${VELMIK_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=${VELMIK_SANITIZE})
    # JUCE's VST3 glue calls through COM-style interfaces that UBSan's vptr check misreads.
    if(VELMIK_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize=vptr)
    endif()
endif()

# VELMIK_FUZZ (with clang) builds the libFuzzer targets. Only our own code (velmik_core
# and the fuzz targets) carries the fuzzer's coverage: JUCE's timing-dependent
# housekeeping would otherwise steer the fuzzer differently from run to run.
option(VELMIK_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
