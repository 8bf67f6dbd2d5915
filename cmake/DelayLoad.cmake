# Import libraries that load a DLL at the first call of one of its functions instead of at start.
# The loader looks for a program's static imports in the program's own folder first, except for
# the system's KnownDLLs; the updater runs elevated from a folder that standard users can often
# write. Loaded later, after main has restricted the search to the system folder, a DLL planted
# beside the program is never picked up.
#
# vexa_delay_load_library(<var> <name>) sets <var> to a delay-load import library for <name>.dll,
# made from mingw-w64's own import library of that DLL (every function it declares).
function(vexa_delay_load_library out_var name)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    set(_triple i686-w64-mingw32)
    # 32-bit functions are __stdcall ("Name@bytes"); the DLL exports them undecorated.
    set(_kill_at --kill-at)
    set(_pattern "__imp__([A-Za-z0-9_]+@[0-9]+)")
  else()
    set(_triple x86_64-w64-mingw32)
    set(_kill_at)
    set(_pattern "__imp_([A-Za-z0-9_]+)")
  endif()
  find_program(_nm ${_triple}-nm REQUIRED)
  find_program(_dlltool ${_triple}-dlltool REQUIRED)
  set(_import /usr/${_triple}/lib/lib${name}.a)
  set(_dir ${CMAKE_BINARY_DIR}/delay-load)
  set(_def ${_dir}/${name}.def)
  set(_lib ${_dir}/lib${name}_delay.a)
  if(NOT EXISTS ${_lib} OR ${_import} IS_NEWER_THAN ${_lib})
    file(MAKE_DIRECTORY ${_dir})
    execute_process(COMMAND ${_nm} ${_import} OUTPUT_VARIABLE _symbols RESULT_VARIABLE _nm_result)
    if(NOT _nm_result EQUAL 0)
      message(FATAL_ERROR "${_nm} ${_import} failed")
    endif()
    string(REGEX MATCHALL "${_pattern}" _imports "${_symbols}")
    list(REMOVE_DUPLICATES _imports)
    set(_text "LIBRARY ${name}.dll\nEXPORTS\n")
    foreach(_import_symbol IN LISTS _imports)
      string(REGEX REPLACE "${_pattern}" "\\1" _function "${_import_symbol}")
      string(APPEND _text "  ${_function}\n")
    endforeach()
    file(WRITE ${_def} "${_text}")
    execute_process(
      COMMAND ${_dlltool} --input-def ${_def} --dllname ${name}.dll ${_kill_at} --output-delaylib ${_lib}
      RESULT_VARIABLE _dlltool_result)
    if(NOT _dlltool_result EQUAL 0)
      message(FATAL_ERROR "${_dlltool} could not make ${_lib}")
    endif()
  endif()
  set(${out_var} ${_lib} PARENT_SCOPE)
endfunction()
