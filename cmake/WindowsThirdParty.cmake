# Static Windows builds of the image libraries the framework decodes with (libpng, libjpeg) and of
# the XML parser the player layout is read with (expat) for the MinGW-w64 cross-build. Debian's
# JUCE leaves its bundled image libraries out, and Debian ships no Windows builds of any of them,
# so they are built here from Debian's own sources (the same versions as the Linux build's
# packages where the archive still has them), fetched at configure time by
# scripts/fetch-debian-source.sh and cached unpacked in TESSALY_WINDOWS_SOURCE_DIR. zlib comes
# from Debian's libz-mingw-w64-dev. Defines tessaly_system_image_libs and tessaly_system_xml_lib,
# as the Linux build does.

include(ExternalProject)

set(TESSALY_WINDOWS_SOURCE_DIR "${CMAKE_BINARY_DIR}/third-party-src" CACHE PATH
    "Where the Debian sources of libpng, libjpeg-turbo and expat are unpacked (kept between builds)")
set(_third_party_prefix "${CMAKE_BINARY_DIR}/third-party")

foreach(_entry "libpng;libpng1.6;libpng-dev" "libjpeg-turbo;libjpeg-turbo;libjpeg62-turbo-dev" "expat;expat;libexpat1-dev")
    list(GET _entry 0 _folder)
    list(GET _entry 1 _source_package)
    list(GET _entry 2 _binary_package)
    execute_process(
        COMMAND "${CMAKE_SOURCE_DIR}/scripts/fetch-debian-source.sh"
                "${TESSALY_WINDOWS_SOURCE_DIR}/${_folder}" "${_source_package}" "${_binary_package}"
        RESULT_VARIABLE _fetch_result)
    if(NOT _fetch_result EQUAL 0)
        message(FATAL_ERROR "Could not fetch Debian's source of ${_source_package}")
    endif()
endforeach()

# The sub-builds use this build's toolchain, type, generator and compiler cache.
set(_third_party_cmake_args
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=${_third_party_prefix}
    -DCMAKE_INSTALL_LIBDIR=lib
    -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON)

ExternalProject_Add(tessaly_windows_libpng
    SOURCE_DIR "${TESSALY_WINDOWS_SOURCE_DIR}/libpng"
    BINARY_DIR "${CMAKE_BINARY_DIR}/third-party-build/libpng"
    INSTALL_DIR "${_third_party_prefix}"
    CMAKE_ARGS ${_third_party_cmake_args}
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
        -DPNG_HARDWARE_OPTIMIZATIONS=ON -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON
    BUILD_BYPRODUCTS "${_third_party_prefix}/lib/libpng16.a"
    UPDATE_COMMAND ""
    USES_TERMINAL_BUILD FALSE)

ExternalProject_Add(tessaly_windows_libjpeg
    SOURCE_DIR "${TESSALY_WINDOWS_SOURCE_DIR}/libjpeg-turbo"
    BINARY_DIR "${CMAKE_BINARY_DIR}/third-party-build/libjpeg-turbo"
    INSTALL_DIR "${_third_party_prefix}"
    CMAKE_ARGS ${_third_party_cmake_args}
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target jpeg-static
    INSTALL_COMMAND ${CMAKE_COMMAND} -E make_directory <INSTALL_DIR>/lib <INSTALL_DIR>/include
        COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/libjpeg.a <INSTALL_DIR>/lib/libjpeg.a
        # jpegint.h too, as Debian installs it: the framework compiles with JPEG_INTERNALS.
        COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/jconfig.h <SOURCE_DIR>/jpeglib.h <SOURCE_DIR>/jmorecfg.h
                <SOURCE_DIR>/jerror.h <SOURCE_DIR>/jpegint.h <INSTALL_DIR>/include
        # jconfig.h declares boolean (unsigned char, as the library is built) only when Windows'
        # rpcndr.h has not; the framework includes jpeglib.h inside a namespace of its own after
        # windows.h and needs the declaration there too. Repeating a typedef is valid C and C++.
        COMMAND sed -i -e "s|^#ifndef __RPCNDR_H__.*$|#if 1|" <INSTALL_DIR>/include/jconfig.h
    BUILD_BYPRODUCTS "${_third_party_prefix}/lib/libjpeg.a"
    UPDATE_COMMAND "")

# Debian's source keeps the library in the expat folder of the upstream repository's layout.
# Debian builds it with its configure script, which defines XML_DTD as 1, and its security
# patches test that value; the CMake build's configuration header would define XML_DTD empty, so
# the same definition is given on the command line instead (the same features as Debian's).
ExternalProject_Add(tessaly_windows_libexpat
    SOURCE_DIR "${TESSALY_WINDOWS_SOURCE_DIR}/expat/expat"
    BINARY_DIR "${CMAKE_BINARY_DIR}/third-party-build/expat"
    INSTALL_DIR "${_third_party_prefix}"
    CMAKE_ARGS ${_third_party_cmake_args}
        -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF
        -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF
        -DEXPAT_DTD=OFF -DCMAKE_C_FLAGS=-DXML_DTD=1
    BUILD_BYPRODUCTS "${_third_party_prefix}/lib/libexpat.a"
    UPDATE_COMMAND ""
    USES_TERMINAL_BUILD FALSE)

# The include folder must exist when the imported targets are declared.
file(MAKE_DIRECTORY "${_third_party_prefix}/include")

add_library(tessaly_windows_png STATIC IMPORTED GLOBAL)
set_target_properties(tessaly_windows_png PROPERTIES
    IMPORTED_LOCATION "${_third_party_prefix}/lib/libpng16.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_third_party_prefix}/include"
    INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
add_dependencies(tessaly_windows_png tessaly_windows_libpng)

add_library(tessaly_windows_jpeg STATIC IMPORTED GLOBAL)
set_target_properties(tessaly_windows_jpeg PROPERTIES
    IMPORTED_LOCATION "${_third_party_prefix}/lib/libjpeg.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_third_party_prefix}/include")
add_dependencies(tessaly_windows_jpeg tessaly_windows_libjpeg)

add_library(tessaly_system_image_libs INTERFACE)
target_link_libraries(tessaly_system_image_libs INTERFACE tessaly_windows_png tessaly_windows_jpeg ZLIB::ZLIB)

# XML_STATIC: the header declares its functions for linking a DLL otherwise.
add_library(tessaly_windows_expat STATIC IMPORTED GLOBAL)
set_target_properties(tessaly_windows_expat PROPERTIES
    IMPORTED_LOCATION "${_third_party_prefix}/lib/libexpat.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_third_party_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS XML_STATIC)
add_dependencies(tessaly_windows_expat tessaly_windows_libexpat)

add_library(tessaly_system_xml_lib INTERFACE)
target_link_libraries(tessaly_system_xml_lib INTERFACE tessaly_windows_expat)
