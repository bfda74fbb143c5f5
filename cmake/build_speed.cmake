# What keeps a build cheap: ccache shared by clones in any folder, the fastest linker found, one
# optimized configuration for the app, and test code compiled without optimization.

# ccache rewrites paths under the source folder as relative ones, so that a clone elsewhere hits
# the same entries (so no compile definition may hold an absolute path); the depend mode reads
# the compiler's own dependency file instead of preprocessing every miss again.
function(quenla_use_ccache)
  find_program(CCACHE_PROGRAM ccache)
  if(NOT CCACHE_PROGRAM)
    return()
  endif()
  set(launcher ${CMAKE_COMMAND} -E env
      CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
      CCACHE_NOHASHDIR=1
      CCACHE_DEPEND=1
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

# QFINDTESTDATA's folders are absolute paths in the definitions of everything that links
# Qt6::Test, which would keep a clone in another folder from sharing the compiler cache; no
# program uses them. Called after find_package(Qt6 COMPONENTS Test) in each folder that finds it.
macro(quenla_drop_testcase_dirs)
  get_target_property(_quenla_qttest_defs Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER _quenla_qttest_defs EXCLUDE REGEX "QT_TESTCASE_")
  set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${_quenla_qttest_defs}")
endmacro()
