# The end-to-end test's installation: FW_E2E_BUILD installed afresh into
# FW_E2E_PREFIX. The test makes the tree read-only when it does not run as
# root; it is made writable again before it goes.
foreach(_v FW_E2E_BUILD FW_E2E_PREFIX)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "install-fixture.cmake: ${_v} is not set")
  endif()
endforeach()
if(EXISTS "${FW_E2E_PREFIX}")
  execute_process(COMMAND chmod -R u+w "${FW_E2E_PREFIX}")
  file(REMOVE_RECURSE "${FW_E2E_PREFIX}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${FW_E2E_BUILD}" --prefix "${FW_E2E_PREFIX}"
                RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${_rc})")
endif()
