// The host's picture right after acceptance reaches this machine's clipboard every time. Fifty
// sessions in a row, one after another, each with a fresh host that accepts and at once sends
// one picture of 6,321 bytes, while the machine is loaded with busy threads (twice its cores)
// from the consent on. When the host accepts, the clipboard is each time in one of the states a
// user's desktop leaves it in: held by nobody, by this program (the last run's picture), by
// another program that copied a text, by a program that hung (it answers nothing, not even the
// list of its forms), or by one that lists a text and never sends it. Every run ends with the
// picture's exact bytes pasted by another program, and nothing sent back to the host.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/format.h"
#include "base/text.h"
#include "clipboard_window/other_program.h"
#include "clipboard_window/other_x_client.h"
#include "clipboard_window/session_fixture.h"

namespace viewerapp {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

constexpr int kRuns = 50;
constexpr size_t kPictureBytes = 6321;
// The host's consent comes this long after the key exchange: the load starts in between.
constexpr auto kConsentDelay = 300ms;
// The longest a run keeps the machine busy.
constexpr auto kLoadLimit = 30s;
// Far beyond the picture's way to the clipboard (a text read's limit, one tick and the write),
// under load and the sanitizers.
constexpr auto kPictureBound = 15s;

// Busy threads, twice the machine's cores, until the load ends or its limit has passed.
class BusyLoad {
 public:
  explicit BusyLoad(base::Duration limit) {
    const auto until = steady::now() + limit;
    const unsigned count = 2 * std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) {
      threads_.emplace_back([this, until] {
        uint64_t spins = 0;
        while (!stop_.load(std::memory_order_relaxed) && steady::now() < until) {
          for (int k = 0; k < 10000; ++k) spins += static_cast<uint64_t>(k) ^ spins;
        }
        sink_.fetch_add(spins, std::memory_order_relaxed);  // the work is not optimized away
      });
    }
  }
  ~BusyLoad() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
  }
  BusyLoad(const BusyLoad&) = delete;
  BusyLoad& operator=(const BusyLoad&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sink_{0};
  std::vector<std::thread> threads_;
};

// What holds the clipboard when the host accepts; what `make` returns keeps it so for the run.
struct StartState {
  const char* name;
  std::function<std::shared_ptr<void>(int run)> make;
};

class ClipboardHostPicture : public ClipboardSessionFixture {};

TEST_F(ClipboardHostPicture, ReachesTheClipboardRightAfterAcceptanceEveryTime) {
  ASSERT_TRUE(clipboardtest::haveXclip()) << "xclip is not installed (scripts/packages.txt lists it)";
  const std::vector<StartState> states = {
      {"held by nobody",
       [](int) -> std::shared_ptr<void> {
         // A program that takes it and ends: the X server clears the clipboard.
         EXPECT_NE(clipboardtest::StalledOwner::take({}), nullptr) << "no display (run under scripts/xvfb-test)";
         EXPECT_TRUE(testsupport::eventually([] { return !clipboardtest::askAs("TARGETS", 1000ms).served; }, 10s, 20ms))
             << "somebody holds the clipboard";
         return nullptr;
       }},
      {"this program's last picture", [](int) -> std::shared_ptr<void> { return nullptr; }},
      {"a text another program copied",
       [](int run) -> std::shared_ptr<void> {
         const std::string text = base::format("copied before run %d", run);
         std::shared_ptr<base::Process> xclip = clipboardtest::holdWithXclip("UTF8_STRING", text);
         EXPECT_TRUE(testsupport::eventually([&] { return clipboardtest::askFor("UTF8_STRING").bytes == text; }, 10s, 20ms));
         return xclip;
       }},
      {"a program that hung",
       [](int) -> std::shared_ptr<void> {
         return clipboardtest::StalledOwner::take({"UTF8_STRING"}, clipboardtest::StalledOwner::Lists::Nothing);
       }},
      {"a program that lists a text and never sends it",
       [](int) -> std::shared_ptr<void> { return clipboardtest::StalledOwner::take({"UTF8_STRING"}); }},
  };

  int reached = 0;
  steady::duration slowest{};
  for (int run = 0; run < kRuns; ++run) {
    const StartState& state = states[static_cast<size_t>(run) % states.size()];
    SCOPED_TRACE(base::format("run %d, the clipboard %s", run, state.name));
    const std::shared_ptr<void> holder = state.make(run);
    const std::string picture = clipboardtest::pictureBytes(kPictureBytes, static_cast<unsigned>(run + 1));
    fakehost::Script script;
    script.consent.delay = kConsentDelay;
    wire::Msg item;
    item.Kind = "clipboard-image";
    item.Text = base::base64Encode(picture);
    script.consent.afterAccept.push_back(item);
    auto host = fakehost::FakeHost::start(hostOptions(script));
    ASSERT_TRUE(host.has_value()) << host.error().text();
    std::shared_ptr<App> session = dial(**host);
    Ending ends{session};
    // The key exchange runs unloaded (under the sanitizers, with the machine loaded, it would
    // outlast its own limit); the consent and the picture after it come under the load.
    ASSERT_TRUE(testsupport::eventually([&] { return session->state() == kStateWaitingConsent || session->state() == kStateConnected; }, kConnectLimit, 1ms))
        << session->errMsg();
    BusyLoad load(kLoadLimit);
    ASSERT_TRUE(connected(*session)) << session->errMsg();
    const auto accepted = steady::now();
    // Our own reader first (a hung program never answers, and xclip would wait for it); then
    // xclip pastes it as a user's program would.
    const bool there = testsupport::eventually(
        [&] { return clipboardtest::askAs("image/png", 1000ms).bytes == picture; }, kPictureBound, 20ms);
    const auto took = steady::now() - accepted;
    EXPECT_TRUE(there) << "the picture is not on the clipboard; the list of its forms is "
                       << (clipboardtest::askAs("TARGETS", 1000ms).served ? "served" : "not served")
                       << "\nsession log:\n" << base::join(session->logSnapshot(), "\n");
    if (!there) continue;
    EXPECT_EQ(clipboardtest::askFor("image/png").bytes, picture) << "xclip pastes another picture";
    // Nothing of the clipboard went back: not the host's picture, not the text there before.
    EXPECT_EQ((*host)->log().count(fakehost::isInbound("clipboard-image")), 0u) << "the picture went back to the host";
    EXPECT_EQ((*host)->log().count(fakehost::isInbound("clipboard")), 0u) << "a text went to the host";
    ++reached;
    slowest = std::max(slowest, took);
  }
  std::cout << "the host's picture reached the clipboard in " << reached << " of " << kRuns << " runs, at most "
            << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms after acceptance\n";
  EXPECT_EQ(reached, kRuns);
}

}  // namespace
}  // namespace viewerapp
