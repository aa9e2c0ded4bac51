# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64).
# The executables link the C and C++ runtimes statically, so each one runs
# alone on a bare Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RXK_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model gives the full C++ thread library.
set(CMAKE_C_COMPILER ${RXK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RXK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${RXK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RXK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Optimised builds ship without symbols.
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT "-s")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
