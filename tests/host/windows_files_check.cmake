# Run by ctest: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DVERSION=... -P windows_files_check.cmake
include(${SOURCE_DIR}/cmake/windows_resources.cmake)

# The version block: the build number modulo 65536 in the last field.
foreach(row "5.0.20|2026102402|5,0,20,56962|5.0.20+2026102402" "0.1.0|1|0,1,0,1|0.1.0+1" "1.2|65536|1,2,0,0|1.2+65536")
  string(REPLACE "|" ";" parts "${row}")
  list(GET parts 0 version)
  list(GET parts 1 build)
  list(GET parts 2 want_fields)
  list(GET parts 3 want_text)
  quenla_version_block("${version}" "${build}" fields text)
  if(NOT fields STREQUAL want_fields OR NOT text STREQUAL want_text)
    message(FATAL_ERROR "version block of ${version} build ${build}: ${fields} ${text}, expected ${want_fields} ${want_text}")
  endif()
endforeach()

find_program(MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)
find_program(WINDRES NAMES x86_64-w64-mingw32-windres)
if(NOT MINGW_CXX OR NOT WINDRES)
  message("SKIP: mingw-w64 is not installed (scripts/setup installs it)")
  return()
endif()

# Every Qt-free Windows source, and the manager above them.
file(GLOB_RECURSE sources ${SOURCE_DIR}/host/*_win32.cpp)
list(APPEND sources ${SOURCE_DIR}/host/bluetooth/bluetooth_manager.cpp)
# All at once: execute_process runs its commands side by side.
set(compiles)
foreach(source ${sources})
  list(APPEND compiles COMMAND ${MINGW_CXX} -std=c++23 -fsyntax-only -Wall -Wextra -Werror -I${SOURCE_DIR}/host ${source})
endforeach()
execute_process(${compiles} RESULTS_VARIABLE results OUTPUT_VARIABLE out ERROR_VARIABLE out)
foreach(source result IN ZIP_LISTS sources results)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "mingw-w64 refuses ${source}:\n${out}")
  endif()
  message("compiles for Windows: ${source}")
endforeach()

# The resources, compiled and read back.
file(MAKE_DIRECTORY ${WORK_DIR})
quenla_write_rc(${WORK_DIR}/quenla_pos.rc ${SOURCE_DIR}/host/windows ${VERSION} 2026102402)
execute_process(COMMAND ${WINDRES} -i ${WORK_DIR}/quenla_pos.rc -O res -o ${WORK_DIR}/quenla_pos.res
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed)
  message(FATAL_ERROR "windres refuses quenla_pos.rc:\n${out}")
endif()
execute_process(COMMAND ${WINDRES} -i ${WORK_DIR}/quenla_pos.res -O rc -o ${WORK_DIR}/read_back.rc
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed)
  message(FATAL_ERROR "windres cannot read back quenla_pos.res:\n${out}")
endif()
file(READ ${WORK_DIR}/read_back.rc back)
string(REPLACE " " "" compact "${back}")
string(REPLACE "." "," want_fields "${VERSION}")
foreach(want "FILEVERSION${want_fields},56962" "PRODUCTVERSION${want_fields},56962"
        "\"FileVersion\",\"${VERSION}+2026102402\"" "\"ProductName\",\"QuenlaPOS\""
        "\"InternalName\",\"quenla_pos\"" "\"OriginalFilename\",\"quenla_pos.exe\"" "10114/*RT_GROUP_ICON*/" "124/*RT_MANIFEST*/" "asInvoker"
        "PerMonitorV2" "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a")
  string(FIND "${compact}" "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the compiled resources lack ${want}:\n${back}")
  endif()
endforeach()
message("resources: icon 101, manifest and version ${VERSION}+2026102402 compile")
