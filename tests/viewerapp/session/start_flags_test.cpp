/*
 * Pins how startFlags turns an argument list into options, or into an exit code with text. Help
 * ends with code 0 and its text in out, a bad flag with code 2 and its text in err. The parse
 * helper fixes the program name and passes no reset callback, so the last test calls startFlags
 * directly to count how often that callback runs.
 */
#include "viewerapp/session/start_flags.h"

#include <gtest/gtest.h>

namespace viewerapp {
namespace {

FlagsResult parse(std::vector<std::string> args) { return startFlags("zvn-viewer", args); }

TEST(StartFlags, SevenFlags) {
  // Mixes the accepted spellings: one dash or two, the value as the next argument or after "=".
  // Boolean flags take no following value, so -view must not swallow -e2e.
  const auto result = parse({"-host", "10.0.0.5", "--port=9151", "-view", "-e2e", "k3y", "-connect", "-resetwindow", "-zvn"});
  ASSERT_FALSE(result.exitCode) << result.err;
  EXPECT_EQ(result.opts.host, "10.0.0.5");
  EXPECT_EQ(result.opts.port, 9151);
  EXPECT_TRUE(result.opts.view);
  EXPECT_EQ(result.opts.e2eKey, "k3y");
  EXPECT_TRUE(result.opts.autoConnect);
  EXPECT_TRUE(result.opts.resetWindow);
  EXPECT_TRUE(result.opts.zvn);

  const auto none = parse({});
  ASSERT_FALSE(none.exitCode);
  EXPECT_EQ(none.opts.host, "");
  // Port 0 and an empty host mean "not given"; the last-used defaults named in the usage text are
  // not filled in at this stage.
  EXPECT_EQ(none.opts.port, 0);
  EXPECT_FALSE(none.opts.view || none.opts.autoConnect || none.opts.resetWindow || none.opts.zvn);
}

TEST(StartFlags, HelpAndBadFlags) {
  const auto help = parse({"-h"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.err, "");
  for (const char* text : {"Usage of zvn-viewer:\n", "  -host string\n    \thost address to connect to (default: last used, else 127.0.0.1)\n",
                           "  -port int\n    \thost port (default: last used, else 9150)\n",
                           "  -view\n    \tview-only (no control/input rights)\n",
                           "  -e2e string\n    \tend-to-end key for this host (used by the unified ZVN launcher)\n",
                           "  -connect\n    \tconnect immediately after opening (used by the unified ZVN launcher)\n",
                           "  -resetwindow\n    \tforget the remembered window size and open full screen\n",
                           "  -zvn\n    \topen the combined ZVN Home and in-window Viewer\n"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  EXPECT_EQ(parse({"-help"}).exitCode, 0);

  const auto bad = parse({"-bogus"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "flag provided but not defined: -bogus\n" + help.out) << "the error, then the usage";

  const auto badPort = parse({"-port", "ninety"});
  EXPECT_EQ(badPort.exitCode, 2);
  // rfind with position 0 can match just at the start, so this is a prefix test and leaves the
  // text after the error line open.
  EXPECT_EQ(badPort.err.rfind("invalid value \"ninety\" for flag -port: parse error\n", 0), 0u);

  EXPECT_EQ(parse({"-e2e"}).err.rfind("flag needs an argument: -e2e\n", 0), 0u);
}

TEST(StartFlags, ResetWindowActsAtOnceOnlyOnAGoodCommandLine) {
  int resets = 0;
  const auto count = [&resets] { ++resets; };
  const std::vector<std::string> good = {"-resetwindow"};
  const std::vector<std::string> off = {"-resetwindow=false"};
  const std::vector<std::string> bad = {"-resetwindow", "-bogus"};
  // One counter serves all three calls: the first adds 1, "=false" adds nothing, and the third
  // adds nothing although its -resetwindow stands before the flag that fails. The callback
  // therefore has to wait until the whole line has parsed.
  startFlags("zvn-viewer", good, count);
  startFlags("zvn-viewer", off, count);
  startFlags("zvn-viewer", bad, count);
  EXPECT_EQ(resets, 1);
}

}  // namespace
}  // namespace viewerapp
