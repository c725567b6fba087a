# Benchmarks are CTest tests under the label "bench", and nothing else carries
# that label. The test run gives them KV_BENCH_MODE=smoke (one pass on a tiny
# input, to show they work); dev/bench.sh gives them KV_BENCH_MODE=full and
# collects the rows they print (see the top of dev/bench.sh).
#
# kv_benchmark(NAME <test> COMMAND <command> [<arg>...]
#              [TIMEOUT <seconds>])
#   A benchmark that runs as a plain process. Harness-run benchmarks (a real
#   window, a private namespace) use kv_integration_test(... BENCH) instead.
function(kv_benchmark)
  cmake_parse_arguments(KVB "" "NAME;TIMEOUT" "COMMAND" ${ARGN})
  if(NOT KVB_NAME OR NOT KVB_COMMAND)
    message(FATAL_ERROR "kv_benchmark: NAME and COMMAND are required")
  endif()
  if(NOT KVB_TIMEOUT)
    set(KVB_TIMEOUT 600)
  endif()
  add_test(NAME ${KVB_NAME} COMMAND ${KVB_COMMAND})
  set_tests_properties(${KVB_NAME} PROPERTIES LABELS bench TIMEOUT ${KVB_TIMEOUT})
endfunction()

# Header-only helpers for C++ benchmarks: the mode and the row format.
add_library(kv_bench_rows INTERFACE)
target_include_directories(kv_bench_rows INTERFACE ${PROJECT_SOURCE_DIR}/bench/support/include)
