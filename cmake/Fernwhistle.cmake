# Helpers shared by every folder's CMakeLists.txt.

# fw_static_library(NAME DIR [LIBS ...]): a static library from every .cpp in
# DIR (not recursive), linked to LIBS and added to fw_engine.
function(fw_static_library name dir)
  cmake_parse_arguments(ARG "NO_ENGINE" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} Threads::Threads ${CMAKE_DL_LIBS})
  if(NOT ARG_NO_ENGINE)
    target_link_libraries(fw_engine INTERFACE ${name})
  endif()
endfunction()

# fw_start_link(TARGET): the link of a program or plug-in that a search
# process loads (fwtool, the plug-ins). With FW_STATIC_RUNTIME the C++ library
# is linked into the file itself (-static-libstdc++): a search process then
# maps no libstdc++.so and the loader binds none of its symbols. Each plug-in
# holds its own hidden copy of it beside its own copy of the core; what passes
# between them (the data sets the sources fill, the strings in them) is shared
# by layout and freed through malloc/free, as between the hidden copies of the
# core already. The unwinder stays one shared library (libgcc_s): the host
# catches what a plug-in's call throws (QXDataSourceThread's guarded calls),
# and an exception crosses copies of the C++ library only through a single
# unwinder. Sorted relocations and only the libraries actually used (-O1,
# --as-needed) in every case. With FW_STATIC_RUNTIME also only the functions
# and data reached from the file's entry points (--gc-sections over objects
# compiled with a section per function and per datum, top CMakeLists.txt):
# the copies of the core and of the C++ library that each file holds shrink to
# what it calls, and a process maps, relocates and faults in less. A section
# kept for a reader outside the program (the version block) says so itself
# (the retain attribute).
function(fw_start_link target)
  target_link_options(${target} PRIVATE -Wl,-O1 -Wl,--as-needed)
  if(FW_STATIC_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -Wl,--gc-sections)
  endif()
endfunction()

# fw_plugin(NAME DIR LIBS ...): a plug-in library (no "lib" prefix) in
# plugins/, its own private copy of the static libraries it links, exporting
# only the four Dll entry points.
function(fw_plugin name dir)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${name} MODULE ${_src} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so")
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE
    -Wl,--exclude-libs,ALL
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/plugin.map)
  # Every symbol resolved at link time, except in the fuzz build: clang
  # leaves its sanitizer run-time out of shared libraries (the fuzz
  # programs carry it).
  if(NOT FW_FUZZ)
    target_link_options(${name} PRIVATE -Wl,-z,defs)
  endif()
  fw_start_link(${name})
  # The tests' own plug-ins live in the build tree only. Under a sanitizer
  # they are instrumented as the code under test is (test code is not,
  # tests/CMakeLists.txt): they run inside the engine's calls, on its worker
  # threads, and ThreadSanitizer must see their reference counts.
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${CMAKE_SOURCE_DIR}/tests/" _in_tests)
  if(NOT _in_tests EQUAL 0)
    set_property(GLOBAL APPEND PROPERTY FW_PLUGINS ${name})
    install(TARGETS ${name} LIBRARY DESTINATION ${FW_INSTALL_APPDIR}/plugins)
  elseif(FW_SANITIZE)
    target_compile_options(${name} PRIVATE -fsanitize=${FW_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  endif()
  fw_version_block(${name} "Fernwhistle plug-in ${name}")
  # The build tree is runnable: every plug-in built is registered in the
  # build tree's registry (registry/HKCR.reg), so it is found by ProgID.
  add_dependencies(${name} fwregsvr)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env --unset=FERNWHISTLE_PROGRAM_DIR $<TARGET_FILE:fwregsvr> $<TARGET_FILE:${name}>
    COMMENT "Registering ${name}")
endfunction()

# fw_version_block(TARGET DESCRIPTION): the version block of a program or
# plug-in file, the section ".fw_version" that the system-information report
# reads from the file (platform/verblock.h). Six values from the project's
# version; the translation is US English with the code page 1251.
function(fw_version_block target description)
  set(FWV_DESCRIPTION "${description}")
  set(FWV_PRODUCT "Fernwhistle")
  set(FWV_PRODUCT_VERSION "${CMAKE_PROJECT_VERSION_MAJOR}.${CMAKE_PROJECT_VERSION_MINOR}.${CMAKE_PROJECT_VERSION_PATCH}")
  set(_tweak "${CMAKE_PROJECT_VERSION_TWEAK}")
  if(_tweak STREQUAL "")
    set(_tweak 0)
  endif()
  set(FWV_FILE_VERSION "${FWV_PRODUCT_VERSION}.${_tweak}")
  set(FWV_TARGET ${target})
  string(CONFIGURE [=[/* The version block of @FWV_TARGET@, made by fw_version_block. */
__attribute__((section(".fw_version"), used, retain)) static const char fw_version_block[] =
    "FWVERSIONINFO 1\n"
    "\\VarFileInfo\\Translation=040904E3\n"
    "\\StringFileInfo\\040904E3\\FileDescription=@FWV_DESCRIPTION@\n"
    "\\StringFileInfo\\040904E3\\FileVersion=@FWV_FILE_VERSION@\n"
    "\\StringFileInfo\\040904E3\\OriginalFilename=$<TARGET_FILE_NAME:@FWV_TARGET@>\n"
    "\\StringFileInfo\\040904E3\\ProductName=@FWV_PRODUCT@\n"
    "\\StringFileInfo\\040904E3\\ProductVersion=@FWV_PRODUCT_VERSION@\n"
    "\\StringFileInfo\\040904E3\\Comments=Desktop full-text search for Linux\n";
]=] _content @ONLY)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.c CONTENT "${_content}")
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.c)
endfunction()

# fw_test_program(NAME SOURCES... [LIBS ...] [DEPENDS ...] [DEFINITIONS ...]
#                 [EMULATOR ...] [LABEL name] [TIMEOUT n] [RESOURCE_LOCK name] [QT]):
# one GoogleTest program in <build>/tests, its tests found by ctest when it
# runs (each test a process of its own, with a private HOME from TestEnv).
# QT gives the shared GUI test main (one QApplication per program, offscreen)
# and moc. Test code has flags of its own (tests/CMakeLists.txt); the code
# under test keeps the build's.
function(fw_test_program name)
  cmake_parse_arguments(ARG "QT" "TIMEOUT;RESOURCE_LOCK;LABEL" "SOURCES;LIBS;DEPENDS;DEFINITIONS;EMULATOR" ${ARGN})
  if(ARG_QT)
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/QtTestMain.cpp)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE fw_qttestsupport fw_testsupport ${ARG_LIBS} Qt6::Widgets Qt6::Test
                          GTest::gtest GTest::gmock)
  else()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE fw_testsupport ${ARG_LIBS} GTest::gtest GTest::gmock)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  fw_test_compile_options(${name})
  if(ARG_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  if(ARG_EMULATOR)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_EMULATOR}")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Each program's tests carry one label: "quick" (what a developer runs
  # before a commit), "slow" (time-outs, an X server, a script, damage done
  # to every zone file, searches during whole runs: both CI builds run them),
  # "tables" (the kill, fault and picture tables that repeat whole index runs
  # or draw every form: the normal build runs them, the sanitizer build does
  # not).
  if(NOT ARG_LABEL)
    set(ARG_LABEL quick)
  endif()
  set(_props TIMEOUT ${ARG_TIMEOUT} LABELS ${ARG_LABEL} ENVIRONMENT "FW_BUILD_DIR=${CMAKE_BINARY_DIR}")
  if(ARG_RESOURCE_LOCK)
    list(APPEND _props RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  # One value per property: gtest_discover_tests flattens a list value, so a
  # second value would become a property name. The source folder is compiled
  # into the test support.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${_props})
endfunction()

# fw_test_compile_options(TARGET): test programs compile in unity batches
# (FW_TEST_UNITY); QT_TESTCASE_BUILDDIR, which Qt Test puts on the command
# line, names the source folder, so the command is the same in every build
# folder of the tree.
function(fw_test_compile_options target)
  if(FW_TEST_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${FW_TEST_UNITY_BATCH})
    # A unit that includes the .cpp files makes GCC take each for a header
    # and warn about its test fixtures in the anonymous namespace.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  set_target_properties(${target} PROPERTIES QT_TESTCASE_BUILDDIR ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# fw_tests(DIR [SLOW file ...] [SLOW_LABEL name] [LONG file ...] [LIBS ...]
# [DEPENDS ...] ...): the GoogleTest program <folder>_tests of every
# *_test.cpp in DIR, labelled "quick"; the SLOW files make a second program,
# <folder>_slow_tests, labelled SLOW_LABEL ("slow" unless given); the LONG
# files a third, <folder>_long_tests, labelled "slow" with a limit of 600 s
# a test (too long for a developer's quick run, run by both CI builds, where
# a folder's SLOW files are tables that only the normal build runs). The other arguments are as
# for fw_test_program and apply to each; they come after the SLOW and LONG
# lists (or after SLOW_LABEL), which take every file name up to the next of
# these keywords.
function(fw_tests dir)
  cmake_parse_arguments(ARG "" "SLOW_LABEL" "SLOW;LONG" ${ARGN})
  if(NOT ARG_SLOW_LABEL)
    set(ARG_SLOW_LABEL slow)
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  get_filename_component(_area ${dir} NAME)
  set(_slow "")
  foreach(_f ${ARG_SLOW})
    list(REMOVE_ITEM _tests ${dir}/${_f})
    list(APPEND _slow ${dir}/${_f})
  endforeach()
  set(_long "")
  foreach(_f ${ARG_LONG})
    list(REMOVE_ITEM _tests ${dir}/${_f})
    list(APPEND _long ${dir}/${_f})
  endforeach()
  if(_tests)
    fw_test_program(${_area}_tests SOURCES ${_tests} ${ARG_UNPARSED_ARGUMENTS})
  endif()
  if(_slow)
    fw_test_program(${_area}_slow_tests SOURCES ${_slow} LABEL ${ARG_SLOW_LABEL} ${ARG_UNPARSED_ARGUMENTS})
  endif()
  if(_long)
    # 600 s each: under the address sanitizer on two loaded processors one
    # of them (every failed rename or removal of an update) took 286 s.
    fw_test_program(${_area}_long_tests SOURCES ${_long} LABEL slow TIMEOUT 600 ${ARG_UNPARSED_ARGUMENTS})
  endif()
endfunction()

# fw_qt_tests(DIR [LIBS ...] ...): like fw_tests for windows, with the
# shared GUI test main (one QApplication per program, offscreen); under
# LeakSanitizer the Qt and fontconfig allocations that live until the
# process ends are suppressed, so a report is about our own code.
function(fw_qt_tests dir)
  fw_tests(${dir} QT ${ARGN})
endfunction()

# fw_fuzz(NAME SOURCE LIBS ...): a libFuzzer target in fuzz/.
function(fw_fuzz name source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${source})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

# fw_qt_library(NAME DIR [LIBS ...] [EXCLUDE file ...]): a static Qt library
# from every .cpp in DIR (not recursive) but the EXCLUDE'd names, moc run on
# its headers, linked to Qt Widgets and LIBS, and added to fw_gui (fwshot and
# the GUI tests link every Qt library through it).
function(fw_qt_library name dir)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  foreach(_x ${ARG_EXCLUDE})
    list(REMOVE_ITEM _src ${dir}/${_x})
  endforeach()
  add_library(${name} STATIC ${_src})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} Qt6::Widgets Threads::Threads)
  target_link_libraries(fw_gui INTERFACE ${name})
endfunction()
