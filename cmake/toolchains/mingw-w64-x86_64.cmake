# Cross-compiles for 64-bit Windows with Debian's mingw-w64 GCC, in its posix thread model:
# the default (win32) model lacks std::mutex and std::thread, which JUCE uses.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingwTriple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingwTriple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingwTriple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingwTriple}-windres)

# Headers and libraries come from the mingw-w64 tree (and the libraries cross-built into
# VELMIK_WINDOWS_LIBRARIES); programs, such as JUCE's juceaide, are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${mingwTriple} ${VELMIK_WINDOWS_LIBRARIES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Passed on to the libraries' own builds and to try_compile projects.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMIK_WINDOWS_LIBRARIES)
