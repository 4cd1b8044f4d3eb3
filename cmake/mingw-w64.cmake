# Cross-build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix).
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
#
# The -posix compilers are named explicitly: the framework needs std::mutex and std::thread, which
# the -win32 thread model of the same package lacks. Everything is linked statically (the C++
# runtime, libgcc and winpthread included), so the plug-in DLLs and the test host need nothing
# beside them but the system's own DLLs.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESSALY_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSALY_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSALY_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSALY_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${TESSALY_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TESSALY_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Headers and libraries come from the MinGW-w64 tree only (zlib from libz-mingw-w64-dev); build
# tools such as the framework's juceaide run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TESSALY_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The framework's CMake package is architecture-independent source; take the build machine's.
if(NOT JUCE_DIR)
    file(GLOB _tessaly_juce_dirs /usr/lib/*/cmake/JUCE-7.* /usr/lib/cmake/JUCE-7.*)
    if(_tessaly_juce_dirs)
        list(GET _tessaly_juce_dirs 0 _tessaly_juce_dir)
        set(JUCE_DIR "${_tessaly_juce_dir}" CACHE PATH "Folder of JUCEConfig.cmake")
    endif()
endif()

set(ZLIB_USE_STATIC_LIBS ON)

# M_PI and friends, which glibc declares by default and MinGW's math.h only on request.
set(CMAKE_C_FLAGS_INIT "-D_USE_MATH_DEFINES")
set(CMAKE_CXX_FLAGS_INIT "-D_USE_MATH_DEFINES")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs built here (the tests, also when listed at build time) run under Wine in a prefix of
# this build's own, quietly, and without asking to install Mono or Gecko.
find_program(TESSALY_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT TESSALY_WINE)
    find_program(TESSALY_WINE NAMES wine64 wine)
endif()
# The host checks under Wine (tests/CMakeLists.txt) run in the same prefix with the same options.
set(TESSALY_WINE_ENVIRONMENT
    WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=" WINEARCH=win64)
find_program(TESSALY_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT TESSALY_WINESERVER)
    find_program(TESSALY_WINESERVER NAMES wineserver)
endif()
if(TESSALY_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR env ${TESSALY_WINE_ENVIRONMENT} ${TESSALY_WINE})
endif()
