/*
 * Runs real programs such as sh, cat and sleep as children and checks what comes back: exit
 * status, output, stdin, timeouts, launch errors, environment and reaping. Most tests fill a
 * ProcessOptions, call Process::spawn, then wait on the handle inside the result and compare its
 * status or output. runCapture, partly through mustRun, covers the same ground in one call. The
 * reaping checks copy the pid while the handle exists and then poll /proc, so they need a
 * Linux-style /proc.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/net/errors.h"
#include "base/process.h"
#include "base/syserror.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;

namespace {

using base::OutputMode;
using base::Process;
using base::ProcessOptions;
using base::StdinMode;

// Limit for things that should follow at once, such as the end of a killed child. It is far below
// the 30 s the sleeping children ask for, so a child that merely ran out cannot pass for one that
// was stopped.
constexpr auto kPrompt = 5s;

// A failed run is recorded without ending the test, and the caller gets a default CaptureResult,
// so its own checks still have something to read. The error text is evaluated only when the
// expectation fails, so error() is not asked of a result that holds a value.
base::CaptureResult mustRun(const std::vector<std::string>& argv, std::optional<std::string> input = std::nullopt) {
  auto run = base::runCapture(argv, 20s, std::move(input));
  EXPECT_TRUE(run.has_value()) << run.error().text();
  return run ? *run : base::CaptureResult{};
}

// True once the child's /proc entry is gone, i.e. it was reaped (a zombie keeps the entry).
bool reapedWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (!base::exists("/proc/" + std::to_string(pid))) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(ProcessTest, ReportsExitCodes) {
  struct Case {
    std::vector<std::string> argv;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {{"true"}, 0, "exit status 0"},
      {{"false"}, 1, "exit status 1"},
      {{"sh", "-c", "exit 7"}, 7, "exit status 7"},
  };
  for (const auto& c : cases) {
    // The last argument names the row in a failure message, for example "exit 7" where argv[0]
    // would only say "sh".
    SCOPED_TRACE(c.argv.back());
    const auto run = mustRun(c.argv);
    EXPECT_EQ(run.status.code, c.code);
    EXPECT_EQ(run.status.signal, 0);
    EXPECT_EQ(run.status.toString(), c.text);
    EXPECT_EQ(run.status.success(), c.code == 0);
    // check() turns the status into a result: code 0 gives a value, while code 7 gives an error
    // that matches kProcessFailed.
    const auto checked = run.status.check();
    EXPECT_EQ(checked.has_value(), c.code == 0);
    if (!checked) {
      EXPECT_TRUE(checked.error().is(base::kProcessFailed));
    }
  }
}

TEST(ProcessTest, CapturesOutputAndErrorTogether) {
  // The order matters as much as the text. With stdout and stderr read from separate pipes, the
  // same script could come back as "out", "again", "err".
  const auto run = mustRun({"sh", "-c", "echo out; echo err >&2; echo again"});
  EXPECT_EQ(run.output, "out\nerr\nagain\n");
  EXPECT_FALSE(run.truncated);
}

TEST(ProcessTest, PassesArgumentsLiterallyWithoutAShell) {
  // A shell would change these: "a b" would split, $HOME expand, * match file names and the empty
  // string vanish.
  const std::vector<std::string> arguments = {"a b",     "\"quoted\"", "it's", "x; echo injected", "$HOME",
                                              "*",       "`id`",       "",     "tab\there",        "|cat"};
  // printf repeats its format until the arguments run out, so ten arguments give ten lines, and
  // the brackets make the empty one visible as "[]".
  std::vector<std::string> argv = {"printf", "[%s]\n"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto run = mustRun(argv);
  std::string expected;
  for (const auto& argument : arguments) expected += "[" + argument + "]\n";
  EXPECT_EQ(run.output, expected);
}

TEST(ProcessTest, StdinPipeRoundTripsThroughCat) {
  // More than a pipe holds, so the output must be read while the input is still going in.
  std::string input(1 << 20, '\0');
  // The pattern repeats every 26 bytes, which is out of step with power-of-two blocks: byte 4096
  // is 'o' (4096 % 26 = 14), not 'a', so swapped blocks would show.
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + i % 26);
  ProcessOptions options;
  options.argv = {"cat"};
  options.stdinMode = StdinMode::Pipe;
  auto cat = Process::spawn(options);
  ASSERT_TRUE(cat.has_value()) << cat.error().text();
  // All input goes in before closeStdin(), which is what gives cat its end of input. Without the
  // close, cat would keep reading and the wait below would run into its limit.
  ASSERT_TRUE((*cat)->writeStdin(input).has_value());
  (*cat)->closeStdin();
  auto status = (*cat)->wait(20s);
  ASSERT_TRUE(status.has_value()) << status.error().text();
  EXPECT_TRUE(status->success());
  EXPECT_TRUE((*cat)->output() == input);

  EXPECT_EQ(mustRun({"cat"}, "hello").output, "hello");
  EXPECT_EQ(mustRun({"cat"}).output, "");  // the null device: at its end at once
}

TEST(ProcessTest, TimeoutThenKill) {
  ProcessOptions options;
  options.argv = {"sleep", "30"};
  auto sleeper = Process::spawn(options);
  ASSERT_TRUE(sleeper.has_value()) << sleeper.error().text();
  // A wait that times out leaves the child running and the handle usable, so kill() and a second
  // wait() can still follow and fetch the real status.
  auto early = (*sleeper)->wait(50ms);
  ASSERT_FALSE(early.has_value());
  EXPECT_TRUE(early.error().is(base::kProcessTimeout)) << early.error().text();
  ASSERT_TRUE((*sleeper)->kill().has_value());
  auto status = (*sleeper)->wait(kPrompt);
  ASSERT_TRUE(status.has_value()) << status.error().text();
  EXPECT_EQ(status->signal, SIGKILL);
  // Death by signal is told apart from an exit by code -1 together with a nonzero signal; a normal
  // exit has signal 0.
  EXPECT_EQ(status->code, -1);
  EXPECT_EQ(status->toString(), "signal: killed");
  EXPECT_TRUE((*sleeper)->kill().has_value());  // reaped: nothing is signalled any more
  EXPECT_TRUE(reapedWithin((*sleeper)->pid(), 1000ms));

  const auto start = std::chrono::steady_clock::now();
  auto timedOut = base::runCapture({"sleep", "30"}, 100ms);
  ASSERT_FALSE(timedOut.has_value());
  EXPECT_TRUE(timedOut.error().is(base::kProcessTimeout)) << timedOut.error().text();
  // 20 s lies between the 100 ms limit and the 30 s sleep, so passing shows that runCapture did
  // not sit the child out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST(ProcessTest, MissingOrUnrunnableProgramsGiveClearErrors) {
  testsupport::TempDir dir;
  const std::string notExecutable = dir.file("plain.txt");
  // Mode 0644 has no execute bit at all, so even root is refused when running it.
  ASSERT_TRUE(base::writeFile(notExecutable, "echo hi\n", 0644).has_value());
  struct Case {
    std::vector<std::string> argv;
    std::string text;
    // Null where only the message is compared.
    const base::Error* sentinel;
  };
  // A bare name is searched for in $PATH while one with a slash is taken as a path, hence two
  // texts for the same kNotFound. The NUL case gives its length, 3, because a plain literal would
  // stop at the NUL and leave just "a".
  const Case cases[] = {
      {{"zvn-no-such-program", "x"},
       "exec: \"zvn-no-such-program\": executable file not found in $PATH",
       &base::kNotFound},
      {{"/no/such/program"}, "exec: \"/no/such/program\": no such file or directory", &base::kNotFound},
      {{notExecutable}, "exec: \"" + notExecutable + "\": permission denied", &base::kPermissionDenied},
      {{}, "exec: no program to run", nullptr},
      {{"printf", std::string("a\0b", 3)}, "exec: argument \"a\\x00b\" holds a NUL byte", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ProcessOptions options;
    options.argv = c.argv;
    auto process = Process::spawn(options);
    ASSERT_FALSE(process.has_value());
    EXPECT_EQ(process.error().text(), c.text);
    if (c.sentinel != nullptr) {
      EXPECT_TRUE(process.error().is(*c.sentinel));
    }
  }
}

TEST(ProcessTest, EnvironmentAndWorkingDirectory) {
  testsupport::ScopedEnv inherited("ZVN_PROCESS_TEST_KEEP", "kept");
  testsupport::ScopedEnv replaced("ZVN_PROCESS_TEST_SET", "old");
  testsupport::TempDir dir;
  ProcessOptions options;
  options.argv = {"sh", "-c", "echo \"$ZVN_PROCESS_TEST_KEEP $ZVN_PROCESS_TEST_SET $ZVN_PROCESS_TEST_NEW\"; pwd -P"};
  // SET overrides the inherited "old", and NEW shows that only the first '=' separates name from
  // value: the child sees "a=b".
  options.extraEnvironment = {"ZVN_PROCESS_TEST_SET=new", "ZVN_PROCESS_TEST_NEW=a=b"};
  options.workingDirectory = dir.path();
  auto process = Process::spawn(options);
  ASSERT_TRUE(process.has_value()) << process.error().text();
  ASSERT_TRUE((*process)->wait(20s).has_value());
  char resolved[PATH_MAX];
  // pwd -P prints the path with symbolic links resolved, so the expected path must be resolved
  // too.
  ASSERT_NE(::realpath(dir.path().c_str(), resolved), nullptr);
  EXPECT_EQ((*process)->output(), "kept new a=b\n" + std::string(resolved) + "\n");

  options.workingDirectory = dir.file("missing");
  auto missing = Process::spawn(options);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is(base::kNotFound)) << missing.error().text();
  // Cleared so that the next failure comes from the entry without '=' and not from the missing
  // directory.
  options.workingDirectory.clear();
  options.extraEnvironment = {"NOEQUALS"};
  EXPECT_FALSE(Process::spawn(options).has_value());
}

TEST(ProcessTest, OutputIsCappedWithoutBlockingTheChild) {
  ProcessOptions options;
  options.argv = {"head", "-c", "300000", "/dev/zero"};
  // 300000 bytes are more than a pipe usually holds. If reading stopped at 1000, head would block
  // and the wait would time out; if the pipe were closed, head would not end with success. The
  // rest has to be read and dropped.
  options.maxOutputBytes = 1000;
  auto process = Process::spawn(options);
  ASSERT_TRUE(process.has_value()) << process.error().text();
  auto status = (*process)->wait(20s);
  ASSERT_TRUE(status.has_value()) << status.error().text();
  EXPECT_TRUE(status->success());
  EXPECT_EQ((*process)->output().size(), 1000u);
  EXPECT_TRUE((*process)->outputTruncated());
}

TEST(ProcessTest, StdinWritesFailCleanlyAndCloseWakesThem) {
  // The child is gone: the write fails with a broken pipe instead of a SIGPIPE ending the tests.
  ProcessOptions options;
  options.argv = {"true"};
  options.stdinMode = StdinMode::Pipe;
  options.output = OutputMode::Null;
  auto quick = Process::spawn(options);
  ASSERT_TRUE(quick.has_value());
  // Waiting first makes sure the pipe's reading end has gone with the child before the write
  // starts.
  ASSERT_TRUE((*quick)->wait(20s).has_value());
  auto broken = (*quick)->writeStdin(std::string(1 << 20, 'x'));
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().is(base::kBrokenPipe)) << broken.error().text();

  // The child never reads: a write waits on the full pipe until closeStdin() wakes it.
  options.argv = {"sleep", "30"};
  auto idle = Process::spawn(options);
  ASSERT_TRUE(idle.has_value());
  // The task must really start now, since a deferred one would not write until get(). The future
  // is declared after idle, so if an assertion returns early its destructor waits for the task
  // while the handle still exists.
  auto writer = std::async(std::launch::async, [&] { return (*idle)->writeStdin(std::string(1 << 20, 'x')); });
  // Gives the writer time to fill the pipe. sleep keeps the reading end open, so the error
  // expected below is kErrClosed and not a broken pipe.
  std::this_thread::sleep_for(30ms);
  (*idle)->closeStdin();
  ASSERT_EQ(writer.wait_for(kPrompt), std::future_status::ready);
  auto woken = writer.get();
  ASSERT_FALSE(woken.has_value());
  EXPECT_TRUE(woken.error().is(base::net::kErrClosed)) << woken.error().text();

  ProcessOptions noPipe;
  noPipe.argv = {"true"};
  auto withoutStdin = Process::spawn(noPipe);
  ASSERT_TRUE(withoutStdin.has_value());
  EXPECT_FALSE((*withoutStdin)->writeStdin("x").has_value());
}

TEST(ProcessTest, EveryChildIsReaped) {
  // Dropped while running: killed, and reaped in the background.
  ProcessOptions options;
  options.argv = {"sleep", "30"};
  options.output = OutputMode::Null;
  pid_t dropped = -1;
  {
    auto process = Process::spawn(options);
    ASSERT_TRUE(process.has_value());
    dropped = (*process)->pid();
  }
  // 5 s is well short of the 30 s sleep, so the child can only be gone in time if dropping the
  // handle ended it.
  EXPECT_TRUE(reapedWithin(dropped, 5000ms));

  // Detached: runs on, and is reaped when it ends.
  options.argv = {"sleep", "1"};
  options.newSession = true;
  pid_t detached = -1;
  {
    auto process = Process::spawn(options);
    ASSERT_TRUE(process.has_value());
    detached = (*process)->pid();
    ASSERT_TRUE((*process)->detach().has_value());
  }
  EXPECT_TRUE(base::exists("/proc/" + std::to_string(detached)));  // still running
  EXPECT_TRUE(reapedWithin(detached, 5000ms));

  // Output and session are left at their defaults here, and detach() refuses such a child.
  ProcessOptions capturing;
  capturing.argv = {"true"};
  auto captured = Process::spawn(capturing);
  ASSERT_TRUE(captured.has_value());
  EXPECT_FALSE((*captured)->detach().has_value());
}

}  // namespace
