# Build conventions shared by every folder.

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
  $<$<COMPILE_LANGUAGE:CXX>:-Wno-non-virtual-dtor>)
# Every target of this project is our own code; libraries from the system come in through imported
# targets, whose headers are system headers and do not warn.
if(VIREOLA_WERROR)
  add_compile_options(-Werror)
  # GCC 12 optimising inlined std::string concatenations ("a" + s) reports overlapping copies that
  # cannot happen (-Wrestrict, GCC bug 105651, fixed in 13), and std::vector growth inlined at -O3
  # reads or writes "a region of size 0" (-Wstringop-overread/-overflow): shown, but not failing.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Wno-error=restrict>
      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Wno-error=stringop-overread>
      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Wno-error=stringop-overflow>)
  endif()
endif()

if(VIREOLA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VIREOLA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# Fuzz builds instrument every library for coverage (not only the fuzz targets' own files) and check
# it with AddressSanitizer and UndefinedBehaviorSanitizer; the targets link libFuzzer's driver.
if(VIREOLA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VIREOLA_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Relative relocations packed (DT_RELR): the program alone holds some 16,000 of them (its virtual
# tables), read at every start from a table of 24 bytes each that then stays paged in.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" VIREOLA_LINKER_PACKS_RELOCATIONS)
if(VIREOLA_LINKER_PACKS_RELOCATIONS)
  add_link_options(-Wl,-z,pack-relative-relocs)
endif()

# Everything the build produces lands in one folder, so the program, its shared objects, the
# manifest and the AddIn folder sit side by side as they do when installed.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_BUILD_RPATH "${PROJECT_BINARY_DIR}/bin")
set(CMAKE_INSTALL_RPATH "$ORIGIN")

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

if(VIREOLA_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # The header is precompiled in a program of its own, with the test programs' flags, and every test
  # program uses that one (a precompiled header is only used with the flags it was made with).
  if(VIREOLA_TEST_PCH)
    file(WRITE ${PROJECT_BINARY_DIR}/vireola_test_pch.cpp "int main() { return 0; }\n")
    add_executable(vireola_test_pch ${PROJECT_BINARY_DIR}/vireola_test_pch.cpp)
    target_compile_options(vireola_test_pch PRIVATE -O0 -pthread)
    target_link_libraries(vireola_test_pch PRIVATE GTest::gtest Threads::Threads)
    target_precompile_headers(vireola_test_pch PRIVATE <gtest/gtest.h>)
  endif()
endif()

# The platform's parts that are no deliverables of their own (nothing loads them by name or through
# the manifest) are linked into two shared objects: a start maps, relocates and looks symbols up in
# two objects instead of eleven. libvireola_platform_core.so holds what needs no display or drawing
# library (threads, COM, HTTP, the window core with message-only windows and the headless backend);
# libvireola_platform.so, over it, holds drawing, controls, the display backend and the shell. A tool
# that only serves objects (the update tool) loads the core alone, without cairo, pango or X11. Each
# part keeps its target name, as an interface library that stands for its object; its code is the
# static library <name>_part (set its own sources and private settings on that). The parts export the
# platform's functions; the shared objects of the components export only their entry points
# (vireola_com_server).
set(VIREOLA_PLATFORM_CORE_PARTS platform_base platform_kernel platform_com platform_com_local
  platform_registry platform_winhttp platform_crypt platform_shell_folders platform_ui_core)
set(VIREOLA_PLATFORM_DRAWING_PARTS platform_ui platform_shell platform_gdiplus)
set(VIREOLA_PLATFORM_PARTS ${VIREOLA_PLATFORM_CORE_PARTS} ${VIREOLA_PLATFORM_DRAWING_PARTS})
foreach(object vireola_platform_core vireola_platform)
  file(WRITE ${PROJECT_BINARY_DIR}/${object}.cpp "// The platform's parts are linked in whole.\n")
  add_library(${object} SHARED ${PROJECT_BINARY_DIR}/${object}.cpp)
  # Calls between the parts of one object bind inside it, without a look-up by the dynamic linker.
  target_link_options(${object} PRIVATE -Wl,-Bsymbolic-functions)
endforeach()
target_link_libraries(vireola_platform PUBLIC vireola_platform_core)

# vireola_hot_loops(<target>...)
# The player is built RelWithDebInfo (-O2), and benchmarks measure that build. The few targets whose
# inner loops run for every sample played are optimised further in it (vectorised loops, unrolled
# transforms), so the build users run is the one that meets the sound chain's goals.
function(vireola_hot_loops)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O3>)
  endforeach()
endfunction()

# vireola_library(<name> [SHARED] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A library of the project; sources are included from the repository root ("platform/base/...").
# A platform part (VIREOLA_PLATFORM_PARTS) goes into its platform object whatever it asks.
function(vireola_library name)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(name IN_LIST VIREOLA_PLATFORM_PARTS)
    if(name IN_LIST VIREOLA_PLATFORM_CORE_PARTS)
      set(object vireola_platform_core)
      set(same ${VIREOLA_PLATFORM_CORE_PARTS})
    else()
      set(object vireola_platform)
      set(same ${VIREOLA_PLATFORM_DRAWING_PARTS})
    endif()
    # The parts reach each other inside the one object; only what comes from outside is linked.
    set(outside "")
    foreach(dep IN LISTS ARG_DEPS)
      if(dep IN_LIST VIREOLA_PLATFORM_DRAWING_PARTS AND object STREQUAL "vireola_platform_core")
        message(FATAL_ERROR "${name} is in the core platform object and cannot use ${dep}")
      endif()
      if(NOT dep IN_LIST same)
        list(APPEND outside ${dep})
      endif()
    endforeach()
    add_library(${name}_part STATIC ${ARG_SOURCES})
    set_target_properties(${name}_part PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_include_directories(${name}_part PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name}_part PUBLIC ${outside} PRIVATE ${ARG_PRIVATE_DEPS})
    target_link_libraries(${object} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_part>")
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${object} ${outside})
    return()
  endif()
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# vireola_tests(<name> [REPEAT] SOURCES ... [DEPS ...])
# One GoogleTest program per folder (or per component); CTest runs each program as one test, which
# keeps process start-ups (costly under the sanitizers) few on small machines. REPEAT runs every test
# twice in the one process, so a test that depends on what an earlier one left in process-wide state
# (caches, pools, registries) fails.
function(vireola_tests name)
  if(NOT VIREOLA_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "REPEAT" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main
    Threads::Threads)
  # The test program's own files are not optimised: optimising the expanded assertions, with the
  # sanitizers' checks in them, is most of a test file's compile time. The code under test, in the
  # libraries, keeps the configuration's optimisation.
  target_compile_options(${name} PRIVATE -O0)
  if(VIREOLA_TEST_PCH)
    # A precompiled header the compiler cannot use is an error, not a silently slower build.
    target_precompile_headers(${name} REUSE_FROM vireola_test_pch)
    # -pthread, which some libraries' flags bring, defines _REENTRANT, and the header's macros must be
    # those of every program using it: all are compiled with it.
    target_compile_options(${name} PRIVATE -Winvalid-pch -pthread)
  endif()
  # One translation unit per program: the GoogleTest and project headers are read and
  # their templates instantiated once instead of once per test file.
  if(VIREOLA_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    # A fixture in a file's anonymous namespace with its tests outside it is fine in a file of its
    # own; GCC warns about it in any file included by another, as each file is in the unit.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(ARG_REPEAT)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 --gtest_repeat=2)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()
