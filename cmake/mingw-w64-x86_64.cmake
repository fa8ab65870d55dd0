# Cross build for 64-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-x86-64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QVZ_MINGW_TRIPLET x86_64-w64-mingw32)
# The posix thread model: the win32 model of GCC 12 has no std::thread or std::mutex.
set(CMAKE_C_COMPILER ${QVZ_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QVZ_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QVZ_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QVZ_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked in, so that the programs run without MinGW's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests run under Wine when it is installed (Debian keeps wine64 outside the PATH).
find_program(QVZ_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QVZ_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QVZ_WINE64})
endif()

# nlohmann-json and CLI11 are header-only: the build machine's copies serve the target too.
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-host-headers.cmake)
