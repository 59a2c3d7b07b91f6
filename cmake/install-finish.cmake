# Run by `cmake --install` (see cmake/Install.cmake, which sets the FW_
# values); CMAKE_INSTALL_PREFIX is the prefix of this installation and
# $ENV{DESTDIR} the staging folder, if any.

foreach(_v FW_APPDIR FW_BINDIR FW_DATADIR FW_BIN_TO_APP FW_PROGRAMS FW_REGSVR FW_TOOL FW_DESKTOP_TEMPLATE
           FW_WRITE_ENTRY)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "install-finish.cmake: ${_v} is not set")
  endif()
endforeach()

set(_app "${CMAKE_INSTALL_PREFIX}/${FW_APPDIR}")
set(_staged_app "$ENV{DESTDIR}${_app}")
set(_staged_bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${FW_BINDIR}")

# The programs in bin/.
file(MAKE_DIRECTORY "${_staged_bin}")
foreach(_p ${FW_PROGRAMS})
  message(STATUS "Installing: ${_staged_bin}/${_p} -> ${FW_BIN_TO_APP}/${_p}")
  file(REMOVE "${_staged_bin}/${_p}")
  file(CREATE_LINK "${FW_BIN_TO_APP}/${_p}" "${_staged_bin}/${_p}" SYMBOLIC)
endforeach()

# The plug-ins, registered afresh: a registration left from an earlier
# installation (or a plug-in no longer installed) must not survive.
set(_hkcr "${_staged_app}/registry/HKCR.reg")
file(REMOVE "${_hkcr}" "${_hkcr}.lock")
foreach(_f ${FW_PLUGIN_FILES})
  message(STATUS "Registering: ${_staged_app}/plugins/${_f}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "FERNWHISTLE_PROGRAM_DIR=${_staged_app}" "${FW_REGSVR}"
            "${_staged_app}/plugins/${_f}"
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "fwregsvr failed on ${_staged_app}/plugins/${_f}")
  endif()
endforeach()
file(REMOVE "${_hkcr}.lock")
if(NOT "$ENV{DESTDIR}" STREQUAL "" AND EXISTS "${_hkcr}")
  # The libraries registered themselves by their staged real paths.
  file(REAL_PATH "${_staged_app}" _staged_real)
  file(READ "${_hkcr}" _text)
  string(REPLACE "${_staged_real}/" "${_app}/" _text "${_text}")
  file(WRITE "${_hkcr}" "${_text}")
endif()

# Where the file manager's action finds the program: the installation
# folder, as an installer records it.
set(_hklm "${_staged_app}/registry/HKLM.reg")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "FERNWHISTLE_PROGRAM_DIR=${_staged_app}" "${FW_TOOL}" reg set HKLM
          "SOFTWARE\\iFernwhistle\\The Fernwhistle!\\4.0" Path sz "${_app}"
  OUTPUT_QUIET
  RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "could not record the installation folder in ${_hklm}")
endif()
file(REMOVE "${_hklm}.lock")

# The program's desktop entry.
set(_datadir "${CMAKE_INSTALL_PREFIX}/${FW_DATADIR}")
set(FW_ACTION_TEMPLATE "${FW_DESKTOP_TEMPLATE}")
set(FW_ACTION_PROGRAM "${CMAKE_INSTALL_PREFIX}/${FW_BINDIR}/Fernix")
set(FW_ACTION_OUTPUT "$ENV{DESTDIR}${_datadir}/applications/fernwhistle.desktop")
message(STATUS "Installing: ${FW_ACTION_OUTPUT}")
include("${FW_WRITE_ENTRY}")
