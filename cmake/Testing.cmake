# GoogleTest for the tests: the system's package on the host, built from the
# sources under /usr/src/googletest when cross-building for Windows.
if(NOT QVX_TESTS)
  return()
endif()
enable_testing()
if(CMAKE_CROSSCOMPILING)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gmock ALIAS gmock)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# qvx_discover_tests(TARGET [PROPERTIES ...]): each case of a GoogleTest
# program its own CTest test, so a failure names its case. A Windows program
# lists its cases when CTest starts (PRE_TEST), through the emulator (Wine):
# at build time there is no Wine prefix, locale or display yet, which
# tools/test-windows provides for the test run.
function(qvx_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "PROPERTIES")
  set(options DISCOVERY_TIMEOUT 30)
  if(CMAKE_CROSSCOMPILING)
    set(options DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
  if(ARG_PROPERTIES)
    list(APPEND options PROPERTIES ${ARG_PROPERTIES})
  endif()
  gtest_discover_tests(${target} ${options})
endfunction()

# qvx_add_test(NAME SOURCES... LIBS ...): one test program; each case is a CTest test.
function(qvx_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBS")
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE QVX_FIXTURE_DIR="${PROJECT_SOURCE_DIR}/testdata")
  qvx_discover_tests(${name})
endfunction()
