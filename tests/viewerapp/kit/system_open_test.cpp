// Handing files and links to the system's opener: only lower-case http and https links go out,
// local files go as absolute paths, and the home's hooks take the same road.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/fake_opener.h"
#include "support/temp_dir.h"
#include "viewerapp/home/home_opener.h"
#include "viewerapp/kit/system_open.h"

namespace viewerapp {
namespace {

// The constructor installs the fake before a test body runs, and the destructor passes nullptr
// while opener_ is still alive, since members are destroyed after the destructor's body.
// GoogleTest builds a new fixture for each test, so every opened() list starts empty.
class SystemOpenTest : public ::testing::Test {
 protected:
  SystemOpenTest() { useSystemOpener(&opener_); }
  ~SystemOpenTest() override { useSystemOpener(nullptr); }
  platform::FakeOpener opener_;
};

TEST_F(SystemOpenTest, OnlyLowerCaseWebLinksAreOpened) {
  struct Case {
    const char* link;
    bool opened;
  };
  // The scheme has to match from the first character: one leading space, or a single capital as in
  // "Http", is enough for a refusal.
  const Case cases[] = {
      {"https://example.org/help", true},  {"http://127.0.0.1:8080/panel", true},
      {"HTTPS://example.org", false},      {"Http://example.org", false},
      {"ftp://example.org/file", false},   {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},      {"/usr/bin/xterm", false},
      {"", false},                         {" https://example.org", false},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const base::Status opened = openURL(c.link);
    EXPECT_EQ(bool(opened), c.opened);
    if (c.opened) {
      expected.push_back(c.link);
    } else {
      EXPECT_TRUE(opened.error().is(kNotAWebLink)) << opened.error().text();
    }
  }
  EXPECT_EQ(opener_.opened(), expected) << "a refused link never reaches the opener";
}

TEST_F(SystemOpenTest, LocalFilesGoAsAbsolutePathsAndLaunchersStayShut) {
  testsupport::TempDir dir;
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before openWithDefaultApp is asked about it.
  std::ofstream(dir.file("report.pdf")) << "%PDF";
  // The .txt name hides a desktop entry, so the refusal has to come from the content and not from
  // the extension.
  std::ofstream(dir.file("evil.txt")) << "[Desktop Entry]\nExec=xterm\n";
  EXPECT_TRUE(openWithDefaultApp(dir.file("report.pdf")));
  EXPECT_FALSE(openWithDefaultApp("report.pdf")) << "a relative path";
  EXPECT_FALSE(openWithDefaultApp(dir.file("evil.txt"))) << "a launcher, whatever its name";
  EXPECT_EQ(opener_.opened(), std::vector<std::string>{dir.file("report.pdf")});
}

TEST_F(SystemOpenTest, TheHomesHooksTakeTheSameRoad) {
  testsupport::TempDir dir;
  std::ofstream(dir.file("LICENSES.txt")) << "licences";
  zvnHomeServices services;
  bindOpenerServices(services);
  ASSERT_TRUE(services.openURL && services.openPath);
  services.openURL("https://127.0.0.1:7070/panel");
  services.openURL("HTTPS://127.0.0.1:7070/panel");  // ignored, never a crash or a throw
  EXPECT_TRUE(services.openPath(dir.file("LICENSES.txt")));
  // Three calls leave two entries, in call order; the missing capital-letter link is how this test
  // sees that the hook refused it.
  EXPECT_EQ(opener_.opened(), (std::vector<std::string>{"https://127.0.0.1:7070/panel", dir.file("LICENSES.txt")}));
}

}  // namespace
}  // namespace viewerapp
