# Compiles the JUCE modules exactly once, into one static library that the
# plug-in, the tools, the tests and the benchmarks all link. JUCE's modules are
# interface libraries carrying their sources, so linking them directly into
# several targets would compile them once per target.

add_library(velmik_juce STATIC)

target_link_libraries(velmik_juce
    PRIVATE
        juce::juce_audio_basics
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_core
        juce::juce_data_structures
        juce::juce_dsp
        juce::juce_events
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
    PUBLIC
        juce::juce_recommended_config_flags
        # Debian's JUCE links codecs and image libraries instead of its bundled copies: the
        # system's on Linux, ones cross-built from Debian's sources on Windows.
        ${VELMIK_JUCE_PLATFORM_LIBRARIES}
        velmik_flac)

target_compile_definitions(velmik_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_PLUGINHOST_VST3=1
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    INTERFACE
        $<TARGET_PROPERTY:velmik_juce,COMPILE_DEFINITIONS>)

# JUCE names a window that screen readers find without a title of its own (a plug-in editor's,
# whose root is the wrapper's) after JucePlugin_Name, else "JUCE Application". An option, not a
# definition: the definitions above are also every user's, and the plug-in's wrapper sources
# have theirs from juce_add_plugin.
target_compile_options(velmik_juce PRIVATE "-DJucePlugin_Name=\"${VELMIK_PRODUCT_NAME}\"")

if(VELMIK_JUCE_PLATFORM_INCLUDES)
    target_include_directories(velmik_juce BEFORE PRIVATE ${VELMIK_JUCE_PLATFORM_INCLUDES})
endif()
target_compile_definitions(velmik_juce INTERFACE ${VELMIK_JUCE_PLATFORM_DEFINITIONS})

# Everything that uses JUCE sees its headers as system headers, so our own
# warnings-as-errors apply to our code only.
target_include_directories(velmik_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:velmik_juce,INCLUDE_DIRECTORIES>)

set_target_properties(velmik_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# JUCE's copies of lilv, serd and sord are C, compiled as C++ in one file of its own. They call
# their callbacks through function pointer types of their own making, which clang's function
# check reports (GCC has no such check); the rest of JUCE and our code keep it.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND VELMIK_SANITIZE MATCHES "undefined")
    get_target_property(juceModulePath juce::juce_audio_processors INTERFACE_JUCE_MODULE_PATH)
    set_source_files_properties("${juceModulePath}/juce_audio_processors/juce_audio_processors_lv2_libs.cpp"
                                PROPERTIES COMPILE_OPTIONS -fno-sanitize=function)
endif()
