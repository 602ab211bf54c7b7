// The process pasteboard's Linux form on a real display: a PNG put on the clipboard reads back
// byte for byte (one past a step's size too), and text goes there and back, while this thread
// runs a real window's loop and the pasteboard is called from a worker thread, as in the program
// (the sync loop's task and the UI thread); a window's own copy and paste reach the same
// clipboard.
#include <atomic>
#include <optional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "base/files.h"
#include "clipboard/clipboard.h"
#include "gx/window.h"
#include "platform/pasteboard.h"
#include "support/readback_png.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// A real PNG file of width x height pixels of noise (so it does not compress much).
std::string noisePng(int width, int height, unsigned seed) {
  std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
  std::mt19937 random(seed);
  for (auto& byte : rgba) byte = static_cast<uint8_t>(random());
  testsupport::TempDir dir;
  testsupport::ScopedEnv where("ZVN_CLIPBOARD_PNG_DIR", dir.path());
  const std::string path = testsupport::writeReadbackPng(rgba, width, height, "ZVN_CLIPBOARD_PNG_DIR", "noise");
  return base::readFile(path).value_or("");
}

TEST(LinuxPasteboardOnADisplay, PictureAndTextRoundTrip) {
  gx::App app;
  ASSERT_TRUE(app.ok()) << "no display (run under scripts/xvfb-test): " << app.error().text();
  gx::WindowHandlers handlers;
  handlers.frame = [](gx::Frame&) {};
  auto opened = app.open({.title = "clipboard", .widthDp = 200, .heightDp = 100}, std::move(handlers));
  ASSERT_TRUE(opened) << opened.error().text();
  gx::Window* window = *opened;

  platform::LinuxPasteboard board;
  clipboard::Clipboard clip(board);

  const std::string small = noisePng(16, 12, 1);
  const std::string large = noisePng(400, 400, 2);  // well past a pipe's buffer
  ASSERT_GT(small.size(), 8u);
  ASSERT_GT(large.size(), 256u * 1024);

  std::atomic<bool> done{false};
  std::vector<std::string> failures;
  std::thread worker([&] {
    const auto check = [&](bool ok, std::string what) {
      if (!ok) failures.push_back(std::move(what));
    };
    for (const std::string* png : {&small, &large}) {
      auto set = clip.SetImage(*png);
      check(set.has_value(), "SetImage: " + (set ? std::string() : set.error().text()));
      auto got = clip.Image();
      check(got && *got && **got == *png,
            "the picture did not read back byte for byte (" + std::to_string(png->size()) + " bytes)");
    }
    const std::string text = "héllo — clipboard\nsecond line";
    auto setText = clip.SetText(text);
    check(setText.has_value(), "SetText: " + (setText ? std::string() : setText.error().text()));
    auto gotText = clip.Text();
    check(gotText && *gotText == text, "the text did not read back: " + (gotText ? *gotText : gotText.error().text()));
    auto afterText = clip.Image();
    check(afterText && !*afterText, "a picture was still there after the text took the clipboard");
    done = true;
  });
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!done && std::chrono::steady_clock::now() < end) app.runOnce(std::chrono::steady_clock::now() + 10ms);
  worker.join();
  for (const auto& failure : failures) ADD_FAILURE() << failure;

  // The window's copy and paste (a text field's) are the same clipboard's.
  window->setClipboardText("copied in a text field");
  auto seen = clip.Text();
  ASSERT_TRUE(seen) << seen.error().text();
  EXPECT_EQ(*seen, "copied in a text field");
  ASSERT_TRUE(clip.SetText("from the host"));
  EXPECT_EQ(window->clipboardText(), "from the host");
}

// The count as the X server's selection notices move it: still while nobody copies, one step or
// more with every copy (each takes the clipboard anew), read without blocking.
TEST(LinuxPasteboardOnADisplay, TheChangeCountMovesWithEveryCopyAndOnlyThen) {
  platform::LinuxPasteboard board;
  const auto first = board.changeCount();
  ASSERT_TRUE(first.has_value()) << "no change count on a display (run under scripts/xvfb-test)";
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(board.changeCount(), first) << "nothing was copied";
  uint64_t seen = *first;
  for (unsigned copy = 1; copy <= 2; ++copy) {
    ASSERT_TRUE(board.setPNG(noisePng(4, 4, copy)).has_value());
    std::optional<uint64_t> now;
    for (int look = 0; look < 250; ++look) {  // at most 5 s for the notice to come in
      now = board.changeCount();
      if (now && *now > seen) break;
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(now && *now > seen) << "copy " << copy << " did not move the count";
    seen = *now;
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(board.changeCount(), seen) << "nothing was copied since";
}

}  // namespace
