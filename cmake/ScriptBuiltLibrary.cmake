# A static library that a project script builds for the Windows target from Debian's sources and
# caches outside the work tree; the script is given the target's processor and prints the prefix
# it installed to. The prefix is kept in the cache, so the script runs only at the first configure.
#
#   vexa_script_built_library(<imported target>
#     NAME <library name, for messages>
#     SCRIPT <script>
#     PREFIX_VARIABLE <cache variable for the prefix>
#     ARCHIVE <static archive under the prefix's lib/>
#     [DEFINITIONS <compile definitions its users need>...]
#     [LINK <libraries it needs>...])
function(vexa_script_built_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;SCRIPT;PREFIX_VARIABLE;ARCHIVE" "DEFINITIONS;LINK")
  if(NOT ${arg_PREFIX_VARIABLE})
    execute_process(
      COMMAND ${arg_SCRIPT} ${CMAKE_SYSTEM_PROCESSOR}
      OUTPUT_VARIABLE _prefix OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
      message(FATAL_ERROR "building ${arg_NAME} for Windows failed")
    endif()
    set(${arg_PREFIX_VARIABLE} "${_prefix}" CACHE PATH "${arg_NAME} built for this Windows target")
  endif()
  set(_prefix "${${arg_PREFIX_VARIABLE}}")
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${_prefix}/lib/${arg_ARCHIVE}
    INTERFACE_INCLUDE_DIRECTORIES ${_prefix}/include
    INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINITIONS}"
    INTERFACE_LINK_LIBRARIES "${arg_LINK}")
endfunction()
