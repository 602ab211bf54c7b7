/*
 * Drives firewall::ensure with fake command-line tools, so that scripted answers decide both the
 * result code and the order of calls. FakeTools hands out a Tools whose run callback records each
 * argv and looks up the answer by its first argument. One test goes further: it takes the script
 * built for the administrator prompt, undoes its AppleScript quoting and runs the command in a
 * real shell to see that awkward paths arrive unchanged. Outside macOS, a last test checks that
 * Ensure starts no process.
 */
#include "firewall/firewall.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

#include "base/files.h"
#include "base/format.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;

namespace {

using firewall::Tools;

// What one fake tool invocation answers: an exit code (or a signal), its output, or a failure to
// start at all.
struct Answer {
  int code = 0;
  // A value other than 0 overrides code: the run is then reported with exit code -1 and this
  // signal.
  int signal = 0;
  std::string output;
  // The run fails without any exit status, so the other fields are not used.
  bool missing = false;
};

// Fake socketfilterfw and osascript: answers keyed by the first argument after the program
// ("--getglobalstate", "--listapps", "--add", "--unblockapp", "-e"); every argv is recorded.
class FakeTools {
 public:
  // A key that is not set acts as a tool that succeeds with no output, so tests list only the
  // answers that matter to them.
  std::map<std::string, Answer> answers;
  // Holds the attempts that failed to start as well, because a call is recorded before its answer
  // is looked up.
  std::vector<std::vector<std::string>> calls;

  // The callbacks keep a pointer to this object, so it must outlive the returned Tools and stay
  // where it is.
  Tools tools() {
    Tools t;
    t.firewallTool = "/fake/socketfilterfw";
    t.scriptRunner = "fake-osascript";
    t.run = [this](const std::vector<std::string>& argv, base::Duration) -> base::Result<base::CaptureResult> {
      calls.push_back(argv);
      // The lookup inserts a default Answer for an unknown argument, which is what makes an
      // unscripted call succeed.
      const Answer& answer = answers[argv.size() > 1 ? argv[1] : ""];
      if (answer.missing) return base::fail(base::format("exec: %q: executable file not found in $PATH", argv[0]));
      base::CaptureResult result;
      result.status.code = answer.signal != 0 ? -1 : answer.code;
      result.status.signal = answer.signal;
      result.output = answer.output;
      return result;
    };
    t.quiet = [this](std::string_view line) { quietLines.emplace_back(line); };
    return t;
  }
  std::vector<std::string> quietLines;

  std::vector<std::string> firstArguments() const {
    std::vector<std::string> out;
    for (const auto& call : calls) out.push_back(call.size() > 1 ? call[1] : "");
    return out;
  }
};

constexpr const char* kApp = "/Applications/ZVN Viewer.app/Contents/MacOS/zvn-viewer";
const Answer kEnabled{0, 0, "Firewall is enabled. (State = 1)\n"};

TEST(Firewall, DefaultPortsInTheirOrder) {
  const std::vector<firewall::PortRule> rules(firewall::DefaultPorts().begin(), firewall::DefaultPorts().end());
  EXPECT_EQ(rules, (std::vector<firewall::PortRule>{{"TCP", 9150}, {"UDP", 9150}, {"UDP", 9152}, {"UDP", 9155}}));
}

TEST(Firewall, ResultCodesWithFakeTools) {
  const std::string listedAllowed = std::string("ALF: total number of apps = 1\n1 : ") + kApp +
                                    " ( Allow incoming connections )\n";
  const std::string listedBlocked = std::string("1 : ") + kApp + " ( Block incoming connections )\n";
  // The codes as these cases show them: 0 firewall off, 1 already allowed, 2 added directly or
  // through the prompt, 3 prompt cancelled, 4 state unknown or empty path, 5 prompt failed in
  // another way.
  struct Case {
    const char* name;
    std::map<std::string, Answer> answers;
    std::string path;
    int want;
    std::vector<std::string> wantCalls;
  };
  // Exit codes outrank output. A listing that shows the app as allowed but exits with 1 still
  // leads to --add, and a state query that says "disabled" but exits with 70 gives 4, not 0. An
  // app listed as blocked is handled like one that is not listed.
  const std::vector<Case> cases = {
      {"firewall off", {{"--getglobalstate", {0, 0, "Firewall is DISABLED. (State = 0)"}}}, kApp, 0, {"--getglobalstate"}},
      {"already listed", {{"--getglobalstate", kEnabled}, {"--listapps", {0, 0, listedAllowed}}}, kApp, 1,
       {"--getglobalstate", "--listapps"}},
      {"listed but blocked",
       {{"--getglobalstate", kEnabled}, {"--listapps", {0, 0, listedBlocked}}},
       kApp,
       2,
       {"--getglobalstate", "--listapps", "--add", "--unblockapp"}},
      {"not listed, added directly", {{"--getglobalstate", kEnabled}, {"--listapps", {0, 0, "no apps\n"}}}, kApp, 2,
       {"--getglobalstate", "--listapps", "--add", "--unblockapp"}},
      {"listing fails, added directly", {{"--getglobalstate", kEnabled}, {"--listapps", {1, 0, listedAllowed}}}, kApp,
       2, {"--getglobalstate", "--listapps", "--add", "--unblockapp"}},
      {"add refused, prompt succeeds", {{"--getglobalstate", kEnabled}, {"--add", {1, 0, "not root"}}}, kApp, 2,
       {"--getglobalstate", "--listapps", "--add", "-e"}},
      {"unblock refused, prompt succeeds", {{"--getglobalstate", kEnabled}, {"--unblockapp", {1, 0, ""}}}, kApp, 2,
       {"--getglobalstate", "--listapps", "--add", "--unblockapp", "-e"}},
      {"prompt cancelled",
       {{"--getglobalstate", kEnabled}, {"--add", {.code = 1}}, {"-e", {1, 0, "User canceled. (-128)"}}},
       kApp,
       3,
       {"--getglobalstate", "--listapps", "--add", "-e"}},
      {"prompt other status", {{"--getglobalstate", kEnabled}, {"--add", {.code = 1}}, {"-e", {.code = 2}}}, kApp, 5,
       {"--getglobalstate", "--listapps", "--add", "-e"}},
      {"prompt killed", {{"--getglobalstate", kEnabled}, {"--add", {.code = 1}}, {"-e", {.signal = 9}}}, kApp, 5,
       {"--getglobalstate", "--listapps", "--add", "-e"}},
      {"no script runner", {{"--getglobalstate", kEnabled}, {"--add", {.code = 1}}, {"-e", {0, 0, "", true}}}, kApp, 5,
       {"--getglobalstate", "--listapps", "--add", "-e"}},
      {"tool missing", {{"--getglobalstate", {0, 0, "", true}}}, kApp, 4, {"--getglobalstate"}},
      {"tool failing", {{"--getglobalstate", {70, 0, "Firewall is disabled"}}}, kApp, 4, {"--getglobalstate"}},
      {"empty path", {{"--getglobalstate", kEnabled}}, "", 4, {"--getglobalstate"}},
  };
  for (const Case& c : cases) {
    FakeTools fake;
    fake.answers = c.answers;
    EXPECT_EQ(firewall::ensure(c.path, fake.tools()), c.want) << c.name;
    EXPECT_EQ(fake.firstArguments(), c.wantCalls) << c.name;
    for (const auto& call : fake.calls) {
      // Direct calls pass the path as a single plain argument; quoting belongs only in the
      // prompt's script.
      if (call[1] == "--add" || call[1] == "--unblockapp") {
        EXPECT_EQ(call, (std::vector<std::string>{"/fake/socketfilterfw", call[1], c.path})) << c.name;
      }
    }
  }
}

TEST(Firewall, PromptTextIsExact) {
  FakeTools fake;
  // The refused --add is what leads to the prompt. The script is therefore the fourth call, after
  // the state query, the listing and the add.
  fake.answers = {{"--getglobalstate", kEnabled}, {"--add", {.code = 1}}};
  EXPECT_EQ(firewall::ensure("/Apps/Z.app/Contents/MacOS/z", fake.tools()), 2);
  ASSERT_EQ(fake.calls.size(), 4u);
  EXPECT_EQ(fake.calls.back(),
            (std::vector<std::string>{
                "fake-osascript", "-e",
                "do shell script \"'/fake/socketfilterfw' --add '/Apps/Z.app/Contents/MacOS/z' && "
                "'/fake/socketfilterfw' --unblockapp '/Apps/Z.app/Contents/MacOS/z'\" with prompt \"ZVN needs to "
                "accept incoming connections so other devices on this network can reach it.\" with administrator "
                "privileges"}));
}

// The body of the script's first string literal, with AppleScript's escapes undone.
std::string shellCommandOf(const std::string& script) {
  const std::string opening = "do shell script \"";
  // rfind with position 0 can match only at the start, so this is a test for the prefix.
  EXPECT_EQ(script.rfind(opening, 0), 0u) << script;
  std::string command;
  for (size_t i = opening.size(); i < script.size(); ++i) {
    if (script[i] == '\\' && i + 1 < script.size()) {
      command += script[++i];
    } else if (script[i] == '"') {
      // The first unescaped quote closes the literal, and the rest must be exactly the prompt
      // clause. A quote left unescaped in a path would end the literal early and fail here.
      EXPECT_EQ(script.substr(i), std::string("\" with prompt \"") + firewall::kPromptText +
                                      "\" with administrator privileges");
      return command;
    } else {
      command += script[i];
    }
  }
  ADD_FAILURE() << "unterminated literal: " << script;
  return command;
}

TEST(Firewall, AwkwardPathsReachTheToolUnchangedThroughThePrompt) {
  testsupport::TempDir temp;
  // A recording firewall tool: each argument on a line of its own, appended to a file.
  const std::string record = temp.file("argv.txt");
  // The tool's own name holds a space, an apostrophe and double quotes, so its quoting is tested
  // along with the path's.
  const std::string tool = temp.file("fake socketfilterfw's \"tool\"");
  {
    std::ofstream script(tool);
    // Appends because one command runs the tool twice. printf with %s writes each argument as it
    // is, backslashes included. The inner scope closes the file before it is run.
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record << "'; done\n";
  }
  ASSERT_EQ(chmod(tool.c_str(), 0700), 0);

  for (const std::string path : {"/Apps/It's \"Z\".app/Contents/MacOS/z", "/a\\b/c d\\\\/'\"'\"/  x",
                                 "/x/$(touch pwned)`id`;rm -rf ~/ \\\" '\\''"}) {
    // The tool only appends, so lines left from the previous path would spoil the comparison
    // below.
    std::remove(record.c_str());
    FakeTools fake;
    fake.answers = {{"--getglobalstate", kEnabled}, {"--add", {.code = 1}}};
    Tools tools = fake.tools();
    tools.firewallTool = tool;
    ASSERT_EQ(firewall::ensure(path, tools), 2) << path;
    // The prompt's argv is the runner, "-e" and the script, so the script is at index 2.
    const std::string command = shellCommandOf(fake.calls.back().at(2));

    auto ran = base::runCapture({"/bin/sh", "-c", command}, 20s);
    ASSERT_TRUE(ran) << ran.error().text();
    EXPECT_TRUE(ran->status.success()) << ran->output;
    auto recorded = base::readFile(record);
    ASSERT_TRUE(recorded) << command;
    // Each path must come back as one line after its option. A path that the shell had split,
    // expanded or unescaped would give different lines.
    EXPECT_EQ(*recorded, "--add\n" + path + "\n--unblockapp\n" + path + "\n") << command;
  }
  EXPECT_FALSE(base::exists(temp.file("pwned")));
}

#if !defined(__APPLE__)
TEST(Firewall, EnsureOnLinuxStartsNoProcessAndSaysWhy) {
  FakeTools fake;
  // The fake firewall claims to be enabled, so a result of 0 with no recorded call shows that the
  // state was never asked for.
  fake.answers = {{"--getglobalstate", kEnabled}};
  EXPECT_EQ(firewall::Ensure(firewall::DefaultPorts(), kApp, fake.tools()), 0);
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(fake.quietLines, (std::vector<std::string>{"firewall: no application firewall on linux — admission skipped"}));
}
#endif

}  // namespace
