// A session whose host floods it — chat, notes, picture tiles, consent flips — asks its window
// for a few redraws a second rather than one per message, so the window keeps getting to its
// own events; and it still ends at once when the user (or the closing window) disconnects, the
// host hearing "bye".
#include <gtest/gtest.h>

#include <thread>

#include "app_fixture.h"

namespace viewerapp::testing_support {
namespace {

class FloodTest : public SessionTest {
 protected:
  void TearDown() override {
    for (auto& app : apps_) app->disconnect();
    EXPECT_TRUE(base::waitForBackgroundTasks(20s)) << "session tasks did not end";
    if (host_) host_->stop();
  }
  std::unique_ptr<fakehost::FakeHost> host_;
};

TEST_F(FloodTest, AFloodOfHostMessagesAsksForOneRedrawPerIntervalNotOnePerMessage) {
  AppServices with = services(&manualClock_);
  with.scheduler = &manualScheduler();
  auto app = makeApp("10.0.0.5", 9150, with);
  KeyedPipe pipe;
  installPipe(*app, pipe);
  std::atomic<int> redraws{0};
  app->setInvalidate([&] { ++redraws; });
  wire::Msg chat = msg("chat");
  chat.Name = "host";
  chat.Text = "flood";
  chat.FromHost = true;
  wire::Msg note = msg("note");
  note.Text = "flood";
  wire::Msg cursor = msg("cursor");
  cursor.Cursor = "text";
  // Session time stands still: everything below falls within one interval.
  for (int i = 0; i < 1000; ++i) {
    app->onCtrl(chat);
    app->onCtrl(note);
    app->onCtrl(consent("pending"));
    app->onCtrl(consent("accepted"));
    app->onCtrl(cursor);
  }
  EXPECT_LE(redraws.load(), 1) << "5000 messages";
  manualClock_.advance(kSessionRedrawInterval);
  EXPECT_TRUE(eventually([&] { return redraws.load() == 1; })) << "all of it in one redraw";
  EXPECT_TRUE(eventually([&] { return app->chatSnapshot().size() == kChatLines; }));
  app->setInvalidate(nullptr);
}

TEST_F(FloodTest, DisconnectDuringAFloodIsQuickAndSaysBye) {
  for (auto kind : {fakehost::FloodKind::Chat, fakehost::FloodKind::Note, fakehost::FloodKind::Tiles,
                    fakehost::FloodKind::Consent}) {
    SCOPED_TRACE(fakehost::floodName(kind));
    fakehost::Options options;
    options.script.flood = kind;
    auto host = fakehost::FakeHost::start(options);
    ASSERT_TRUE(host) << host.error().text();
    host_ = std::move(*host);
    auto app = makeApp("127.0.0.1", host_->port());
    app->connect();
    ASSERT_TRUE(eventually([&] { return app->state() == kStateConnected; })) << app->errMsg();
    ASSERT_TRUE(host_->log().waitFor(fakehost::isEvent("flood started"), 10s));
    std::this_thread::sleep_for(1s);
    const auto started = std::chrono::steady_clock::now();
    app->disconnect();
    const auto took = std::chrono::steady_clock::now() - started;
    // The farewell's own limits are 100 ms for "bye" and 250 ms for the flush.
    EXPECT_LT(took, 1s) << std::chrono::duration<double>(took).count() << " s";
    EXPECT_EQ(app->state(), kStateNotConnected);
    EXPECT_TRUE(host_->log().waitFor(fakehost::isInbound("bye"), 10s)) << "the host heard the goodbye";
    host_->stop();
    host_.reset();
  }
}

}  // namespace
}  // namespace viewerapp::testing_support
