# Every relative link of the given Markdown files must name a file or folder that exists.
#   cmake -DROOT=<checkout> -DFILES=README.md,docs -P links_check.cmake
# FILES holds files and folders relative to ROOT, split by commas; a folder stands for the .md
# files under it.
# Addresses with a scheme (https:, mailto:) and links to a place in the same file (#...) are
# skipped; a link's own #place is cut off and not checked. Code blocks and code spans are
# skipped, so a sample written in backticks is no link.
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT OR NOT FILES)
  message(FATAL_ERROR "usage: cmake -DROOT=<checkout> -DFILES=<files and folders> -P links_check.cmake")
endif()

string(REPLACE "," ";" entries "${FILES}")
set(documents "")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${ROOT}/${entry}")
    file(GLOB_RECURSE found "${ROOT}/${entry}/*.md")
    list(APPEND documents ${found})
  elseif(EXISTS "${ROOT}/${entry}")
    list(APPEND documents "${ROOT}/${entry}")
  else()
    message(SEND_ERROR "BROKEN LINK: ${entry}: no such file to check")
  endif()
endforeach()
list(SORT documents)

set(checked 0)
set(broken 0)
foreach(document IN LISTS documents)
  file(READ "${document}" text)
  file(RELATIVE_PATH shown "${ROOT}" "${document}")
  get_filename_component(base "${document}" DIRECTORY)
  # Code first: fenced blocks, then code spans (neither crosses a backtick of its own).
  string(REGEX REPLACE "```[^`]*```" "" text "${text}")
  string(REGEX REPLACE "`[^`\n]*`" "" text "${text}")
  # Inline links "](target)" and reference definitions "[name]: target", taken one at a time
  # from the rest of the text (no CMake list: brackets and semicolons in prose would split it).
  string(REGEX REPLACE "\n[ ]*\\[[^]\n]+\\]:[ ]+([^ \n]+)" "](\\1)" text "${text}")
  while(TRUE)
    string(FIND "${text}" "](" at)
    if(at EQUAL -1)
      break()
    endif()
    math(EXPR start "${at} + 2")
    string(SUBSTRING "${text}" ${start} -1 text)
    string(REGEX MATCH "^<?([^)> \n]*)" found "${text}")
    set(target "${CMAKE_MATCH_1}")
    if(target STREQUAL "" OR target MATCHES "^#" OR target MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:")
      continue()
    endif()
    string(REGEX REPLACE "#.*$" "" target "${target}")
    string(REPLACE "%20" " " target "${target}")
    math(EXPR checked "${checked} + 1")
    if(target MATCHES "^/")
      set(path "${ROOT}${target}")
    else()
      set(path "${base}/${target}")
    endif()
    if(NOT EXISTS "${path}")
      message("BROKEN LINK: ${shown}: ${target}")
      math(EXPR broken "${broken} + 1")
    endif()
  endwhile()
endforeach()

list(LENGTH documents count)
if(broken GREATER 0)
  message(FATAL_ERROR "${broken} broken link(s) in ${count} file(s)")
endif()
message("links held: ${checked} relative link(s) in ${count} file(s)")
