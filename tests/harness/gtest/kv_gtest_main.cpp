// The main() of the suite's GoogleTest programs. Beside running the tests it
// makes two outcomes visible that GoogleTest reports as success:
//   - no test ran (a filter that matches nothing): a failure;
//   - a test was skipped (GTEST_SKIP) and none failed: exit status 77, which
//     CTest shows as "skipped" (kv_test sets SKIP_RETURN_CODE 77).
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (GTEST_FLAG_GET(list_tests)) return status;
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  if (status != 0) return status;
  if (run.test_to_run_count() == 0) {
    std::fprintf(stderr, "no test matches the filter \"%s\"\n", GTEST_FLAG_GET(filter).c_str());
    return 1;
  }
  if (run.skipped_test_count() > 0) {
    std::fprintf(stderr, "%d test(s) skipped: the run counts as skipped\n", run.skipped_test_count());
    return 77;
  }
  return 0;
}
