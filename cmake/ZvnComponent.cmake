# zvn_component(<name> [DEPS <targets...>])
#   Builds src/<name>/**.cpp into the static library zvn_<name>. Sources are globbed so that
#   adding a file to a component never needs an edit here.
function(zvn_component name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER sources EXCLUDE REGEX ".*_main\\.cpp$")
  if(sources)
    add_library(zvn_${name} STATIC ${sources})
    target_include_directories(zvn_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(zvn_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(zvn_${name} INTERFACE)
    target_include_directories(zvn_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(zvn_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# The exit status with which a test program says it skipped a test (tests/support/test_main.h);
# CTest counts such a run as skipped. Under CI=true a skip fails the program instead.
set(ZVN_SKIP_EXIT_CODE 77)

# zvn_tests(<name> [DEPS <targets...>])
#   Builds tests/<name>/**.cpp into zvn_<name>_tests and registers every GoogleTest case with CTest,
#   run with QVR_NET_SANDBOX=1 so that port mapping only ever speaks to fakes on loopback.
function(zvn_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target zvn_${name}_tests)
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tools)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} zvn_testsupport GTest::gtest GTest::gmock zvn_testmain)
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 120
    # One value per property: the discovery splits a list into separate words, which would lose
    # all but the first variable.
    PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE ${ZVN_SKIP_EXIT_CODE}
               ENVIRONMENT "ZVN_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
               ENVIRONMENT_MODIFICATION "QVR_NET_SANDBOX=set:1")
endfunction()

# zvn_window_test(<test name> SCREEN <WxHxD> [XTEST] COMMAND <program> [args...])
#   Registers a test that runs the command on an X server of its own (scripts/xvfb-test: Xvfb
#   picks the display number, so tests running at once never share one) with one screen, and the
#   XTEST extension when asked. A GoogleTest program's skip counts as skipped (fails under CI=true).
function(zvn_window_test name)
  cmake_parse_arguments(ARG "XTEST" "SCREEN" "COMMAND" ${ARGN})
  set(server -screen 0 ${ARG_SCREEN})
  if(ARG_XTEST)
    list(APPEND server +extension XTEST)
  endif()
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/xvfb-test ${server} -- ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${ZVN_SKIP_EXIT_CODE})
endfunction()

# Adds every immediate subdirectory of the current folder that has a CMakeLists.txt.
function(zvn_add_all_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# zvn_fuzz_target(<name> <source> [DEPS <targets...>])
#   With ZVN_FUZZ (clang) builds the libFuzzer program fuzz_<name>; the libraries it links are
#   instrumented by the top-level options, the harness adds libFuzzer itself. With tests on, always builds
#   fuzz_<name>_replay, which runs the input function over every file of fuzz/corpus/<name>/, and
#   registers it with CTest so the checked-in corpus is replayed on every run.
function(zvn_fuzz_target name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  if(ZVN_FUZZ)
    add_executable(fuzz_${name} ${source})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
  endif()
  if(ZVN_TESTS)
    add_executable(fuzz_${name}_replay ${source} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(fuzz_${name}_replay PRIVATE ${ARG_DEPS})
    add_test(NAME fuzz_${name}_corpus COMMAND fuzz_${name}_replay ${corpus})
    set_tests_properties(fuzz_${name}_corpus PROPERTIES TIMEOUT 300)
  endif()
endfunction()
