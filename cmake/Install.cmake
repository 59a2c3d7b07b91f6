# The last steps of `cmake --install`, included by the top CMakeLists.txt
# after every folder has added its files, so they run once everything is in
# place (install rules run in the order the folders were added):
#   - bin/Fernix, bin/fwtool, bin/Mailpane and bin/fwfind: relative links to
#     the programs in the program folder (FW_INSTALL_APPDIR), which find their
#     folder through their own real path;
#   - the installed plug-ins registered under their installed paths
#     (registry/HKCR.reg made afresh by fwregsvr run on the installed files);
#   - the installation folder in HKLM (registry/HKLM.reg) where the file
#     manager's action looks for the program;
#   - the program's desktop entry, share/applications/fernwhistle.desktop,
#     naming bin/Fernix under the prefix the installation is made for.
# With DESTDIR the files are staged below it, and the registered paths are
# the final ones (the staged folder's path is replaced in HKCR.reg).

get_property(_fw_plugins GLOBAL PROPERTY FW_PLUGINS)
set(_fw_plugin_files "")
foreach(_p ${_fw_plugins})
  list(APPEND _fw_plugin_files "$<TARGET_FILE_NAME:${_p}>")
endforeach()
set(_fw_programs fwtool fwfind)
if(FW_BUILD_GUI)
  list(APPEND _fw_programs Fernix Mailpane)
endif()
file(RELATIVE_PATH _fw_bin_to_app "/p/${CMAKE_INSTALL_BINDIR}" "/p/${FW_INSTALL_APPDIR}")

install(CODE "
  set(FW_APPDIR \"${FW_INSTALL_APPDIR}\")
  set(FW_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(FW_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(FW_BIN_TO_APP \"${_fw_bin_to_app}\")
  set(FW_PROGRAMS \"${_fw_programs}\")
  set(FW_PLUGIN_FILES \"${_fw_plugin_files}\")
  set(FW_REGSVR \"$<TARGET_FILE:fwregsvr>\")
  set(FW_TOOL \"$<TARGET_FILE:fwtool>\")
  set(FW_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/data/fernwhistle.desktop.in\")
  set(FW_WRITE_ENTRY \"${CMAKE_SOURCE_DIR}/tools/fwfind/write-action.cmake\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/install-finish.cmake\")
")
