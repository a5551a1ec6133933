# tx_add_tests(<target> DIR <dir> LABEL <unit|gui|gl> [PCH <unit|widgets>] LIBS <libs...>)
# One test executable per tests folder; every *.cpp in it is part of it. The shared header
# follows the label unless PCH names it: a unit test that links Qt Widgets compiles with Qt's
# -fPIC and takes the widgets header, made with the same flags.
function(tx_add_tests target)
  cmake_parse_arguments(T "" "DIR;LABEL;PCH" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${T_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                        BUILD_RPATH "${TX_BIN_DIR}")
  target_compile_definitions(${target} PRIVATE TX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TX_BIN_DIR="${TX_BIN_DIR}")
  target_compile_options(${target} PRIVATE ${TX_TEST_COMPILE_OPTIONS})
  if(T_PCH)
    tx_shared_test_pch(${target} ${T_PCH})
  elseif(T_LABEL STREQUAL "unit")
    tx_shared_test_pch(${target} unit)
  else()
    tx_shared_test_pch(${target} widgets)
  endif()
  set(props LABELS ${T_LABEL})
  if(T_LABEL STREQUAL "gui")
    list(APPEND props ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  elseif(T_LABEL STREQUAL "gl")
    # GL tests share one X display and its pointer: one at a time, even under ctest -j.
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(TX_TESTS_PER_EXECUTABLE)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES ${props})
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  endif()
endfunction()

# tx_glob_sources(<var> <dir>): the .cpp files under dir, leaving out tests/. A file that
# compiles itself once per vector target (Highway's foreach_target) stays out of unity batches.
function(tx_glob_sources var dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  foreach(src ${srcs})
    file(STRINGS ${src} per_target REGEX "foreach_target\\.h")
    if(per_target)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  set(${var} ${srcs} PARENT_SCOPE)
endfunction()

# tx_fast_compile(<target> <header>...): test and benchmark targets compile in batches of a few
# files per translation unit (unity build) with the given heavy headers precompiled. Most of
# their compile time is spent on the same framework headers, once per file otherwise.
function(tx_fast_compile target)
  if(NOT TX_UNITY_TESTS)
    # File by file, whatever TX_UNITY_BUILD gives the libraries.
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                        UNITY_BUILD_BATCH_SIZE 8)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A test file's fixtures in an anonymous namespace are fine once it is included in a batch.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(ARGN)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# tx_shared_test_pch(<target> <unit|widgets>): a test target compiles in unity batches with one
# precompiled header shared by every test target of its kind (gtest, or gtest with Qt Widgets),
# made once by a small owner executable with the same flags. One copy per kind instead of one
# per target saves most of the tests' compile time and several gigabytes of build tree. QtTest
# stays out of it: its headers read macros that Qt defines per target folder.
function(tx_shared_test_pch target kind)
  tx_fast_compile(${target})
  if(NOT TX_UNITY_TESTS)
    return()
  endif()
  set(owner tx_test_pch_${kind})
  if(NOT TARGET ${owner})
    set(src ${CMAKE_BINARY_DIR}/${owner}.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "// Owner of the shared test header.\nint main() { return 0; }\n")
    add_executable(${owner} EXCLUDE_FROM_ALL ${src})
    target_compile_definitions(${owner} PRIVATE TX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                               TX_BIN_DIR="${TX_BIN_DIR}")
    target_compile_options(${owner} PRIVATE ${TX_TEST_COMPILE_OPTIONS})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${owner} PRIVATE -Wno-subobject-linkage)
    endif()
    if(kind STREQUAL "unit")
      target_link_libraries(${owner} PRIVATE GTest::gtest)
      target_precompile_headers(${owner} PRIVATE <gtest/gtest.h>)
    else()
      target_link_libraries(${owner} PRIVATE GTest::gtest Qt6::Widgets)
      target_precompile_headers(${owner} PRIVATE <gtest/gtest.h> <QtWidgets>)
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# tx_link_tinyxml2(<target>): links tinyxml2 publicly, through pkg-config where it is found,
# else by header and library path.
function(tx_link_tinyxml2 target)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(TX_TINYXML2 QUIET IMPORTED_TARGET tinyxml2)
  endif()
  if(TX_TINYXML2_FOUND)
    target_link_libraries(${target} PUBLIC PkgConfig::TX_TINYXML2)
  else()
    find_path(TX_TINYXML2_INCLUDE tinyxml2.h REQUIRED)
    find_library(TX_TINYXML2_LIBRARY tinyxml2 REQUIRED)
    target_include_directories(${target} PUBLIC ${TX_TINYXML2_INCLUDE})
    target_link_libraries(${target} PUBLIC ${TX_TINYXML2_LIBRARY})
  endif()
endfunction()
