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

# quenla_batch_sources(<target> <root> <size> [ACROSS]): the target's .cpp files under <root> are
# compiled in batches of up to <size> files of one folder, or with ACROSS of any folders (a third
# of the cost: the headers are read once a batch). Each batch is a generated file that includes
# its files by their path below <root> (which must be on the target's include path), so its text
# is the same in any clone and ccache shares it. Each file's `kLog` is renamed for it (every file
# may keep one of its own); other names a file keeps to itself must differ within its folder, or
# with ACROSS within its target. A file that includes its own moc output, or is alone, is
# compiled as it is. -Wsubobject-linkage would take a coroutine frame using a file's local types
# for one declared in a header.
function(quenla_batch_sources target root size)
  set(across OFF)
  if(ARGC GREATER 3 AND ARGV3 STREQUAL "ACROSS")
    set(across ON)
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_filename_component(root ${root} ABSOLUTE)
  set(folders)
  foreach(src ${sources})
    get_filename_component(src ${src} ABSOLUTE BASE_DIR ${source_dir})
    if(NOT src MATCHES "\\.cpp$" OR NOT src MATCHES "^${root}/")
      continue()
    endif()
    file(STRINGS ${src} own_moc REGEX "^#include \".*\\.moc\"")
    if(own_moc)
      continue()
    endif()
    file(RELATIVE_PATH rel ${root} ${src})
    if(across)
      set(key batch)
    else()
      get_filename_component(folder ${rel} DIRECTORY)
      string(MAKE_C_IDENTIFIER "batch_${folder}" key)
    endif()
    list(APPEND folders ${key})
    list(APPEND ${key} ${rel})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(batches)
  foreach(key ${folders})
    list(LENGTH ${key} count)
    if(count LESS 2)
      continue()
    endif()
    foreach(rel ${${key}})
      set_source_files_properties(${root}/${rel} PROPERTIES HEADER_FILE_ONLY ON)
    endforeach()
    math(EXPR parts "(${count} + ${size} - 1) / ${size}")
    math(EXPR per "(${count} + ${parts} - 1) / ${parts}")
    set(index 0)
    set(content "")
    set(n 0)
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/batches/${target})
    foreach(rel ${${key}})
      string(MAKE_C_IDENTIFIER "${rel}" id)
      string(APPEND content "#define kLog kLog_${id}\n#include \"${rel}\"\n#undef kLog\n")
      math(EXPR n "${n} + 1")
      if(n EQUAL per)
        file(CONFIGURE OUTPUT ${out_dir}/${key}_${index}.cpp CONTENT "${content}")
        list(APPEND batches ${out_dir}/${key}_${index}.cpp)
        math(EXPR index "${index} + 1")
        set(content "")
        set(n 0)
      endif()
    endforeach()
    if(n GREATER 0)
      file(CONFIGURE OUTPUT ${out_dir}/${key}_${index}.cpp CONTENT "${content}")
      list(APPEND batches ${out_dir}/${key}_${index}.cpp)
    endif()
  endforeach()
  if(batches)
    target_sources(${target} PRIVATE ${batches})
    set_source_files_properties(${batches} TARGET_DIRECTORY ${target} PROPERTIES
      SKIP_UNITY_BUILD_INCLUSION ON SKIP_AUTOMOC ON COMPILE_OPTIONS -Wno-subobject-linkage)
  endif()
endfunction()
