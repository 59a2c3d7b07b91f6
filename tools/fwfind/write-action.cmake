# Writes the file manager's action (and the program's desktop entry,
# cmake/install-finish.cmake): FW_ACTION_TEMPLATE with its Exec line naming
# the program FW_ACTION_PROGRAM (an absolute path), to FW_ACTION_OUTPUT.
# Run at install time (and by the tests) as
#   cmake -DFW_ACTION_TEMPLATE=... -DFW_ACTION_PROGRAM=... -DFW_ACTION_OUTPUT=... -P write-action.cmake
# The path is written as one quoted argument of the Exec key: inside the
# quotes \ " ` $ get a backslash, % is doubled, and then the value's own
# escapes double every backslash and spell out tab, newline and return.
foreach(_v FW_ACTION_TEMPLATE FW_ACTION_PROGRAM FW_ACTION_OUTPUT)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "write-action.cmake: ${_v} is not set")
  endif()
endforeach()

set(_arg "${FW_ACTION_PROGRAM}")
string(REPLACE "\\" "\\\\" _arg "${_arg}")
string(REPLACE "\"" "\\\"" _arg "${_arg}")
string(REPLACE "`" "\\`" _arg "${_arg}")
string(REPLACE "$" "\\$" _arg "${_arg}")
string(REPLACE "%" "%%" _arg "${_arg}")
set(_exec "\"${_arg}\"")
string(REPLACE "\\" "\\\\" _exec "${_exec}")
string(REPLACE "\t" "\\t" _exec "${_exec}")
string(REPLACE "\n" "\\n" _exec "${_exec}")
string(REPLACE "\r" "\\r" _exec "${_exec}")

file(READ "${FW_ACTION_TEMPLATE}" _text)
string(REPLACE "@FW_ACTION_EXEC@" "${_exec}" _text "${_text}")
get_filename_component(_dir "${FW_ACTION_OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${_dir}")
file(WRITE "${FW_ACTION_OUTPUT}" "${_text}")
