// The session's clipboard exchange on an in-memory pasteboard and virtual time: the loop's steps
// run on the session's scheduler over a manual clock, one 700 ms tick at a time, and what it
// would send is recorded. The host's messages go through the session's dispatch (App::onCtrl).
#include <atomic>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "e2e/seal.h"
#include "platform/fake_pasteboard.h"
#include "viewerapp/session/media_fixture.h"
#include "wire/codec.h"

namespace viewerapp::testing_support {
namespace {

class ClipboardSideTest : public SessionTest {
 protected:
  std::shared_ptr<App> clipApp(size_t messageLimit = kClipboardMessageLimit) {
    AppServices with = services(&manualClock_);
    with.scheduler = &manualScheduler();
    with.makeSide = [this, messageLimit](App& app) {
      ClipboardSideOptions options;
      options.board = &clip_;
      options.messageLimit = messageLimit;
      options.send = [this](const wire::Msg& msg) {
        std::lock_guard lock(sentMu_);
        sent_.push_back(msg.Kind == "clipboard" ? "text:" + msg.Text
                                                : "image:" + base::base64Decode(msg.Text).value_or("<bad base64>"));
        return true;
      };
      return sideWith(app, nullptr, std::make_unique<ClipboardSide>(app, options));
    };
    return makeApp("10.0.0.5", 9150, with);
  }

  // The host accepts: the loop starts and its first step records what is on the clipboard.
  void accept(App& app) {
    const uint64_t before = parts(app).clip().steps();
    app.onCtrl(consent("accepted"));
    ASSERT_TRUE(eventually([&] { return parts(app).clip().steps() == before + 1; }));
  }
  // 700 ms pass: one step runs.
  void tick(App& app) {
    const uint64_t before = parts(app).clip().steps();
    manualClock_.advance(kClipboardTick);
    ASSERT_TRUE(eventually([&] { return parts(app).clip().steps() == before + 1; })) << "no tick ran";
  }
  // What the loop sent since the last call.
  std::vector<std::string> takeSent() {
    std::lock_guard lock(sentMu_);
    return std::exchange(sent_, {});
  }
  static wire::Msg hostText(const std::string& text) {
    wire::Msg out = msg("clipboard");
    out.Text = text;
    return out;
  }
  static wire::Msg hostPicture(const std::string& png) {
    wire::Msg out = msg("clipboard-image");
    out.Text = base::base64Encode(png);
    return out;
  }
  size_t logCount(App& app, std::string_view prefix) {
    size_t count = 0;
    for (const auto& line : app.logSnapshot()) count += line.starts_with(prefix) ? 1 : 0;
    return count;
  }

  platform::FakePasteboard board_;
  clipboard::Clipboard clip_{board_};
  std::mutex sentMu_;
  std::vector<std::string> sent_;
};

const std::string kPngA("\x89PNG\r\n\x1a\nAAAA\0\1", 14);
const std::string kPngB("\x89PNG\r\n\x1a\nBBBB\0\2", 14);

// One step of a script: what happens before a tick, then what the tick sends.
struct Step {
  std::string action;  // "copy:<text>", "picture:A", "both:<text>+A", "host:<text>", "host-picture:A",
                       // "secret:<text>", "" (nothing)
  std::vector<std::string> sends;
};

TEST_F(ClipboardSideTest, TickScripts) {
  struct Script {
    const char* name;
    std::string before;  // on the clipboard when the host accepts
    std::vector<Step> steps;
  };
  const auto image = [](const std::string& png) { return "image:" + png; };
  const std::vector<Script> scripts = {
      {"what was there at acceptance is not sent", "old", {{"", {}}, {"copy:new", {"text:new"}}}},
      {"the same text twice is sent once; A, B, A all three",
       "",
       {{"copy:A", {"text:A"}}, {"copy:A", {}}, {"copy:B", {"text:B"}}, {"copy:A", {"text:A"}}}},
      {"host text with a zero byte is not echoed either", "", {{std::string("host:cut\0here", 13), {}}, {"", {}}}},
      {"host text is not echoed, nor when copied again later",
       "",
       {{"host:from host", {}}, {"copy:mine", {"text:mine"}}, {"copy:from host", {}}}},
      {"pictures: once each, and again after another",
       "",
       {{"picture:A", {image(kPngA)}}, {"", {}}, {"picture:B", {image(kPngB)}}, {"picture:A", {image(kPngA)}}}},
      {"a host picture is not echoed", "", {{"host-picture:A", {}}, {"", {}}, {"picture:B", {image(kPngB)}}}},
      {"the text sent before a picture is sent again after it",
       "",
       {{"copy:T", {"text:T"}}, {"picture:A", {image(kPngA)}}, {"copy:T", {"text:T"}}}},
      {"empty text sends nothing", "x", {{"copy:", {}}, {"", {}}}},
      {"picture and text: only the picture", "", {{"both:words+A", {image(kPngA)}}, {"", {}}}},
      {"a copied secret stays here", "", {{"secret:K3Y9-ABCD", {}}, {"copy:other", {"text:other"}}, {"copy:K3Y9-ABCD", {}}}},
  };
  // Each script with the pasteboard's change count unknown (every tick reads) and kept (a tick
  // reads only after a change): the same messages either way.
  for (const bool counted : {false, true}) {
    board_.countChanges(counted);
    for (const Script& script : scripts) {
      SCOPED_TRACE(std::string(script.name) + (counted ? ", changes counted" : ""));
      board_.copyText(script.before);
      auto app = clipApp();
      accept(*app);
      for (size_t i = 0; i < script.steps.size(); ++i) {
        const Step& step = script.steps[i];
        const auto colon = step.action.find(':');
        const std::string verb = step.action.substr(0, colon);
        const std::string arg = colon == std::string::npos ? "" : step.action.substr(colon + 1);
        const auto png = [](const std::string& name) { return name == "A" ? kPngA : kPngB; };
        if (verb == "copy") board_.copyText(arg);
        if (verb == "picture") board_.copyPicture(png(arg));
        if (verb == "both") board_.copyBoth(arg.substr(0, arg.find('+')), png(arg.substr(arg.find('+') + 1)));
        if (verb == "host") app->onCtrl(hostText(arg));
        if (verb == "host-picture") app->onCtrl(hostPicture(png(arg)));
        if (verb == "secret") {
          ASSERT_TRUE(clip_.SetSecretText(arg));
        }
        const int textReads = board_.textReads();
        tick(*app);
        EXPECT_EQ(takeSent(), step.sends) << "step " << i << " (" << step.action << ")";
        if (verb == "both") {
          EXPECT_EQ(board_.textReads(), textReads) << "the text is not read while a picture is there";
        }
      }
      app->disconnect();
      (void)takeSent();
    }
  }
}

TEST_F(ClipboardSideTest, AnUntouchedClipboardIsNotReadWhereItsChangesAreCounted) {
  board_.countChanges(true);
  board_.copyText("there");
  auto app = clipApp();
  accept(*app);
  const int textReads = board_.textReads(), pngReads = board_.pngReads();
  for (int i = 0; i < 5; ++i) tick(*app);
  EXPECT_EQ(board_.textReads(), textReads) << "nothing was copied: nothing is read";
  EXPECT_EQ(board_.pngReads(), pngReads);
  EXPECT_TRUE(takeSent().empty());
  board_.copyText("new");
  tick(*app);
  EXPECT_EQ(takeSent(), std::vector<std::string>{"text:new"});
  // A read that fails is tried again at the next tick, though nothing was copied in between.
  board_.copyText("later");
  board_.setFailText("busy");
  tick(*app);
  EXPECT_TRUE(takeSent().empty());
  board_.setFailText(std::nullopt);
  tick(*app);
  EXPECT_EQ(takeSent(), std::vector<std::string>{"text:later"});
  app->disconnect();
}

TEST_F(ClipboardSideTest, HostItemsReachTheClipboardAndBadOnesChangeNothing) {
  auto app = clipApp();
  accept(*app);
  app->onCtrl(hostText("line one\r\nline two"));
  EXPECT_TRUE(eventually([&] { return board_.currentText() == "line one\r\nline two"; }))
      << "as it is, no line-ending change: " << board_.currentText();
  app->onCtrl(hostPicture(kPngA));
  EXPECT_TRUE(eventually([&] { return board_.currentPNG() == kPngA; }));
  app->onCtrl(hostText(""));
  app->onCtrl(msg("clipboard-image"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(board_.currentPNG(), kPngA) << "empty messages are ignored";

  wire::Msg bad = msg("clipboard-image");
  bad.Text = "iVBOR%%w0KGgo=";
  app->onCtrl(bad);
  EXPECT_TRUE(logHas(*app, "clipboard image: base64: illegal data at input byte 5")) << base::join(app->logSnapshot(), "\n");
  EXPECT_EQ(board_.currentPNG(), kPngA) << "the clipboard is not touched";
  tick(*app);
  EXPECT_EQ(takeSent(), std::vector<std::string>{}) << "the last host picture is still the one remembered";

  EXPECT_EQ(parts(*app).clip().setClipboardImage("").error().text(), "no picture to put on the clipboard");
  board_.setFailSet("clipboard: the window did not answer within 1000 ms");
  app->onCtrl(hostText("refused"));
  EXPECT_TRUE(eventually([&] { return logHas(*app, "clipboard set: clipboard: the window did not answer within 1000 ms"); }));
  app->onCtrl(hostPicture(kPngB));
  EXPECT_TRUE(
      eventually([&] { return logHas(*app, "clipboard image: clipboard: the window did not answer within 1000 ms"); }));
}

// The link's read task never waits on the clipboard: while the loop's read of a picture waits on
// the program that holds it (as one that never answers makes it wait out its limit), the host's
// items are taken at once. Of the items that waited meanwhile only the newest is put on the
// clipboard (it is what the clipboard would hold after all of them), and none goes back.
TEST_F(ClipboardSideTest, HostItemsNeverWaitOnTheClipboardAndTheNewestWins) {
  const struct {
    const char* name;
    std::vector<std::string> hostSends;  // "text:<text>" or "picture:A"
    std::vector<std::string> written;
  } cases[] = {
      {"a text last", {"text:first", "picture:A", "text:newest"}, {"text:newest"}},
      {"a picture last", {"text:first", "picture:A"}, {"picture:" + kPngA}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board_.copyText("there before");
    auto app = clipApp();
    accept(*app);
    const size_t writtenBefore = board_.writes().size();
    board_.copyPicture(kPngB);
    board_.holdPictureReads(true);
    manualClock_.advance(kClipboardTick);
    ASSERT_TRUE(eventually([&] { return board_.heldReads() == 1; })) << "the tick did not read the picture";
    (void)takeSent();

    std::atomic<bool> taken{false};
    std::thread reader([&] {
      for (const std::string& item : c.hostSends) {
        if (item.starts_with("text:")) app->onCtrl(hostText(item.substr(5)));
        if (item == "picture:A") app->onCtrl(hostPicture(kPngA));
      }
      taken = true;
    });
    // Long enough for work that takes nothing but memory, on any machine.
    const bool tookThem = eventually([&] { return taken.load(); }, std::chrono::seconds(5));
    board_.holdPictureReads(false);
    reader.join();
    EXPECT_TRUE(tookThem) << "the host's messages waited for the clipboard's read";

    ASSERT_TRUE(eventually([&] { return board_.writes().size() > writtenBefore; }));
    tick(*app);
    const std::vector<std::string> writes = board_.writes();
    EXPECT_EQ(std::vector<std::string>(writes.begin() + static_cast<std::ptrdiff_t>(writtenBefore), writes.end()),
              c.written);
    EXPECT_EQ(takeSent(), std::vector<std::string>{"image:" + kPngB})
        << "the local picture the held read found is sent; the host's items are not sent back";
    tick(*app);
    EXPECT_EQ(takeSent(), std::vector<std::string>{});
    app->disconnect();
  }
}

TEST_F(ClipboardSideTest, ItemsOverTheLinkLimitAreNotSentAndSaidOnce) {
  // A limit that a text of 100 bytes just meets.
  wire::Msg probe = msg("clipboard");
  probe.Text = std::string(100, 'a');
  const size_t limit = 1 + e2e::kSealOverhead + wire::encode(probe).size();
  auto app = clipApp(limit);
  accept(*app);
  board_.copyText(std::string(100, 'a'));
  tick(*app);
  EXPECT_EQ(takeSent(), std::vector<std::string>{"text:" + std::string(100, 'a')}) << "at the limit it goes";
  board_.copyText(std::string(101, 'b'));
  tick(*app);
  tick(*app);
  EXPECT_EQ(takeSent(), std::vector<std::string>{});
  const std::string said = base::format("clipboard: %d bytes is over the %d-byte limit — not synced", limit + 1, limit);
  EXPECT_EQ(logCount(*app, said), 1u) << base::join(app->logSnapshot(), "\n");

  board_.copyPicture(std::string(80, 'p'));  // 108 bytes of base64: over
  tick(*app);
  tick(*app);
  EXPECT_EQ(takeSent(), std::vector<std::string>{});
  EXPECT_EQ(logCount(*app, "clipboard: "), 2u) << "once per item";
}

TEST_F(ClipboardSideTest, UnreadableTextIsSaidOncePerRun) {
  auto app = clipApp();
  accept(*app);
  board_.setFailText("clipboard: no window to reach it through");
  tick(*app);
  tick(*app);
  EXPECT_EQ(logCount(*app, "clipboard unavailable: clipboard: no window to reach it through"), 1u);
  board_.setFailText(std::nullopt);
  board_.copyText("back");
  tick(*app);
  EXPECT_EQ(takeSent(), std::vector<std::string>{"text:back"});

  parts(*app).clip().stopClipboard();
  accept(*app);
  board_.setFailText("clipboard: no window to reach it through");
  tick(*app);
  EXPECT_EQ(logCount(*app, "clipboard unavailable: "), 2u) << "a new run says it again";
}

// Started with a session to open, the window through which the clipboard is reached may not be
// up yet when the host accepts: the clipboard can be neither read nor written for a while.
TEST_F(ClipboardSideTest, AClipboardNotYetReachableAtAcceptanceIsWaitedFor) {
  struct Case {
    const char* name;
    std::string hostSends;  // "" (nothing), "text:<text>" or "picture:A"
    int unreachableTicks;
  };
  const std::vector<Case> cases = {
      {"the starting text is not sent once it can be read", "", 2},
      {"the host's text at acceptance reaches the clipboard", "text:from the host", 2},
      {"the host's picture at acceptance reaches the clipboard", "picture:A", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board_.copyText("there before");
    board_.setFailText("clipboard: no window to reach it through");
    board_.setFailSet("clipboard: no window to reach it through");
    auto app = clipApp();
    accept(*app);
    if (c.hostSends.starts_with("text:")) app->onCtrl(hostText(c.hostSends.substr(5)));
    if (c.hostSends == "picture:A") app->onCtrl(hostPicture(kPngA));
    for (int i = 0; i < c.unreachableTicks; ++i) tick(*app);
    board_.setFailText(std::nullopt);
    board_.setFailSet(std::nullopt);
    tick(*app);
    tick(*app);
    EXPECT_EQ(takeSent(), std::vector<std::string>{}) << "neither the starting text nor the host's item goes out";
    if (c.hostSends.starts_with("text:")) {
      EXPECT_EQ(board_.currentText(), c.hostSends.substr(5));
    }
    if (c.hostSends == "picture:A") {
      EXPECT_EQ(board_.currentPNG(), kPngA);
    }
    if (c.hostSends.empty()) {
      EXPECT_EQ(board_.currentText(), "there before");
    }
    board_.copyText("copied later");
    tick(*app);
    EXPECT_EQ(takeSent(), std::vector<std::string>{"text:copied later"});
    EXPECT_EQ(logCount(*app, "clipboard"), 0u) << "a clipboard reached a moment later is no failure: "
                                                << base::join(app->logSnapshot(), "\n");
    app->disconnect();
  }
}

// When the host accepts, the clipboard may be held by a program that never answers (or not within
// a read's limit): the first look cannot read it, but the host's item can still be put there.
TEST_F(ClipboardSideTest, AHostItemAtAcceptanceReachesAClipboardWhoseOwnerNeverAnswers) {
  struct Case {
    const char* name;
    std::string hostSends;  // "text:<text>" or "picture:A"
  };
  const std::vector<Case> cases = {
      {"the host's text", "text:from the host"},
      {"the host's picture", "picture:A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board_.copyText("held by the hung program");
    board_.setFailText("clipboard: the program that holds the clipboard did not answer in time");
    auto app = clipApp();
    accept(*app);
    if (c.hostSends.starts_with("text:")) app->onCtrl(hostText(c.hostSends.substr(5)));
    if (c.hostSends == "picture:A") app->onCtrl(hostPicture(kPngA));
    tick(*app);
    if (c.hostSends.starts_with("text:")) {
      EXPECT_EQ(board_.currentText(), c.hostSends.substr(5)) << "the host's text waits for a read that never ends";
    } else {
      EXPECT_EQ(board_.currentPNG(), kPngA) << "the host's picture waits for a read that never ends";
    }
    // The program that hung no longer holds the clipboard: reading it works again, and the
    // host's item, found there, is not sent back.
    board_.setFailText(std::nullopt);
    tick(*app);
    tick(*app);
    EXPECT_EQ(takeSent(), std::vector<std::string>{});
    board_.copyText("copied later");
    tick(*app);
    EXPECT_EQ(takeSent(), std::vector<std::string>{"text:copied later"});
    EXPECT_EQ(logCount(*app, "clipboard"), 0u) << base::join(app->logSnapshot(), "\n");
    app->disconnect();
  }
}

// A clipboard that stays out of reach is said once it has been tried for a while.
TEST_F(ClipboardSideTest, AClipboardUnreachableFromTheStartIsSaidOnce) {
  board_.setFailText("clipboard: no window to reach it through");
  auto app = clipApp();
  accept(*app);
  for (int i = 0; i < kClipboardQuietStartSteps + 2; ++i) tick(*app);
  EXPECT_EQ(logCount(*app, "clipboard unavailable: clipboard: no window to reach it through"), 1u)
      << base::join(app->logSnapshot(), "\n");
  EXPECT_EQ(takeSent(), std::vector<std::string>{});
}

TEST_F(ClipboardSideTest, OneLoopPerSessionAndStopsAreHarmless) {
  auto app = clipApp();
  ClipboardSide& side = parts(*app).clip();
  side.stopClipboard();  // nothing runs: nothing happens
  accept(*app);
  side.startClipboard();  // a second acceptance keeps the running loop
  EXPECT_TRUE(side.running());
  const uint64_t before = side.steps();
  manualClock_.advance(kClipboardTick);
  ASSERT_TRUE(eventually([&] { return side.steps() >= before + 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(side.steps(), before + 1) << "one loop, one step per tick";
  side.stopClipboard();
  side.stopClipboard();
  EXPECT_FALSE(side.running());
  board_.copyText("after the stop");
  manualClock_.advance(kClipboardTick * 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(side.steps(), before + 1) << "a stopped loop does not tick";
  EXPECT_EQ(takeSent(), std::vector<std::string>{});
}

// Without a stand-in sender the loop sends on the session's link; the end of the link stops it.
TEST_F(ClipboardSideTest, SendsOnTheLinkAndStopsWithIt) {
  AppServices with = services(&manualClock_);
  with.scheduler = &manualScheduler();
  with.makeSide = [this](App& app) {
    ClipboardSideOptions options;
    options.board = &clip_;
    return sideWith(app, nullptr, std::make_unique<ClipboardSide>(app, options));
  };
  auto app = makeApp("10.0.0.5", 9150, with);
  KeyedPipe pipe;
  HostInbox inbox(pipe);
  installPipe(*app, pipe);
  accept(*app);
  board_.copyText("to the host");
  tick(*app);
  ASSERT_TRUE(eventually([&] {
    for (const auto& m : inbox.sent())
      if (m.Kind == "clipboard" && m.Text == "to the host") return true;
    return false;
  }));
  app->disconnect();
  EXPECT_FALSE(parts(*app).clip().running());
}

}  // namespace
}  // namespace viewerapp::testing_support
