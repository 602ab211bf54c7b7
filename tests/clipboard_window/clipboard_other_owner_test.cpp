// Reading a clipboard that another program holds never holds up a window: a program that stops
// answering (a real xclip, stopped with SIGSTOP) costs a paste in the window and the sync loop's
// read their time limits, while the window's loop goes on; another program's large picture is no
// text at all, and reads back whole as the picture.
#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "gx/window.h"
#include "platform/pasteboard.h"
#include "platform/x_selection_linux.h"
#include "support/eventually.h"
#include "clipboard_window/other_program.h"

namespace {

using namespace std::chrono_literals;
using namespace clipboardtest;
using steady = std::chrono::steady_clock;

// A paste or a read may take its limit of a second, never much more.
constexpr auto kReadBound = 2500ms;
// The longest the window's loop may stand still between two turns while a worker reads.
// (A window held up by a read would stand still for the whole read: a second and more.)
constexpr auto kLoopStallBound = 800ms;

class ClipboardOfAnotherProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(haveXclip()) << "xclip is not installed (scripts/packages.txt lists it)";
    ASSERT_TRUE(app_.ok()) << "no display (run under scripts/xvfb-test): " << app_.error().text();
    gx::WindowHandlers handlers;
    handlers.frame = [](gx::Frame&) {};
    auto opened = app_.open({.title = "clipboard", .widthDp = 200, .heightDp = 100}, std::move(handlers));
    ASSERT_TRUE(opened) << opened.error().text();
    window_ = *opened;
    // The first frames (fonts, buffers) are drawn before anything is timed.
    const auto warm = steady::now() + 500ms;
    while (steady::now() < warm) app_.runOnce(steady::now() + 10ms);
  }

  // A paste in the window, on the window's own thread: what it got and how long it took.
  std::pair<std::string, steady::duration> paste() {
    const auto start = steady::now();
    std::string text = window_->clipboardText();
    return {std::move(text), steady::now() - start};
  }

  // Runs `work` on a thread of its own while this thread turns the window's loop; the longest
  // stand-still of the loop.
  steady::duration whileTheWindowRuns(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      work();
      done = true;
    });
    steady::duration longest{};
    auto last = steady::now();
    const auto end = last + 60s;
    while (!done && steady::now() < end) {
      app_.runOnce(steady::now() + 10ms);
      const auto now = steady::now();
      longest = std::max(longest, now - last);
      last = now;
    }
    worker.join();
    return longest;
  }

  gx::App app_;
  gx::Window* window_ = nullptr;
};

TEST_F(ClipboardOfAnotherProgram, OneThatNeverAnswersCostsAReadItsLimitAndNeverTheWindow) {
  const std::string held = "held by a program that stops answering";
  auto xclip = holdWithXclip("UTF8_STRING", held);
  ASSERT_TRUE(xclip);
  ASSERT_TRUE(testsupport::eventually([&] { return askFor("UTF8_STRING").bytes == held; }, 10s, 50ms));
  ASSERT_TRUE(xclip->signal(SIGSTOP));
  // Should a read wait on it after all, it answers again after eight seconds and the test ends.
  std::atomic<bool> finished{false};
  std::thread thaw([&] {
    for (int tenth = 0; tenth < 80 && !finished; ++tenth) std::this_thread::sleep_for(100ms);
    (void)xclip->signal(SIGCONT);
  });

  const auto [pasted, pasteTook] = paste();
  EXPECT_EQ(pasted, "") << "nothing can be had from a program that does not answer";
  EXPECT_LT(pasteTook, kReadBound) << "the window waited on the stopped program";

  platform::LinuxPasteboard board;
  base::Result<std::string> read = std::string("not read");
  steady::duration readTook{};
  const steady::duration stall = whileTheWindowRuns([&] {
    const auto start = steady::now();
    read = board.text();
    readTook = steady::now() - start;
  });
  finished = true;
  thaw.join();
  ASSERT_FALSE(read) << "read \"" << *read << "\" from a program that does not answer";
  EXPECT_EQ(read.error().text(), "clipboard: the program that holds the clipboard did not answer in time");
  EXPECT_LT(readTook, kReadBound);
  EXPECT_LT(stall, kLoopStallBound) << "the window's loop stood still while the clipboard was read";
  (void)xclip->kill();
}

TEST_F(ClipboardOfAnotherProgram, ItsLargePictureIsNoTextAndReadsBackWhole) {
  const std::string picture = pictureBytes(size_t{7} << 20, 3);
  auto xclip = holdWithXclip("image/png", picture);
  ASSERT_TRUE(xclip);
  ASSERT_TRUE(testsupport::eventually(
      [] {
        const auto forms = formsOffered();
        return std::find(forms.begin(), forms.end(), "image/png") != forms.end();
      },
      10s, 50ms));

  const auto [pasted, pasteTook] = paste();
  EXPECT_TRUE(pasted.empty()) << "the picture was pasted as " << pasted.size() << " bytes of text";
  EXPECT_LT(pasteTook, kReadBound);

  platform::LinuxPasteboard board;
  base::Result<std::string> text = std::string("not read");
  base::Result<std::optional<std::string>> png = std::nullopt;
  const steady::duration stall = whileTheWindowRuns([&] {
    text = board.text();
    png = board.png();
  });
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_TRUE(text->empty()) << "the picture was read as " << text->size() << " bytes of text";
  ASSERT_TRUE(png) << png.error().text();
  ASSERT_TRUE(png->has_value());
  EXPECT_TRUE(**png == picture) << "the picture came back as " << (*png)->size() << " other bytes";
  EXPECT_LT(stall, kLoopStallBound);
  (void)xclip->kill();
}

// xclip serves one requestor at a time: while its steps to one are under way it drops every other
// request, and it waits for that requestor for good. A read that does not want those steps
// (another form than asked for, more bytes than it takes) gets its answer at once, and the steps
// are taken and thrown away, so that xclip finishes and answers again.
TEST_F(ClipboardOfAnotherProgram, AnOwnerInTheMiddleOfItsStepsIsLetFinish) {
  const std::string picture = pictureBytes(size_t{3} << 20, 4);
  auto xclip = holdWithXclip("image/png", picture);
  ASSERT_TRUE(xclip);
  ASSERT_TRUE(testsupport::eventually([] { return askFor("TARGETS").served; }, 10s, 50ms));
  platform::XSelection selection;
  const struct {
    const char* what;
    const char* target;
    size_t maxBytes;
    std::optional<std::string> error;  // nullopt: no such form
  } unwanted[] = {
      {"a picture asked for as text", "UTF8_STRING", size_t{64} << 20, std::nullopt},
      {"more bytes than the read takes", "image/png", size_t{1} << 20,
       "clipboard: what it holds as image/png is over 1048576 bytes"},
  };
  for (const auto& c : unwanted) {
    SCOPED_TRACE(c.what);
    const auto start = steady::now();
    auto got = selection.read(c.target, 5s, c.maxBytes);
    EXPECT_LT(steady::now() - start, kReadBound);
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(), *c.error);
    } else {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_FALSE(got->has_value()) << "a picture was read as " << (*got)->size() << " bytes of text";
    }
    // Requests that come while it is busy are dropped: ask until one is answered.
    EXPECT_TRUE(testsupport::eventually([&] { return selection.read("TARGETS", 1s, 4096).has_value(); }, 20s, 10ms))
        << "the owner never answered again";
    auto whole = selection.read("image/png", 5s, size_t{64} << 20);
    ASSERT_TRUE(whole) << "the owner no longer answers: " << whole.error().text();
    ASSERT_TRUE(whole->has_value());
    EXPECT_TRUE(**whole == picture);
  }
  (void)xclip->kill();
}

}  // namespace
