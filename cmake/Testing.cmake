# How the suite's tests are registered, so that a test either runs or says
# that it did not: nothing passes by being skipped or by matching nothing.
#
# kv_gtest_main: the main() every GoogleTest program links instead of
#   GTest::gtest_main. A run in which no test ran fails; a run with a skipped
#   test and no failure ends with status 77.
#
# kv_test(NAME <test> COMMAND <command> [<arg>...]
#         [TOOLKIT] [LABELS <label>...] [TIMEOUT <seconds>] [WORKING_DIRECTORY <dir>])
#   add_test, with status 77 shown as "skipped" in CTest's summary.
#   TOOLKIT: the test loads GTK or WebKit (kv_integration_test says so for
#   every harness test); see kv_toolkit_tests.
#
# kv_toolkit_tests(<test>...)
#   In the sanitizer build, leak checking is off for these tests: GTK,
#   WebKit and their libraries keep process-lifetime allocations that the
#   leak checker reports and that are not ours to free. Every other test runs
#   with leak checking on (the sanitizer phase of dev/test.sh turns it on).
#
# kv_tool_missing_test(NAME <test> WHY <text>)
#   Stands for a test that cannot be built here because a tool is not
#   installed: it prints WHY and reports itself skipped, so the gap shows in
#   CTest's summary instead of the test vanishing from the run.
set(KV_SKIP_STATUS 77)

add_library(kv_gtest_main STATIC ${PROJECT_SOURCE_DIR}/tests/harness/gtest/kv_gtest_main.cpp)
target_link_libraries(kv_gtest_main PUBLIC GTest::gtest)

function(kv_toolkit_tests)
  if(KV_SANITIZE)
    set_tests_properties(${ARGN} PROPERTIES
      ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=path_list_append:detect_leaks=0")
  endif()
endfunction()

function(kv_test)
  cmake_parse_arguments(KVT "TOOLKIT" "NAME;TIMEOUT;WORKING_DIRECTORY" "COMMAND;LABELS" ${ARGN})
  if(NOT KVT_NAME OR NOT KVT_COMMAND)
    message(FATAL_ERROR "kv_test: NAME and COMMAND are required")
  endif()
  if(KVT_WORKING_DIRECTORY)
    add_test(NAME ${KVT_NAME} COMMAND ${KVT_COMMAND} WORKING_DIRECTORY ${KVT_WORKING_DIRECTORY})
  else()
    add_test(NAME ${KVT_NAME} COMMAND ${KVT_COMMAND})
  endif()
  set_tests_properties(${KVT_NAME} PROPERTIES SKIP_RETURN_CODE ${KV_SKIP_STATUS})
  if(KVT_LABELS)
    set_tests_properties(${KVT_NAME} PROPERTIES LABELS "${KVT_LABELS}")
  endif()
  if(KVT_TIMEOUT)
    set_tests_properties(${KVT_NAME} PROPERTIES TIMEOUT ${KVT_TIMEOUT})
  endif()
  if(KVT_TOOLKIT)
    kv_toolkit_tests(${KVT_NAME})
  endif()
endfunction()

function(kv_tool_missing_test)
  cmake_parse_arguments(KVT "" "NAME;WHY" "" ${ARGN})
  message(WARNING "${KVT_WHY}: ${KVT_NAME} reports itself skipped")
  kv_test(NAME ${KVT_NAME} COMMAND sh -c "echo \"$1\"; exit ${KV_SKIP_STATUS}" sh "${KVT_WHY}")
endfunction()
