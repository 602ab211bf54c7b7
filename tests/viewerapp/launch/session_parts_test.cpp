// Putting a session together: the files object whoever starts the session gets back for its tab's
// view, the one the session itself holds.
#include <gtest/gtest.h>

#include <memory>

#include "viewerapp/files/files.h"
#include "viewerapp/files/test_saver.h"
#include "viewerapp/launch/session_parts.h"
#include "viewerapp/session/app_fixture.h"
#include "viewerapp/window/tab.h"

namespace viewerapp::testing_support {
namespace {

using SessionPartsTest = SessionTest;

// The program's files object reaches the caller, the very one the session works with; a files
// object of another kind does not, so no view takes a stand-in for the transfer engine.
TEST_F(SessionPartsTest, TheFilesObjectHandedBackIsTheSessionsOwn) {
  enum class maker { Program, Given, Recording };
  struct Case {
    const char* name;
    maker files;
    bool handedBack;
  };
  const Case cases[] = {
      {"no maker: the program's files object", maker::Program, true},
      {"a maker of the program's files object through keepingFiles", maker::Given, true},
      {"a recording stand-in", maker::Recording, false},
  };
  for (const Case& c : cases) {
    AppServices with = services();
    Files* kept = nullptr;
    if (c.files == maker::Program) with.makeFiles = nullptr;
    if (c.files == maker::Given) {
      with.makeFiles =
          keepingFiles([](App& a) { return std::make_unique<Files>(a, filesOptions{.saver = &testXferSaver()}); }, kept);
    }
    madeSession made = newSessionWithParts("10.0.0.5", 9150, "viewer-test", true, std::move(with));
    ASSERT_TRUE(made.app) << c.name;
    apps_.push_back(made.app);
    // A caller that gives its own maker keeps what it made; the rest get it back with the session.
    Files* forView = c.files == maker::Given ? kept : made.files;
    if (c.files == maker::Given) {
      EXPECT_EQ(made.files, nullptr) << c.name;
    }
    if (!c.handedBack) {
      EXPECT_EQ(forView, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(forView, nullptr) << c.name;
    EXPECT_EQ(static_cast<FileServices*>(forView), &made.app->files()) << c.name;
  }
}

// A tab's view gets its session's files object when the tab is made.
TEST_F(SessionPartsTest, ANewTabsViewHoldsItsSessionsFilesObject) {
  AppServices with = services();
  with.makeFiles = nullptr;
  auto t = newTab("10.0.0.5", 9150, true, std::move(with));
  ASSERT_TRUE(t);
  apps_.push_back(t->app);
  ASSERT_NE(t->ui->files, nullptr);
  EXPECT_EQ(static_cast<FileServices*>(t->ui->files), &t->app->files());
}

}  // namespace
}  // namespace viewerapp::testing_support
