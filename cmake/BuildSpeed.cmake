# How the build is made quick without changing what it builds.
#
# - Debug information: line tables only (-g1) unless FW_FULL_DEBUG_INFO is
#   on. Back traces, sanitizer reports and perf keep their file and line;
#   gdb shows no locals. With FW_FULL_DEBUG_INFO the full information goes
#   to .dwo files beside the objects (-gsplit-dwarf), so links stay quick.
# - The linker: mold when it is installed (tools/setup-deps.sh installs it),
#   else lld, else the default (FW_LINKER names one: mold, lld, bfd, gold).
# - ccache in front of the compilers when it is installed (FW_CCACHE=OFF
#   switches it off), with the settings that let it cache the precompiled
#   headers and hit across clones of the tree.
# - Test programs built in unity batches (FW_TEST_UNITY), and built the same
#   way in every build (tests/CMakeLists.txt), so that the sanitizer build
#   takes the normal build's test objects from ccache.

option(FW_FULL_DEBUG_INFO "Full debug information (in .dwo files) instead of line tables" OFF)
if(FW_FULL_DEBUG_INFO)
  add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-g> $<$<CONFIG:Debug,RelWithDebInfo>:-gsplit-dwarf>)
else()
  add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
endif()

set(FW_LINKER "" CACHE STRING "Linker for -fuse-ld (mold, lld, bfd, gold); empty: mold, else lld, when installed")
if(FW_LINKER STREQUAL "")
  find_program(FW_MOLD mold)
  find_program(FW_LLD ld.lld)
  if(FW_MOLD)
    set(_fw_linker mold)
  elseif(FW_LLD)
    set(_fw_linker lld)
  endif()
else()
  set(_fw_linker ${FW_LINKER})
endif()
if(_fw_linker)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=${_fw_linker})
  check_cxx_source_compiles("int main() { return 0; }" FW_LINKER_${_fw_linker}_WORKS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(FW_LINKER_${_fw_linker}_WORKS)
    add_link_options(-fuse-ld=${_fw_linker})
    message(STATUS "Linking with ${_fw_linker}")
  endif()
endif()

option(FW_CCACHE "Compile through ccache when it is installed" ON)
if(FW_CCACHE)
  find_program(FW_CCACHE_PROGRAM ccache)
  if(FW_CCACHE_PROGRAM)
    # The base folder makes the paths in the tree relative to the build
    # folder, and the build folder itself is left out of the hash: two
    # build folders of one tree (build/ and build-asan/) share the objects
    # of the code that is built the same way in both (the tests').
    set(_launcher env "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" CCACHE_NOHASHDIR=1 ${FW_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
    message(STATUS "Compiling through ${FW_CCACHE_PROGRAM}")
  endif()
endif()

# Test programs compile their folder's files a few at a time in one unit
# (CMake's unity build), so the GoogleTest and Qt headers are read once per
# batch instead of once per file.
option(FW_TEST_UNITY "Compile each test program's files in batches (unity build)" ON)
set(FW_TEST_UNITY_BATCH 8 CACHE STRING "Test files per unity batch")
