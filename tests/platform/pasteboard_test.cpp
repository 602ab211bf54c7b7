// The Linux pasteboard without a display: the text through stand-in windows (answering, gone,
// too slow), and the picture through a stand-in xclip that records how it was asked.
#include "platform/pasteboard.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/task.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Runs functions on a thread of its own, as a window's loop does; `delay` holds each one back.
class LoopThread final : public platform::OnOwningThread {
 public:
  explicit LoopThread(std::chrono::milliseconds delay = 0ms) : delay_(delay) {}
  void Run(const std::function<void()>& function) override {
    std::thread loop([&] {
      std::this_thread::sleep_for(delay_);
      function();
    });
    loop.join();
  }

 private:
  std::chrono::milliseconds delay_;
};

// A window that is gone: nothing runs.
class Gone final : public platform::OnOwningThread {
 public:
  void Run(const std::function<void()>&) override {}
};

struct WindowText {
  std::mutex mutex;
  std::string text;
};

platform::TextWindow windowOver(std::shared_ptr<platform::OnOwningThread> owner, std::shared_ptr<WindowText> text) {
  return {.owner = std::move(owner),
          .read = [text] {
            std::lock_guard lock(text->mutex);
            return text->text;
          },
          .write = [text](const std::string& value) {
            std::lock_guard lock(text->mutex);
            text->text = value;
          }};
}

TEST(LinuxPasteboardText, GoesThroughTheLatestWindowAndFailsWithoutOne) {
  testsupport::TempDir empty;
  platform::LinuxPasteboard board({.searchPath = empty.path()});
  auto missing = board.text();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "clipboard: no window to reach it through");
  EXPECT_FALSE(board.setText("x"));

  auto first = std::make_shared<WindowText>();
  auto second = std::make_shared<WindowText>();
  board.attach(1, windowOver(std::make_shared<LoopThread>(), first));
  board.attach(2, windowOver(std::make_shared<LoopThread>(), second));
  ASSERT_TRUE(board.setText("héllo\nwörld"));
  EXPECT_EQ(second->text, "héllo\nwörld") << "the latest window carries the text";
  EXPECT_EQ(first->text, "");
  board.detach(2);
  first->text = "from the first";
  EXPECT_EQ(*board.text(), "from the first");
  board.detach(1);
  EXPECT_FALSE(board.text());
}

TEST(LinuxPasteboardText, WindowThatDoesNotAnswerFailsWithinTheLimit) {
  testsupport::TempDir empty;
  struct Case {
    const char* what;
    std::shared_ptr<platform::OnOwningThread> owner;
  } cases[] = {
      {"gone", std::make_shared<Gone>()},
      {"too slow", std::make_shared<LoopThread>(2000ms)},
  };
  for (const Case& c : cases) {
    platform::LinuxPasteboard board({.textWindowLimit = 100ms, .searchPath = empty.path()});
    // Attached on the window's own thread, as a window opens; the calls below come from another.
    std::thread([&] { board.attach(7, windowOver(c.owner, std::make_shared<WindowText>())); }).join();
    const auto start = std::chrono::steady_clock::now();
    auto text = board.text();
    ASSERT_FALSE(text) << c.what;
    EXPECT_EQ(text.error().text(), "clipboard: the window did not answer within 100 ms") << c.what;
    EXPECT_FALSE(board.setText("late")) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms) << c.what << ": waited past the limit";
  }
  EXPECT_TRUE(base::waitForBackgroundTasks(10s)) << "a late window call stayed behind";
}

TEST(LinuxPasteboardPicture, WithoutXclipThereIsNoPicture) {
  testsupport::TempDir empty;
  platform::LinuxPasteboard board({.searchPath = empty.path()});
  auto png = board.png();
  ASSERT_TRUE(png);
  EXPECT_FALSE(*png);
  auto set = board.setPNG("\x89PNG");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().text(), "clipboard: pictures need the xclip program (sudo apt install xclip)");
}

// A stand-in xclip: answers TARGETS with the forms in <dir>/targets, "-o" with <dir>/picture,
// stores what "-i" reads in <dir>/picture, and appends each call's arguments to <dir>/calls.
class FakeXclip {
 public:
  FakeXclip() {
    const std::string d = dir_.path();
    std::ofstream(dir_.file("xclip")) << "#!/bin/sh\n"
                                         "echo \"$*\" >> '" << d << "/calls'\n"
                                         "case \"$*\" in\n"
                                         "  *TARGETS*) [ -f '" << d << "/targets' ] || exit 1; cat '" << d << "/targets' ;;\n"
                                         "  *image/png\\ -o*) cat '" << d << "/picture' ;;\n"
                                         "  *image/png\\ -i*) cat > '" << d << "/picture' ;;\n"
                                         "esac\n";
    ::chmod(dir_.file("xclip").c_str(), 0755);
  }
  void offer(const std::string& targets, const std::string& picture) {
    std::ofstream(dir_.file("targets")) << targets;
    std::ofstream(dir_.file("picture"), std::ios::binary) << picture;
  }
  std::string calls() const { return base::readFile(dir_.file("calls")).value_or(""); }
  std::string picture() const { return base::readFile(dir_.file("picture")).value_or(""); }
  std::string path() const { return dir_.path(); }

 private:
  testsupport::TempDir dir_;
};

TEST(LinuxPasteboardPicture, AsksForTheFormsFirstAndReadsOnlyPng) {
  const std::string png("\x89PNG\r\n\x1a\n\0\0binary", 16);
  struct Case {
    const char* what;
    std::optional<std::string> targets;
    bool picture;
    const char* calls;
  } cases[] = {
      {"png offered", "TARGETS\nimage/png\ntext/plain\n", true,
       "-selection clipboard -t TARGETS -o\n-selection clipboard -t image/png -o\n"},
      {"another bitmap form counts as none", "TARGETS\nimage/bmp\nimage/jpeg\n", false,
       "-selection clipboard -t TARGETS -o\n"},
      {"nobody owns the clipboard", std::nullopt, false, "-selection clipboard -t TARGETS -o\n"},
  };
  for (const Case& c : cases) {
    FakeXclip xclip;
    if (c.targets) xclip.offer(*c.targets, png);
    platform::LinuxPasteboard board({.searchPath = xclip.path()});
    auto got = board.png();
    ASSERT_TRUE(got) << c.what << ": " << got.error().text();
    EXPECT_EQ(got->has_value(), c.picture) << c.what;
    if (c.picture) {
      EXPECT_EQ(**got, png) << c.what;
    }
    EXPECT_EQ(xclip.calls(), c.calls) << c.what;
  }
}

TEST(LinuxPasteboardPicture, PutsThePictureThroughXclipInput) {
  FakeXclip xclip;
  platform::LinuxPasteboard board({.searchPath = xclip.path()});
  std::string picture(300 * 1024, '\0');
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 31);
  ASSERT_TRUE(board.setPNG(picture));
  EXPECT_EQ(xclip.calls(), "-selection clipboard -t image/png -i\n");
  EXPECT_EQ(xclip.picture(), picture);
}

}  // namespace
