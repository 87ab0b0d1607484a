# Cross-compiling for 64-bit Windows with Debian's mingw-w64 toolchain (posix thread model,
# which Qt and std::thread need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KALVET_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KALVET_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KALVET_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KALVET_MINGW_TRIPLET}-windres)

# Libraries and headers of the target come from the mingw sysroot and from the prefixes given
# in CMAKE_PREFIX_PATH (the project's cache of the target's libraries); programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KALVET_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests built for the target run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# The prefixes of the target's libraries are roots of their own, searched as they are.
if(CMAKE_PREFIX_PATH)
  list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
endif()
