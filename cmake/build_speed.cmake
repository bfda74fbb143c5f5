# What keeps a build cheap: ccache shared by clones in any folder, the fastest linker found, one
# optimized configuration for the app, and test code compiled without optimization.

# ccache rewrites paths under the source folder as relative ones, so that a clone elsewhere hits
# the same entries (so no compile definition may hold an absolute path); the depend mode reads
# the compiler's own dependency file instead of preprocessing every miss again; the sloppiness lets
# it cache files compiled with a precompiled header.
function(quenla_use_ccache)
  find_program(CCACHE_PROGRAM ccache)
  if(NOT CCACHE_PROGRAM)
    return()
  endif()
  set(launcher ${CMAKE_COMMAND} -E env
      CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
      CCACHE_NOHASHDIR=1
      CCACHE_DEPEND=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_MAXSIZE=${QUENLA_CCACHE_SIZE}
      ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
endfunction()

# mold, else lld, else the system linker.
function(quenla_use_fast_linker)
  include(CheckLinkerFlag)
  foreach(linker mold lld)
    string(TOUPPER ${linker} upper)
    check_linker_flag(CXX -fuse-ld=${linker} QUENLA_HAS_${upper})
    if(QUENLA_HAS_${upper})
      add_link_options(-fuse-ld=${linker})
      message(STATUS "Linker: ${linker}")
      return()
    endif()
  endforeach()
endfunction()

# Test code is compiled without optimization (the app it tests is optimized) and, in an optimized
# build, without debug information.
function(quenla_test_code target)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${target} PRIVATE -O0 -g0)
  endif()
endfunction()

# moc reads every header a header includes, through each include folder of its target, to learn
# the macros; in the compiler's own folders it finds only the standard and C libraries, which
# declare nothing moc needs and cost most of its time. quenla_lean_moc(), called at the end of the
# top CMakeLists.txt, runs moc without those folders for every target with AUTOMOC.
function(quenla_lean_moc)
  if(NOT CMAKE_HOST_UNIX OR NOT TARGET Qt6::moc)
    return()
  endif()
  get_target_property(moc Qt6::moc LOCATION)
  set(skipped "")
  foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    string(APPEND skipped "|-I${dir}")
  endforeach()
  if(skipped STREQUAL "")
    return()
  endif()
  string(SUBSTRING "${skipped}" 1 -1 skipped)
  set(wrapper ${PROJECT_BINARY_DIR}/lean_moc)
  file(CONFIGURE OUTPUT ${wrapper} CONTENT [[#!/bin/sh
# moc without the compiler's own include folders (quenla_lean_moc in cmake/build_speed.cmake).
for arg do
  shift
  case "$arg" in
    @skipped@) ;;
    *) set -- "$@" "$arg" ;;
  esac
done
exec "@moc@" "$@"
]] @ONLY)
  file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(automoc ${target} AUTOMOC)
      if(automoc)
        set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper})
      endif()
    endforeach()
  endwhile()
endfunction()

# QFINDTESTDATA's folders are absolute paths in the definitions of everything that links
# Qt6::Test, which would keep a clone in another folder from sharing the compiler cache; no
# program uses them. Called after find_package(Qt6 COMPONENTS Test) in each folder that finds it.
macro(quenla_drop_testcase_dirs)
  get_target_property(_quenla_qttest_defs Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER _quenla_qttest_defs EXCLUDE REGEX "QT_TESTCASE_")
  set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${_quenla_qttest_defs}")
endmacro()

# quenla_unity(<target> <size>): the target's sources are compiled in batches of up to <size> files
# by CMake's unity build, so that the headers they share are read once a batch. A name a file keeps
# for itself goes in `namespace { namespace QUENLA_UNITY_ID { ... } }` where two files of a target
# would otherwise clash; a file that cannot share a batch sets SKIP_UNITY_BUILD_INCLUSION.
# -Wsubobject-linkage would take a class of a batch using a file's local types for one declared in
# a header.
function(quenla_unity target size)
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ON
    UNITY_BUILD_MODE BATCH
    UNITY_BUILD_BATCH_SIZE ${size}
    UNITY_BUILD_UNIQUE_ID QUENLA_UNITY_ID)
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# quenla_skip_moc_pch(<target>): the file in which AUTOMOC gathers the moc output of a target's
# headers is compiled without the precompiled header. A test program's is empty but for one line,
# and loading the header it reuses was all its cost.
function(quenla_skip_moc_pch target)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
