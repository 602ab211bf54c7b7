// The Linux pasteboard where there is no X display to reach: every call fails in words and at
// once, and text that is not UTF-8 is refused before anything is asked. What it does on a display
// is tests/clipboard_window.
#include "platform/pasteboard.h"

#include <chrono>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A display that cannot exist: its socket would be /tmp/.X11-unix/X987654.
constexpr const char* kNoDisplay = ":987654";

TEST(LinuxPasteboardWithoutADisplay, EveryCallFailsInWordsAndAtOnce) {
  platform::LinuxPasteboard board({.display = kNoDisplay});
  const std::string noDisplay = "clipboard: no X display (:987654)";
  const auto start = std::chrono::steady_clock::now();
  auto text = board.text();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().text(), noDisplay);
  auto setText = board.setText("héllo");
  ASSERT_FALSE(setText);
  EXPECT_EQ(setText.error().text(), noDisplay);
  auto png = board.png();
  ASSERT_FALSE(png);
  EXPECT_EQ(png.error().text(), noDisplay);
  auto setPNG = board.setPNG("\x89PNG");
  ASSERT_FALSE(setPNG);
  EXPECT_EQ(setPNG.error().text(), noDisplay);
  EXPECT_FALSE(board.changeCount()) << "nobody tells of new owners";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "nothing waits for a display that is not there";
}

TEST(LinuxPasteboardWithoutADisplay, TextThatIsNotUtf8IsRefusedBeforeAnythingIsAsked) {
  platform::LinuxPasteboard board({.display = kNoDisplay});
  for (const std::string_view text : {"\xff", "cut \xE2\x82", "overlong \xC0\xAF", "surrogate \xED\xA0\x80"}) {
    auto set = board.setText(text);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().text(), "clipboard: the text is not UTF-8");
  }
}

}  // namespace
