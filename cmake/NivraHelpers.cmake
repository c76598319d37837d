# Test environments of sanitizer builds. node is not built with the sanitizers,
# so their runtime is preloaded into it, and node's own allocations left at exit
# are not leaks of an addon.
set(NIVRA_SANITIZER_TEST_ENV "")
set(NIVRA_SANITIZER_NODE_ENV "")
if("address" IN_LIST NIVRA_SANITIZE)
  set(_nivra_san_runtime libasan.so)
  # The tools' tests read stderr: the list of suppressions used would be read as theirs.
  set(NIVRA_SANITIZER_TEST_ENV "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0")
elseif("thread" IN_LIST NIVRA_SANITIZE)
  set(_nivra_san_runtime libtsan.so)
  set(NIVRA_SANITIZER_TEST_ENV "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan.supp")
endif()
if(_nivra_san_runtime)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_nivra_san_runtime}
    OUTPUT_VARIABLE _nivra_san_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(NIVRA_SANITIZER_NODE_ENV "LD_PRELOAD=${_nivra_san_path};ASAN_OPTIONS=detect_leaks=0")
endif()

# nivra_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable per test file group, registered with CTest.
function(nivra_add_test name)
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 ENVIRONMENT "${NIVRA_SANITIZER_TEST_ENV}")
endfunction()

# nivra_add_node_test(<name> DIR <dir>)
# Runs node's built-in test runner over a directory of *.test.js files.
function(nivra_add_node_test name)
  cmake_parse_arguments(ARG "" "DIR" "ENVIRONMENT" ${ARGN})
  # node's own threads are not instrumented, so the thread sanitizer reports races
  # inside node itself: node tests run in the other builds only.
  if("thread" IN_LIST NIVRA_SANITIZE)
    return()
  endif()
  find_program(NODE_EXECUTABLE node REQUIRED)
  add_test(NAME ${name} COMMAND ${NODE_EXECUTABLE} --test ${ARG_DIR})
  set(_env ${ARG_ENVIRONMENT} ${NIVRA_SANITIZER_NODE_ENV})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 ENVIRONMENT "${_env}")
endfunction()

# nivra_add_package(<name> [DEPS <targets...>] [TEST_DEPS <targets...>])
# One static library per package: sources under src/ (recursively), public headers
# under include/<name>/, and one test executable per tests/<Name>Test.cpp.
function(nivra_add_package name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  string(REPLACE "-" "_" _target ${name})
  if(_srcs)
    add_library(${_target} STATIC ${_srcs})
    target_include_directories(${_target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                          PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${_target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${_target} INTERFACE)
    target_include_directories(${_target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${_target} INTERFACE ${ARG_DEPS})
  endif()
  add_library(Nivra::${name} ALIAS ${_target})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*Test.cpp)
  foreach(_test_src ${_tests})
    get_filename_component(_test_name ${_test_src} NAME_WE)
    nivra_add_test(${_target}_${_test_name} SOURCES ${_test_src} LIBS ${_target} ${ARG_TEST_DEPS})
    target_include_directories(${_target}_${_test_name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                          ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endforeach()
endfunction()
