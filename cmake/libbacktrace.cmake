# SPDX-License-Identifier: MIT
# GCC's libbacktrace for the Windows build. The cross compiler ships none, so
# it is built here from Debian's gcc-12-source (the GCC release tarball under
# /usr/src/gcc-12): its sources are unpacked into the build tree at configure
# time and compiled with the same toolchain as the program. The reader of PE
# images and their DWARF (pecoff.c) is the format used; the heap is the
# allocator (alloc.c, read.c); the two file routines it leaves to its host
# (backtrace_open and backtrace_close, posix.c upstream) are the program's
# own, in src/platform/win32_traceback.cpp, which open the file by its UTF-8
# name in binary mode. Defines the target hydrorand_libbacktrace.
set(HYDRORAND_GCC_SOURCE_DIR /usr/src/gcc-12 CACHE PATH "Debian's gcc-12-source")
file(GLOB gcc_tarballs ${HYDRORAND_GCC_SOURCE_DIR}/gcc-[0-9]*.tar.*)
list(LENGTH gcc_tarballs gcc_tarball_count)
if(NOT gcc_tarball_count EQUAL 1)
  message(FATAL_ERROR "GCC's source tarball not found in ${HYDRORAND_GCC_SOURCE_DIR}: install gcc-12-source")
endif()
list(GET gcc_tarballs 0 gcc_tarball)
get_filename_component(gcc_tarball_name ${gcc_tarball} NAME)
string(REGEX REPLACE "^(gcc-[0-9.]+).*" "\\1" gcc_top ${gcc_tarball_name})

set(unpacked ${CMAKE_BINARY_DIR}/gcc-source)
set(libbacktrace_source ${unpacked}/${gcc_top}/libbacktrace)
if(NOT EXISTS ${libbacktrace_source}/pecoff.c)
  message(STATUS "Unpacking libbacktrace from ${gcc_tarball}")
  file(MAKE_DIRECTORY ${unpacked})
  # Only the library and the shared headers it includes (dwarf2.h ...).
  execute_process(COMMAND tar xf ${gcc_tarball} --wildcards --no-wildcards-match-slash
                          "${gcc_top}/libbacktrace" "${gcc_top}/include"
                  WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE unpack_result)
  if(NOT unpack_result EQUAL 0 OR NOT EXISTS ${libbacktrace_source}/pecoff.c)
    message(FATAL_ERROR "Could not unpack libbacktrace from ${gcc_tarball}")
  endif()
endif()

# What libbacktrace's configure script finds for this target, written out.
set(generated ${CMAKE_BINARY_DIR}/libbacktrace-config)
file(WRITE ${generated}/config.h [=[
/* libbacktrace's configuration for x86_64-w64-mingw32. */
#define HAVE_ATOMIC_FUNCTIONS 1
#define HAVE_SYNC_FUNCTIONS 1
#define HAVE_DECL_STRNLEN 1
#define HAVE_DECL_GETPAGESIZE 0
#define HAVE_INTTYPES_H 1
#define HAVE_STDINT_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#define HAVE_STRINGS_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_SYS_TYPES_H 1
#define HAVE_UNISTD_H 1
#define STDC_HEADERS 1
#define SIZEOF_CHAR 1
#define SIZEOF_SHORT 2
#define SIZEOF_INT 4
#define SIZEOF_LONG 4
#define SIZEOF_VOID_P 8
]=])
file(WRITE ${generated}/backtrace-supported.h [=[
/* What libbacktrace supports when built for x86_64-w64-mingw32. */
#define BACKTRACE_SUPPORTED 1
#define BACKTRACE_USES_MALLOC 1
#define BACKTRACE_SUPPORTS_THREADS 1
#define BACKTRACE_SUPPORTS_DATA 0
]=])

# backtrace.h takes <stdint.h> through this name outside the GNU C library.
file(WRITE ${generated}/gstdint.h "#include <stdint.h>\n")

add_library(hydrorand_libbacktrace STATIC
  ${libbacktrace_source}/atomic.c
  ${libbacktrace_source}/dwarf.c
  ${libbacktrace_source}/fileline.c
  ${libbacktrace_source}/pecoff.c
  ${libbacktrace_source}/read.c
  ${libbacktrace_source}/alloc.c
  ${libbacktrace_source}/sort.c
  ${libbacktrace_source}/state.c)
target_include_directories(hydrorand_libbacktrace
  PRIVATE ${unpacked}/${gcc_top}/include
  PUBLIC ${generated} ${libbacktrace_source})
target_compile_definitions(hydrorand_libbacktrace PRIVATE _GNU_SOURCE)
# Someone else's code: its warnings are not the project's to fix.
target_compile_options(hydrorand_libbacktrace PRIVATE -w)
