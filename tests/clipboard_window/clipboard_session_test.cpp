// A session with its real clipboard sync, against the fake host on loopback, while another
// program on the display holds the clipboard, lists a picture and never sends it (a program that
// hung after it answered the list). The sync loop's read of that picture waits out its limit,
// read after read; the host meanwhile sends clipboard texts and pictures. The session's link is
// read all along — a chat line the host sends after each clipboard item shows at once — and the
// host's last text reaches the clipboard, where another program pastes it.
#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/format.h"
#include "base/text.h"
#include "platform/pasteboard.h"
#include "support/eventually.h"
#include "clipboard_window/other_program.h"
#include "clipboard_window/other_x_client.h"
#include "clipboard_window/session_fixture.h"

namespace viewerapp {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// The host's chat line is read within 200 ms on an idle machine. A read task that waits on the
// clipboard waits out the picture read's limit (platform::kPictureLimit, 5 s); this bound tells
// the two apart on a heavily loaded machine too.
constexpr auto kLinkBound = 2s;
static_assert(kLinkBound * 2 < platform::kPictureLimit);
// Rounds of clipboard items and chat lines: together longer than one whole picture read.
constexpr int kRounds = 16;
constexpr auto kRoundPace = 400ms;
static_assert(kRoundPace * kRounds > platform::kPictureLimit);

class ClipboardOfAStalledProgram : public ClipboardSessionFixture {
 protected:
  bool chatShows(App& session, const std::string& text) {
    const auto lines = session.chatSnapshot();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].text == text) return true;
    }
    return false;
  }
};

TEST_F(ClipboardOfAStalledProgram, TheLinkIsReadAllAlongAndTheHostsTextArrives) {
  ASSERT_TRUE(clipboardtest::haveXclip()) << "xclip is not installed (scripts/packages.txt lists it)";
  auto owner = clipboardtest::StalledOwner::take({"image/png"});
  ASSERT_NE(owner, nullptr) << "no display to hold the clipboard on (run under scripts/xvfb-test)";

  auto host = fakehost::FakeHost::start(hostOptions());
  ASSERT_TRUE(host.has_value()) << host.error().text();
  std::shared_ptr<App> session = dial(**host);
  Ending ends{session};
  ASSERT_TRUE(connected(*session)) << session->errMsg();
  auto hostSession = (*host)->latestSession();
  ASSERT_NE(hostSession, nullptr);
  // The sync loop's first look finds what is there (it is not sent); then the program copies
  // again and hangs, and the loop is soon inside a read of the picture that never comes.
  ASSERT_TRUE(testsupport::eventually([&] { return owner->listsGiven() >= 1; }, 15s, 10ms))
      << "the sync loop never looked at the clipboard";
  owner->copyAgain();
  ASSERT_TRUE(testsupport::eventually([&] { return owner->unanswered("image/png") >= 1; }, 15s, 10ms))
      << "the sync loop never asked the other program for its picture";

  steady::duration longest{};
  std::vector<steady::duration> delays;
  for (int round = 0; round < kRounds; ++round) {
    const auto roundStart = steady::now();
    wire::Msg item;
    if (round % 2 == 0) {
      item.Kind = "clipboard";
      item.Text = base::format("the host's text %d", round);
    } else {
      item.Kind = "clipboard-image";
      item.Text = base::base64Encode(clipboardtest::pictureBytes(size_t{64} << 10, static_cast<unsigned>(round)));
    }
    ASSERT_TRUE(hostSession->sendCtrl(item));
    wire::Msg chat;
    chat.Kind = "chat";
    chat.Name = "host";
    chat.FromHost = true;
    chat.Text = base::format("line %d", round);
    const auto sent = steady::now();
    ASSERT_TRUE(hostSession->sendCtrl(chat));
    const bool shown = testsupport::eventually([&] { return chatShows(*session, chat.Text); }, 15s, 1ms);
    const steady::duration delay = steady::now() - sent;
    ASSERT_TRUE(shown) << "the link was not read for 15 s after a clipboard " << item.Kind;
    delays.push_back(delay);
    longest = std::max(longest, delay);
    EXPECT_LT(delay, kLinkBound) << "round " << round << ": the link's read task waited after a clipboard " << item.Kind;
    std::this_thread::sleep_until(roundStart + kRoundPace);
  }
  std::sort(delays.begin(), delays.end());
  std::cout << "chat lines read after clipboard items: median "
            << std::chrono::duration_cast<std::chrono::milliseconds>(delays[delays.size() / 2]).count()
            << " ms, longest " << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms\n";

  const std::string last = "the host's last text";
  wire::Msg item;
  item.Kind = "clipboard";
  item.Text = last;
  ASSERT_TRUE(hostSession->sendCtrl(item));
  EXPECT_TRUE(testsupport::eventually([&] { return clipboardtest::askFor("UTF8_STRING").bytes == last; }, 20s, 50ms))
      << "another program pastes \"" << clipboardtest::askFor("UTF8_STRING").bytes << "\"";
  EXPECT_TRUE(owner->lostTheClipboard()) << "the session's write took the clipboard from the stalled program";
  // Nothing the host put on the clipboard went back to it.
  EXPECT_EQ((*host)->log().count(fakehost::isInbound("clipboard")), 0u) << "a text went back to the host";
  EXPECT_EQ((*host)->log().count(fakehost::isInbound("clipboard-image")), 0u) << "a picture went back to the host";
}

}  // namespace
}  // namespace viewerapp
