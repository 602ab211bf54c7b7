// What the test programs' main (test_main.cpp) tells CTest.
#pragma once

namespace testsupport {

// The exit status of a test program that passed but skipped a test outside CI; registered as
// every test's SKIP_RETURN_CODE (cmake/ZvnComponent.cmake: ZVN_SKIP_EXIT_CODE).
inline constexpr int kSkippedExitCode = 77;

}  // namespace testsupport
