// The session's side object as App uses it: sound and clipboard calls reach their parts, the
// hand-over follows the host's messages and answers on the session's link, and a new target
// forgets what belonged to the old one.
#include "viewerapp/side/side.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/temp_dir.h"
#include "tunnel_fixture.h"
#include "viewerapp/session/app_fixture.h"

namespace viewerapp::testing_support {
namespace {

// Puts a Side behind an App and follows calls in both directions: sound and clipboard calls go
// down to recording parts, host messages come in through onCtrl, and answers are read at the far
// end of a pipe. Both recorders write to the one CallLog that the fixture also reads, so a test
// can check the order of calls across the two parts. The tests get these parts through withSide(),
// except one that leaves the factory null to get the default.
class RecordingSound final : public SoundPart {
 public:
  explicit RecordingSound(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  void startAudioPlayback(int64_t rate) override { log_->add("sound start " + std::to_string(rate)); }
  void stopAudioPlayback() override { log_->add("sound stop"); }
  void resumeAudio() override { log_->add("sound resume"); }
  void onAudio(std::span<const uint8_t> pcm) override { log_->add("sound pcm " + std::to_string(pcm.size())); }
  void resetForNewTarget() override { log_->add("sound rate 0"); }

 private:
  std::shared_ptr<CallLog> log_;
};

// Both setters report success whatever they are given, and an image is recorded by its size alone,
// so any bytes will do for a PNG.
class RecordingClipboard final : public ClipboardPart {
 public:
  explicit RecordingClipboard(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  void startClipboard() override { log_->add("clipboard start"); }
  void stopClipboard() override { log_->add("clipboard stop"); }
  base::Status setClipboardText(const std::string& text) override {
    log_->add("clipboard text " + text);
    return base::ok();
  }
  base::Status setClipboardImage(const std::string& png) override {
    log_->add("clipboard image " + std::to_string(png.size()));
    return base::ok();
  }

 private:
  std::shared_ptr<CallLog> log_;
};

class SideTest : public SessionTest {
 protected:
  AppServices withSide() {
    AppServices with = services();
    // Captures the log itself and not the fixture; each call builds a new pair of recorders,
    // because the Side takes ownership of its parts.
    with.makeSide = [log = calls_](App& app) {
      return std::make_unique<Side>(app, SideOptions{.sound = std::make_unique<RecordingSound>(log),
                                                     .clipboard = std::make_unique<RecordingClipboard>(log)});
    };
    return with;
  }
};

TEST_F(SideTest, SoundAndClipboardCallsReachTheirParts) {
  auto app = makeApp("10.0.0.5", 9150, withSide());
  calls_->clear();  // the files' first listing
  SideServices& side = app->side();
  const uint8_t pcm[4] = {};
  side.startAudioPlayback(48000);
  side.onAudio(pcm);
  side.resumeAudio();
  side.stopAudioPlayback();
  side.startClipboard();
  EXPECT_TRUE(side.setClipboardText("copied"));
  EXPECT_TRUE(side.setClipboardImage("png!"));
  side.stopClipboard();
  EXPECT_EQ(calls_->lines(), (std::vector<std::string>{"sound start 48000", "sound pcm 4", "sound resume", "sound stop",
                                                       "clipboard start", "clipboard text copied",
                                                       "clipboard image 4", "clipboard stop"}));
}

TEST_F(SideTest, TheDefaultPartsReachTheRealClipboardWhichNeedsAnXDisplay) {
  // No X display is named: the process's pasteboard has no clipboard to reach the text through.
  testsupport::ScopedEnv noDisplay("DISPLAY", std::nullopt);
  AppServices with = services();
  with.makeSide = nullptr;  // what every session gets
  auto app = makeApp("10.0.0.5", 9150, std::move(with));
  ASSERT_NE(dynamic_cast<Side*>(&app->side()), nullptr) << "the real side services are the default";
  // Handed over at once; the clipboard's own task finds no display and says so in the session log.
  EXPECT_TRUE(app->side().setClipboardText("x"));
  EXPECT_TRUE(eventually([&] { return logHas(*app, "clipboard set: clipboard: no X display (none set)"); }))
      << base::join(app->logSnapshot(), "\n");
  EXPECT_TRUE(app->handleHandover(msg("viewer-list"))) << "hand-over messages are taken";
}

TEST_F(SideTest, HandOverFollowsTheHostAndAnswersOnTheLink) {
  // The pipe and the inbox are declared before the app, so they are destroyed after it and the
  // link's far end is still there while the app shuts down.
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  auto app = makeApp("10.0.0.5", 9150, withSide());
  installPipe(*app, pipe);

  wire::Msg ask = msg("control-request");
  ask.From = 7;
  ask.Name = "ana@desk";
  ask.Text = "I need to fix the printer";
  app->onCtrl(ask);  // as the read task hands it over
  EXPECT_EQ(app->Ask(), (controlAsk{7, "ana@desk", "I need to fix the printer"}));
  EXPECT_TRUE(logHas(*app, "ana@desk is asking for control of this machine"));
  EXPECT_EQ(quiet_.count("hand-over:"), 0u) << "nothing was dropped";

  app->AnswerControlRequest("watch");
  // The answer travels over the link, so the test polls for it. It asserts here because the next
  // lines read the last message received.
  ASSERT_TRUE(eventually([&] { return kindsOf(inbox.sent()).back() == "control-response"; }));
  // The id from the host's request comes back in the answer, which tells the host whose request is
  // meant.
  EXPECT_EQ(inbox.sent().back().From, 7u);
  EXPECT_EQ(inbox.sent().back().Answer, "watch");

  // Asking is possible here because answering ana's request leaves no ask of this viewer's own
  // open.
  app->RequestControl("my turn");
  EXPECT_TRUE(app->Pending());
  ASSERT_TRUE(eventually([&] { return kindsOf(inbox.sent()).back() == "control-request"; }));
  EXPECT_EQ(inbox.sent().back().Text, "my turn");

  wire::Msg list = msg("viewer-list");
  list.Viewers = {{.ID = 1, .Name = "me", .Self = true}, {.ID = 7, .Name = "ana@desk", .Control = true}};
  app->onCtrl(list);
  EXPECT_EQ(app->Others(), 1);
  app->SendViewerMessage("on it");
  // The line is there as soon as the call returns, without waiting for the host to send anything
  // back.
  ASSERT_EQ(app->Lines().size(), 1u);
  EXPECT_EQ(app->Lines()[0].Name, "you");
}

TEST_F(SideTest, WithoutALinkAnAskIsNotLeftOpen) {
  // No pipe is installed, so the send fails and the ask must be dropped at once.
  auto app = makeApp("10.0.0.5", 9150, withSide());
  app->RequestControl("");
  EXPECT_FALSE(app->Pending());
  EXPECT_TRUE(logHas(*app, "could not ask for control — not connected"));
}

TEST_F(SideTest, ANewTargetForgetsTheHandOverTheTunnelsAndTheSoundRate) {
  auto app = makeApp("10.0.0.5", 9150, withSide());
  app->rebindSessionState();  // the session's first target
  wire::Msg list = msg("viewer-list");
  list.Viewers = {{.ID = 7, .Name = "ana"}};
  app->onCtrl(list);
  app->onCtrl(msg("control-request"));
  const int port = tunnel_testing::freePort();
  // The route holds a real listening port, so portFree() further down can prove that forgetting
  // the tunnels also closed the listener and did not just empty the list.
  ASSERT_TRUE(app->addTunnel(port, "3389"));
  // Drops what the first rebind may have recorded, so "sound rate 0" can only come from the calls
  // below.
  calls_->clear();

  app->rebindSessionState();  // the same target: nothing is forgotten
  EXPECT_EQ(app->tunnelSnapshot().size(), 1u);
  EXPECT_EQ(app->Others(), 1);

  // Only the host differs, .5 to .6 with port 9150 kept, and that is enough to count as a new
  // target. The results are checked after the rebind that follows.
  app->applyTargetText("10.0.0.6:9150", TargetPrefs::Keep);
  app->rebindSessionState();
  EXPECT_TRUE(app->tunnelSnapshot().empty());
  EXPECT_TRUE(tunnel_testing::portFree(port));
  EXPECT_TRUE(app->Viewers().empty());
  EXPECT_FALSE(app->Ask());
  EXPECT_TRUE(calls_->has("sound rate 0"));
}

}  // namespace
}  // namespace viewerapp::testing_support
