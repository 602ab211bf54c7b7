// The system opener: what it refuses (launchers, anything but an absolute path or a web link),
// and that the Linux form starts xdg-open with exactly one argument and does not wait for it.
#include "platform/opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/files.h"
#include "platform/fake_opener.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(Opener, RefusesWhatWouldStartAProgram) {
  testsupport::TempDir temp;
  std::ofstream(temp.file("report.pdf")) << "%PDF-1.7";
  // The name looks like plain text, so only the opening marker in the contents can give this
  // launcher away.
  std::ofstream(temp.file("innocent.txt")) << "[Desktop Entry]\nExec=rm -rf ~\n";
  // The file ends partway through the marker, so the check has to cope with a short read and must
  // not take a partial match for a launcher.
  std::ofstream(temp.file("short.txt")) << "[Desk";
  // Here the contents are harmless and the mixed-case ending alone must lead to refusal.
  std::ofstream(temp.file("app.DeskTop")) << "anything";

  struct Case {
    std::string what;
    bool link;
    bool allowed;
  };
  // The path rows show that a launcher ending is refused even when the file does not exist or a
  // slash follows the name, while other missing files pass. The link rows show that the scheme
  // must be http or https in lower case and that control characters, such as a newline or 0x7f,
  // are refused anywhere in the link.
  const Case cases[] = {
      {temp.file("report.pdf"), false, true},
      {temp.path(), false, true},
      {temp.path() + "/", false, true},
      {temp.file("short.txt"), false, true},
      {temp.file("missing.txt"), false, true},  // the opener says so itself
      {temp.file("innocent.txt"), false, false},
      {temp.file("app.DeskTop"), false, false},
      {temp.file("gone.desktop"), false, false},
      {temp.file("folder.desktop/"), false, false},
      {"relative/report.pdf", false, false},
      {"-h", false, false},
      {"", false, false},
      {"https://zvn.example/help", true, true},
      {"http://zvn.example/", true, true},
      {"HTTPS://zvn.example/", true, false},
      {"file:///etc/passwd", true, false},
      {"javascript:alert(1)", true, false},
      {"https://zvn.example/\nx", true, false},
      {"https://zvn.example/\x7f", true, false},
      {"--help", true, false},
  };
  for (const auto& c : cases) {
    const base::Status checked = c.link ? checkOpenLink(c.what) : checkOpenPath(c.what);
    EXPECT_EQ(static_cast<bool>(checked), c.allowed) << c.what;
    if (!checked) {
      // Each refusal carries the same error kind, so callers can tell it from a failure to start
      // the opener.
      EXPECT_TRUE(checked.error().is(kOpenRefused)) << c.what;
    }
  }

  auto launcher = checkOpenPath(temp.file("innocent.txt"));
  ASSERT_FALSE(launcher);
  EXPECT_EQ(launcher.error().text(),
            "open " + temp.file("innocent.txt") + ": refused — programs and launchers are not started from here");
}

// The fake applies the same kinds of refusal as the real opener and records only what passes, in
// call order, so code tested with it cannot appear to open a launcher.
TEST(Opener, TheFakeRecordsOnlyWhatItWouldOpen) {
  FakeOpener opener;
  EXPECT_TRUE(opener.openPath("/srv/drive"));
  EXPECT_FALSE(opener.openPath("/srv/run.desktop"));
  EXPECT_TRUE(opener.openLink("https://zvn.example/"));
  EXPECT_FALSE(opener.openLink("ftp://zvn.example/"));
  EXPECT_EQ(opener.opened(), (std::vector<std::string>{"/srv/drive", "https://zvn.example/"}));
}

TEST(Opener, StartsXdgOpenWithOneArgumentAndDoesNotWait) {
  testsupport::TempDir temp;
  // Stands in for xdg-open: writes its arguments, one per line, then lingers.
  const std::string program = temp.file("xdg-open");
  const std::string record = temp.file("args");
  // Each argument is appended as its own line, so the record shows how many arguments arrived. The
  // closing sleep of 2 s keeps the program alive beyond the 1.5 s allowed below, so waiting for
  // even one of the two would break the limit.
  std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record
                         << "'; done\nsleep 2\n";
  ::chmod(program.c_str(), 0755);
  std::vector<std::string> logged;
  XdgOpener opener({.program = program, .log = [&](std::string_view line) { logged.emplace_back(line); }});

  // The name holds spaces, a semicolon, a command substitution and quotes. If it went through a
  // shell it would be split or partly executed; passed directly it arrives as one unchanged line.
  const std::string odd = temp.file("a b; $(touch pwned) 'c'.txt");
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(opener.openPath(odd));
  ASSERT_TRUE(opener.openLink("https://zvn.example/?a=1&b=2"));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms) << "not waited for";

  std::string seen;
  // The programs run on their own, so the record is polled for about 5 s at most. The complete
  // text is the path, the link's 28 characters and two newlines, which makes the path's length
  // plus 30.
  for (int i = 0; i < 100 && seen.size() < odd.size() + 30; ++i) {
    std::this_thread::sleep_for(50ms);
    // Until one of the programs has written, the file does not exist, and a failed read counts as
    // empty.
    seen = base::readFile(record).value_or("");
  }
  // Either order: the two run side by side.
  EXPECT_NE(seen.find(odd + "\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("https://zvn.example/?a=1&b=2\n"), std::string::npos) << seen;
  // An argument split at its spaces, or an extra option, would add lines.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), '\n'), 2) << "one argument each";
  EXPECT_FALSE(base::exists(temp.file("pwned"))) << "no shell ever saw the name";

  EXPECT_FALSE(opener.openPath(temp.file("x.desktop")));
  // Only the refusal is logged; the two successful opens before it leave no line.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "open " + temp.file("x.desktop") + ": refused — programs and launchers are not started from here");
}

}  // namespace
}  // namespace platform
