# Checks of the deployment settings, shared by the top CMakeLists.txt and its test.

# Sets `out` to why `value` cannot stand as the address of a server the till talks to, or to
# "" when it can: plain http:// (or ws://) is allowed for a loopback host only.
function(quenla_address_problem value out)
  set(problem "")
  string(TOLOWER "${value}" lower)
  if(lower MATCHES "^(http|ws)://")
    set(scheme "${CMAKE_MATCH_1}")
    if(NOT lower MATCHES "^(http|ws)://(127\\.[0-9]+\\.[0-9]+\\.[0-9]+|localhost|\\[::1\\])(:[0-9]+)?(/.*)?$")
      set(problem "plain ${scheme}:// is allowed for a loopback host only (127.x.x.x, localhost, [::1]); use https://")
    endif()
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# Sets `out` to why `value` cannot stand as a size in bytes, or to "".
function(quenla_size_problem value out)
  set(problem "")
  if(NOT value MATCHES "^[1-9][0-9]*$" OR value GREATER 9007199254740991)
    set(problem "a whole number of bytes above 0 is required")
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# Sets `out` to why `value` cannot stand as the dearest catalogue price, or to "". Whole
# currency units up to 10^9, far inside the amounts a double holds to the cent.
function(quenla_price_problem value out)
  set(problem "")
  if(NOT value MATCHES "^[1-9][0-9]*$" OR value GREATER 1000000000)
    set(problem "a whole number of currency units from 1 to 1000000000 is required")
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# Stops the configuration with a clear message when a setting is unusable.
function(quenla_check_deployment_settings)
  foreach(name QUENLA_BACKOFFICE_URL QUENLA_KDS_URL QUENLA_UPDATE_URL QUENLA_IMAGE_BASE_URL)
    quenla_address_problem("${${name}}" problem)
    if(problem)
      message(FATAL_ERROR "${name}=\"${${name}}\": ${problem}")
    endif()
  endforeach()
  foreach(name QUENLA_MAX_ANSWER_BYTES QUENLA_MAX_UPDATE_BYTES)
    quenla_size_problem("${${name}}" problem)
    if(problem)
      message(FATAL_ERROR "${name}=\"${${name}}\": ${problem}")
    endif()
  endforeach()
  quenla_price_problem("${QUENLA_MAX_PRICE}" problem)
  if(problem)
    message(FATAL_ERROR "QUENLA_MAX_PRICE=\"${QUENLA_MAX_PRICE}\": ${problem}")
  endif()
endfunction()
