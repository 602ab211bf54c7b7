// The main of every GoogleTest program here, in place of gtest_main: it runs the tests and then
// decides what a skipped test means. A test that skips could not run (no display, a scaled
// display, a facility this machine lacks); in CI (CI=true) that fails the program with the reason,
// since a check that never ran must not pass. Elsewhere the program ends with kSkippedExitCode,
// which CTest counts as skipped (SKIP_RETURN_CODE), so ./scripts/test can say how many there were.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "support/test_main.h"

namespace {

bool inCI() {
  const char* value = std::getenv("CI");
  return value != nullptr && (std::strcmp(value, "true") == 0 || std::strcmp(value, "1") == 0);
}

// Lists every skipped test with the reason it gave; returns how many there were.
int reportSkipped(const testing::UnitTest& unit) {
  int skipped = 0;
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestInfo& info = *suite.GetTestInfo(t);
      const testing::TestResult& result = *info.result();
      if (!result.Skipped()) continue;
      ++skipped;
      std::string reason;
      for (int p = 0; p < result.total_part_count(); ++p) {
        const testing::TestPartResult& part = result.GetTestPartResult(p);
        if (part.skipped() && part.message() != nullptr) reason = part.message();
      }
      std::fprintf(stderr, "skipped: %s.%s: %s\n", suite.name(), info.name(),
                   reason.empty() ? "(no reason given)" : reason.c_str());
    }
  }
  return skipped;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  const int skipped = reportSkipped(*testing::UnitTest::GetInstance());
  if (failed != 0) return failed;
  if (skipped == 0) return 0;
  if (inCI()) {
    std::fprintf(stderr, "FAILED: %d test(s) skipped with CI=true: a test that cannot run fails in CI\n", skipped);
    return 1;
  }
  return testsupport::kSkippedExitCode;
}
