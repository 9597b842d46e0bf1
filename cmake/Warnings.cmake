# JUCE's recommended warnings, as errors, for the project's own targets only.
add_library(velmik_warnings INTERFACE)
target_link_libraries(velmik_warnings INTERFACE juce::juce_recommended_warning_flags)
option(VELMIK_WERROR "Treat warnings in our code as errors" ON)
if(VELMIK_WERROR)
    target_compile_options(velmik_warnings INTERFACE -Werror)
endif()
