# The Windows program's resources: icon 101, the manifest and a version block made from the
# project's version and the build number.

# quenla_version_block(<version> <build number> <fields var> <text var>): the fixed version
# fields "major,minor,patch,build % 65536" (a field holds 16 bits) and the text "version+build".
function(quenla_version_block version build fields_var text_var)
  string(REPLACE "." ";" parts "${version}")
  list(APPEND parts 0 0 0)
  list(GET parts 0 major)
  list(GET parts 1 minor)
  list(GET parts 2 patch)
  math(EXPR last "${build} % 65536")
  set(${fields_var} "${major},${minor},${patch},${last}" PARENT_SCOPE)
  set(${text_var} "${version}+${build}" PARENT_SCOPE)
endfunction()

# quenla_write_rc(<output .rc> <folder of quenla_pos.rc.in, the icon and the manifest> <version> <build number>)
function(quenla_write_rc output folder version build)
  quenla_version_block("${version}" "${build}" QUENLA_VERSION_FIELDS QUENLA_VERSION_TEXT)
  set(QUENLA_RC_DIR "${folder}")
  configure_file("${folder}/quenla_pos.rc.in" "${output}" @ONLY)
endfunction()
