// The Share this device and Settings pages on the headless harness, with the home's state filled
// as the host monitor would fill it, and their controls acting on a fake local host program
// (tools/fakelocalhost) whose record shows each request's body. The clipboard and the system
// opener are fakes that record what they were given.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "base/json.h"
#include "fakelocalhost/fake_local_host.h"
#include "home_page_fixture.h"
#include "platform/fake_opener.h"
#include "viewerapp/home/home_theme.h"

namespace viewerapp::home_page_testing {
namespace {

using testsupport::Drawn;

gx::Color alpha(gx::Color c, uint8_t a) {
  c.a = a;
  return c;
}

class HostPagesTest : public HomePageTest {
 protected:
  // Throws because a constructor cannot use ASSERT: gtest reports the exception as a failure and
  // does not run the test body, which would otherwise use a null host_.
  HostPagesTest() {
    auto host = fakelocalhost::FakeLocalHost::start();
    if (!host) throw std::runtime_error(host.error().text());
    host_ = std::move(*host);
    size_ = {1040, 1500};  // every card of either page inside the window
    // The callbacks capture the fixture and not copies of its values, so a test may switch
    // refuseClipboard_ between two clicks and the next copy obeys it.
    customize_ = [this](zvnHomeOptions& o) {
      o.services.hostAPIBase = host_->baseURL();
      o.services.setClipboardText = [this](const std::string& text) -> base::Status {
        std::lock_guard lock(mu_);
        if (refuseClipboard_) return base::fail("clipboard: refused");
        copied_.push_back(text);
        return base::ok();
      };
      // Kept in a list apart from the plain copies, so a test can tell which of the two setters a
      // control used.
      o.services.setClipboardSecret = [this](const std::string& text) -> base::Status {
        std::lock_guard lock(mu_);
        if (refuseClipboard_) return base::fail("clipboard: refused");
        secrets_.push_back(text);
        return base::ok();
      };
      o.services.openURL = [this](const std::string& link) { (void)opener_.openLink(link); };
    };
  }

  // A home on the page with the state as given (online with an ID unless changed).
  zvnHome& homeOn(int section, const std::function<void(zvnHomeFields&)>& fill = {}) {
    zvnHome& home = makeHome();
    home.section = section;
    // fill runs after the defaults, so a test can take back online or the ID. The frame that
    // follows lays the page out, which gives the controls the areas that clicks and area checks
    // need.
    home.state->update([&](zvnHomeFields& f) {
      f.online = true;
      f.host.ID = "482 193 7056";
      if (fill) fill(f);
    });
    frame();
    return home;
  }
  void change(const std::function<void(zvnHomeFields&)>& fill) {
    home_->state->update(fill);
    frame();
  }
  // The fake host's own list of sessions (it refuses to end one it does not have).
  void hostHasSessions(std::initializer_list<uint64_t> ids) {
    base::Json list = base::Json::array();
    for (uint64_t id : ids) list.push_back({{"id", id}, {"who", "viewer"}, {"transport", "direct"}, {"seconds", 1}});
    // The refresh after an action reads this same resource, so the list set here also ends up in
    // the state's sessions once an action succeeds.
    host_->setResource("/api/sessions", list);
  }
  // The bodies of the requests of a path, in arrival order.
  std::vector<base::Json> bodies(const std::string& path) {
    std::vector<base::Json> out;
    for (const auto& r : host_->requests()) {
      if (r.method == "POST" && r.path == path) out.push_back(base::Json::parse(r.body));
    }
    return out;
  }
  std::vector<std::string> rawBodies(const std::string& path) {
    // Returns the text as it was sent, so the tests compare exact bytes, including the order of
    // the members.
    std::vector<std::string> out;
    for (const auto& r : host_->requests()) {
      if (r.method == "POST" && r.path == path) out.push_back(r.body);
    }
    return out;
  }
  // Draws the page as the state is now, clicks where that frame drew the control and runs the
  // frame that acts on it.
  void press(gx::Tag tag) {
    frame();
    clickOn(tag);
    frame();
  }
  // Says only that the request reached the host. The action's task may still be refreshing, so a
  // test that reads or changes the state afterwards has to wait for more, as noted does.
  bool arrived(const std::string& path, size_t count) { return host_->waitForCount("POST", path, count, 5000ms); }
  // Waits until the state shows the note (the action's task finished and refreshed).
  bool noted(const std::string& note) {
    // Polls for up to 1000 steps of 5 ms, about 5 s. A note with the same words left by an earlier
    // action matches at once, so the wait tells two actions apart only when their notes differ.
    for (int i = 0; i < 1000; ++i) {
      if (home_->state->frame().actionNote == note) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  size_t posts() {
    size_t n = 0;
    for (const auto& r : host_->requests()) n += r.method == "POST" ? 1 : 0;
    return n;
  }
  std::vector<Drawn> textsColoured(gx::Color color) {
    std::vector<Drawn> out;
    for (const Drawn& d : drawn()) {
      if (d.kind == OpKind::Text && d.color == color) out.push_back(d);
    }
    return out;
  }
  bool hasFill(gx::Color color) {
    // Held in a local so that begin and end belong to the same list.
    const std::vector<Drawn> ops = drawn();
    return std::any_of(ops.begin(), ops.end(), [&](const Drawn& d) {
      return (d.kind == OpKind::FillRoundRect || d.kind == OpKind::FillRect) && d.color == color;
    });
  }
  bool drawnAny(const std::function<bool(const Drawn&)>& match) {
    const std::vector<Drawn> ops = drawn();
    return std::any_of(ops.begin(), ops.end(), match);
  }
  std::vector<std::string> copied() {
    // Copies the list while the lock is held, so the caller can go through it without one.
    std::lock_guard lock(mu_);
    return copied_;
  }
  std::vector<std::string> secrets() {
    std::lock_guard lock(mu_);
    return secrets_;
  }

  std::unique_ptr<fakelocalhost::FakeLocalHost> host_;
  platform::FakeOpener opener_;
  std::mutex mu_;
  bool refuseClipboard_ = false;
  std::vector<std::string> copied_, secrets_;
};

// [SECTION] Share this device

TEST_F(HostPagesTest, TheOnlineIDCardShowsTheIDTheStatusAndTheHostsButtons) {
  // The second warning holds a control character. It must be gone from the drawn line, and each
  // warning gets "! " in front.
  homeOn(kSectionShare, [](zvnHomeFields& f) {
    f.host.Warnings = {"Screen recording is not allowed", "Firewall\x07 blocks UDP"};
    f.host.ShareSwitch = true;
    f.host.Sharing = true;
  });
  EXPECT_TRUE(shows("YOUR ZVN ID"));
  const auto id = textOp("482 193 7056");
  ASSERT_TRUE(id) << text();
  EXPECT_FLOAT_EQ(id->f, drawnSize(gx::Weight::Bold, 36));
  EXPECT_EQ(id->color, toGx(homeColors.railText));
  // The card's column is centred: the chat card below spans the same inner width.
  const auto editor = areaOf(&home_->hostChatEd.frame);
  const auto send = areaOf(&home_->sendHostChatBtn);
  ASSERT_TRUE(editor && send);
  // Half of the inner width, measured from the editor's left edge to the send button's right edge.
  // With edges at 100 and 900 the middle is 500, and the ID has to start between 300 and 500:
  // neither at the left edge nor beyond the middle.
  const float middle = (editor->min.x + send->max.x) / 2;
  EXPECT_GT(id->rect.min.x, editor->min.x + (middle - editor->min.x) / 2) << "the ID is not at the card's left";
  EXPECT_LT(id->rect.min.x, middle) << "the ID runs across the middle";
  EXPECT_TRUE(shows("Tell this number to your supporter \u00b7 tap to copy"));
  EXPECT_TRUE(shows("Web panel"));
  EXPECT_TRUE(shows("Stop sharing"));
  EXPECT_FALSE(shows("Re-choose screens"));
  const auto warning = textOp("! Firewall blocks UDP");
  ASSERT_TRUE(warning) << "plain, in order after the first: " << text();
  EXPECT_EQ(warning->color, toGx(homeColors.railGold));
  EXPECT_TRUE(textOp("! Screen recording is not allowed"));
  EXPECT_FALSE(areaOf(&home_->startBtn)) << "the start button belongs to the offline card";

  // The switch follows Sharing alone; "Re-choose screens" needs a saved grant.
  change([](zvnHomeFields& f) {
    f.host.Sharing = false;
    // The verdict says "on" while Sharing is false. The button still offers "Start sharing", which
    // shows that it does not read the verdict.
    f.share.State = "on";
    f.host.GrantSaved = true;
  });
  EXPECT_TRUE(shows("Start sharing"));
  EXPECT_TRUE(shows("Re-choose screens"));
  // ShareSwitch decides whether there is a button at all, so neither caption may be left and the
  // clickable has no area.
  change([](zvnHomeFields& f) { f.host.ShareSwitch = false; });
  EXPECT_FALSE(shows("Start sharing"));
  EXPECT_FALSE(areaOf(&home_->shareSwitchBtn));

  // The action's error wins over its note.
  change([](zvnHomeFields& f) { f.actionNote = "Message sent."; });
  ASSERT_TRUE(textOp("Message sent."));
  EXPECT_EQ(textOp("Message sent.")->color, paletteColor(Role::Success));
  // The note is still in the state at this point; the card leaves it out because an error is set.
  change([](zvnHomeFields& f) { f.actionErr = "host returned 500 Internal Server Error"; });
  EXPECT_FALSE(shows("Message sent."));
  ASSERT_TRUE(textOp("host returned 500 Internal Server Error"));
  EXPECT_EQ(textOp("host returned 500 Internal Server Error")->color, paletteColor(Role::Error));
}

TEST_F(HostPagesTest, TheOfflineCardOffersTheStartAndNothingOfTheOnlineCard) {
  // The warning and the note are leftovers of an earlier online time. The offline card has to
  // ignore them instead of relying on somebody clearing them.
  homeOn(kSectionShare, [](zvnHomeFields& f) {
    f.online = false;
    f.starting = true;
    f.host.Warnings = {"stale warning"};
    f.actionNote = "Message sent.";
  });
  EXPECT_TRUE(shows("Starting secure Host\u2026"));
  EXPECT_TRUE(shows("Start sharing"));
  EXPECT_TRUE(areaOf(&home_->startBtn));
  for (const char* absent : {"482 193 7056", "YOUR ZVN ID", "stale warning", "Message sent.", "Web panel"})
    EXPECT_FALSE(textOp(absent)) << absent;  // the rail's subtitle may name the ID
  EXPECT_FALSE(areaOf(&home_->copyBtn));

  // With starting off, the card changes from the progress text to the stopped text, and hostErr
  // supplies the line that says why.
  change([](zvnHomeFields& f) {
    f.starting = false;
    f.hostErr = "host program not found";
  });
  EXPECT_TRUE(shows("Host component is not running"));
  ASSERT_TRUE(textOp("host program not found"));
  EXPECT_EQ(textOp("host program not found")->color, toGx(homeColors.railGold));
}

TEST_F(HostPagesTest, TheSessionsCardIsShownByTheViewerCountAndTintedByControl) {
  testsupport::ScopedEnv utc("TZ", "UTC");
  // The C library takes up a changed TZ through tzset, so it is called right after the variable is
  // set.
  tzset();
  homeOn(kSectionShare);
  EXPECT_FALSE(shows("is viewing the screen")) << "Viewers 0: no card";
  EXPECT_FALSE(areaOf(&home_->endAllBtn));

  // Only the count is set and the session list is still empty, so there is no name to show: the
  // title says "Somebody" and the number comes from Viewers.
  change([](zvnHomeFields& f) { f.host.Viewers = 2; });
  EXPECT_TRUE(shows("Somebody is viewing the screen")) << "the lists lag the status: the card shows all the same";
  EXPECT_TRUE(shows("2 sessions"));
  const gx::Color amber = toGx(kDarkGold);
  EXPECT_TRUE(hasFill(alpha(amber, 31)));

  // InControl and the session's Who hold different names on purpose. The title must take the one
  // in control, and the tint changes from amber to the error colour.
  change([](zvnHomeFields& f) {
    f.host.InControl = "Ann";
    f.sessions = {{.ID = 7, .Who = "Bob", .Transport = "relay", .Seconds = 0}};
  });
  const auto title = textOp("Ann has full control");
  ASSERT_TRUE(title) << text();
  EXPECT_EQ(title->color, toGx(homeColors.text)) << "the title is not tinted";
  EXPECT_FLOAT_EQ(title->f, drawnSize(gx::Weight::Bold, 14));
  const gx::Color error = paletteColor(Role::Error);
  EXPECT_TRUE(hasFill(alpha(error, 31)));
  // Found by the fill check because the border is drawn as a larger filled shape under the card,
  // not as a stroked line.
  EXPECT_TRUE(hasFill(alpha(error, 96))) << "the border (the card's outer fill) carries the tint at alpha 96";

  // "End session": the small danger button, its caption in the error colour, 28 dp high.
  const auto end = textOp("End session");
  ASSERT_TRUE(end);
  EXPECT_EQ(end->color, zvnGrantStyle().Err);
  const auto area = areaOf(&home_->endAllBtn);
  ASSERT_TRUE(area);
  // dpf turns dp into pixels at the harness's scale; the tolerance of one pixel allows for
  // rounding.
  EXPECT_NEAR(area->h(), harness().options().metric.dpf(28), 1);
}

TEST_F(HostPagesTest, TheStatusLineColoursItsVerdictAndTheServiceOfferFollowsTheService) {
  // With an empty Text the line falls back to the standard online wording in the success colour.
  // The "off" verdict then shows only in the colour of its reason.
  homeOn(kSectionShare, [](zvnHomeFields& f) { f.share = {.State = "off", .Text = "", .Reason = "No relay"}; });
  ASSERT_TRUE(textOp("Online \u2014 ready for support"));
  EXPECT_EQ(textOp("Online \u2014 ready for support")->color, toGx(homeColors.railSuccess)) << "even for off";
  EXPECT_EQ(textOp("No relay")->color, paletteColor(Role::Error)) << "the reason of an off verdict";

  // Once the verdict brings its own text, that text replaces the standard wording, and both the
  // line and its dot take the error colour of "off".
  change([](zvnHomeFields& f) {
    f.share.Text = "Sharing is paused";
    f.host.Name = "desk";
    f.service = {.Supported = true, .Installed = false};
  });
  ASSERT_TRUE(pageTextOp("Sharing is paused"));
  EXPECT_EQ(pageTextOp("Sharing is paused")->color, paletteColor(Role::Error));
  EXPECT_TRUE(drawnAny([&](const Drawn& d) {
    return d.kind == OpKind::FillEllipse && d.color == paletteColor(Role::Error);
  })) << "the dot takes the status colour";
  EXPECT_TRUE(shows("desk \u00b7 this computer"));
  EXPECT_TRUE(shows("starts with the system \u00b7 only while ZVN is open"));
  EXPECT_TRUE(shows("Not installed as a service yet"));
  EXPECT_TRUE(areaOf(&home_->installBtn));

  // Two states in which there is nothing to offer: the service is already installed, or, in the
  // default value, it is not supported at all.
  for (auto service : {zvnServiceStatus{.Supported = true, .Installed = true}, zvnServiceStatus{}}) {
    change([&](zvnHomeFields& f) { f.service = service; });
    EXPECT_FALSE(shows("Not installed as a service yet"));
  }
  // The service is supported and not installed again, so being offline is the one thing left that
  // can hide the offer.
  change([](zvnHomeFields& f) {
    f.service = {.Supported = true};
    f.online = false;
  });
  EXPECT_FALSE(shows("Not installed as a service yet")) << "only online";
}

TEST_F(HostPagesTest, TheChatShowsTheNewestEightOwnOnTheRight) {
  testsupport::ScopedEnv utc("TZ", "UTC");
  tzset();
  homeOn(kSectionShare);
  EXPECT_TRUE(shows("HOST CHAT"));
  EXPECT_TRUE(shows("Messages will appear here while a session is active."));
  EXPECT_TRUE(areaOf(&home_->sendHostChatBtn));

  change([](zvnHomeFields& f) {
    // Nine messages are one more than the card draws, so "message 1" drops out and 2 to 9 remain.
    for (int i = 1; i <= 9; ++i)
      f.chat.Messages.push_back({.Name = "Ann", .Text = "message " + std::to_string(i), .TS = 0});
    // The last message becomes the host's own. Its time is 50700 s past midnight UTC, which is 14
    // h and 5 min, hence "14:05" in the header, where "You" stands in place of the stored name.
    f.chat.Messages.back() = {.Name = "me", .Text = "message 9", .TS = 1772633100, .FromHost = true};
  });
  EXPECT_FALSE(textOp("message 1")) << "the oldest of nine is not drawn";
  for (int i = 2; i <= 9; ++i) EXPECT_TRUE(textOp("message " + std::to_string(i))) << i;
  EXPECT_FALSE(shows("Messages will appear here"));

  const auto own = textOp("message 9");
  const auto other = textOp("message 8");
  ASSERT_TRUE(own && other);
  EXPECT_EQ(own->color, gx::kWhite);
  EXPECT_EQ(other->color, toGx(homeColors.text));
  const auto header = textOp("You \u00b7 14:05");
  ASSERT_TRUE(header) << text();
  EXPECT_EQ(header->color, alpha(gx::kWhite, 185));
  EXPECT_TRUE(textOp("Ann")) << "no time for Ts 0";
  const float width = float(size_.x);
  // The two bubbles have to start more than a tenth of the window apart, 104 pixels at a width of
  // 1040, so a small indent would not pass for the right-hand side.
  EXPECT_GT(own->rect.min.x, other->rect.min.x + width * 0.1f) << "own bubble on the right";
  EXPECT_TRUE(hasFill(toGx(homeColors.deepAccent)));
}

TEST_F(HostPagesTest, ANarrowChatStacksTheEditorOverAFullWidthSend) {
  // Set before homeOn, because the first frame is drawn there and the layout follows the window's
  // width.
  size_ = {560, 1500};  // the card's inside is below 480 dp
  homeOn(kSectionShare);
  const auto send = areaOf(&home_->sendHostChatBtn);
  const auto editor = areaOf(&home_->hostChatEd.frame);
  ASSERT_TRUE(send && editor);
  // The button's top lies below the editor's bottom, so the two are stacked and do not merely
  // touch side by side.
  EXPECT_GT(send->min.y, editor->max.y);
  EXPECT_NEAR(send->w(), editor->w(), 1);
}

// [SECTION] Settings

TEST_F(HostPagesTest, TheCredentialsCardFollowsTheHost) {
  // Only the credentials card depends on the host being online. Its place is taken by a hint, and
  // its buttons must have no area, so they cannot be clicked.
  homeOn(kSectionSettings, [](zvnHomeFields& f) { f.online = false; });
  EXPECT_TRUE(shows("Start Share this device before changing Host security."));
  EXPECT_FALSE(shows("ACCESS CREDENTIALS"));
  EXPECT_FALSE(areaOf(&home_->savePINBtn));
  EXPECT_TRUE(shows("CONNECTED VIEWERS")) << "the other cards are still drawn";

  change([](zvnHomeFields& f) { f.online = true; });
  EXPECT_TRUE(shows("Off \u2014 local consent is required."));
  ASSERT_TRUE(textOp("Using default 739512."));
  // Running on the default key is drawn in the error colour, unlike the plain text for a custom
  // key.
  EXPECT_EQ(textOp("Using default 739512.")->color, paletteColor(Role::Error));
  EXPECT_FALSE(shows("failed PIN"));
  change([](zvnHomeFields& f) {
    f.host.PinSet = true;
    f.e2eCustom = true;
    f.host.PinFails = 1;
  });
  EXPECT_TRUE(shows("A PIN is configured."));
  EXPECT_TRUE(shows("Custom E2E key enabled."));
  EXPECT_TRUE(shows("1 failed PIN attempt"));
  // The wording follows the count: one failure gives the short singular line, and from the second
  // on the plural comes with the remark about guessing. A note and an error are also set together
  // here, and the error wins as it does on the Share page.
  change([](zvnHomeFields& f) {
    f.host.PinFails = 2;
    f.actionNote = "Unattended PIN updated.";
    f.actionErr = "host returned 409 Conflict";
  });
  ASSERT_TRUE(textOp("2 failed PIN attempts \u2014 someone is trying to guess it"));
  EXPECT_EQ(textOp("2 failed PIN attempts \u2014 someone is trying to guess it")->color, paletteColor(Role::Error));
  EXPECT_TRUE(shows("host returned 409 Conflict"));
  EXPECT_FALSE(shows("Unattended PIN updated."));
}

// The save icon: muted while the field holds only white space, success once it holds more.
TEST_F(HostPagesTest, TheSaveIconLightsUpOnlyForRealText) {
  zvnHome& home = homeOn(kSectionSettings);
  // Finds the icon by place, not by name: it takes the strokes and filled paths whose first point
  // lies inside the save button. The area is read again on each call because every case draws a
  // new frame.
  auto iconColours = [&] {
    const auto area = areaOf(&home.savePINBtn);
    std::vector<gx::Color> out;
    for (const Drawn& d : drawn()) {
      const bool path = d.kind == OpKind::StrokePath || d.kind == OpKind::FillPath;
      if (path && area && !d.path.empty() && area->contains(d.path.front().p[0])) out.push_back(d.color);
    }
    return out;
  };
  struct Case {
    const char* text;
    gx::Color want;
  } cases[] = {{"", toGx(homeColors.muted)}, {"   ", toGx(homeColors.muted)}, {" 4", paletteColor(Role::Success)}};
  // Three spaces count as empty, while " 4" holds one real character and is enough to light the
  // icon. setText changes the field without any input event, so the frame after it is what brings
  // the new colour to the screen.
  for (const Case& c : cases) {
    home.pinEd.editor.setText(c.text);
    frame();
    const auto colours = iconColours();
    // Without this check the loop below would pass with nothing to compare.
    ASSERT_FALSE(colours.empty()) << "no icon drawn for \"" << c.text << "\"";
    for (const gx::Color& got : colours) EXPECT_EQ(got, c.want) << "\"" << c.text << "\"";
  }
}

TEST_F(HostPagesTest, ViewerRowsPairTheirButtonsByPosition) {
  zvnHome& home = homeOn(kSectionSettings);
  // The fake host has to know these IDs, or it would refuse the block request at the end and the
  // note would never appear.
  hostHasSessions({11, 12, 13});
  EXPECT_TRUE(shows("No one is connected to this device."));
  // The lengths cover each form of the time text: 300 s gives "5m", 42 s stays "42s" and 7200 s
  // gives "2h 0m".
  change([](zvnHomeFields& f) {
    f.sessions = {{.ID = 11, .Who = "Ann", .Transport = "direct", .Seconds = 300},
                  {.ID = 12, .Who = "Bob", .Transport = "relay", .Seconds = 42},
                  {.ID = 13, .Who = "Cy", .Transport = "p2p", .Seconds = 7200}};
  });
  EXPECT_TRUE(shows("Ann \u00b7 direct \u00b7 5m"));
  EXPECT_TRUE(shows("Bob \u00b7 relay \u00b7 42s"));
  EXPECT_TRUE(shows("Cy \u00b7 p2p \u00b7 2h 0m"));
  EXPECT_FALSE(shows("No one is connected"));
  EXPECT_TRUE(hasFill(toGx(homeColors.muted))) << "Disconnect on a muted fill";
  EXPECT_TRUE(hasFill(paletteColor(Role::Error))) << "Block on the error fill";

  // Three rows, then one: the pools keep their clickables; the one row is position 0.
  change([](zvnHomeFields& f) { f.sessions.resize(1); });
  EXPECT_GE(home.kickBtns.size(), 3u);
  EXPECT_GE(home.banBtns.size(), 3u);
  EXPECT_TRUE(areaOf(&home.kickBtns[0]));
  // The second clickable still exists in the pool but was not laid out in the last frame. Without
  // an area it cannot be pressed for a row that is gone.
  EXPECT_FALSE(areaOf(&home.kickBtns[1]));

  // The button at position 0 acts on the session drawn at position 0, so the request carries ID
  // 11. Blocking uses the same path as disconnecting, with block set to true.
  press(&home.banBtns[0]);
  ASSERT_TRUE(arrived("/api/kick", 1));
  EXPECT_EQ(rawBodies("/api/kick"), (std::vector<std::string>{R"({"block":true,"id":11})"}));
  EXPECT_TRUE(noted("Viewer blocked."));
}

TEST_F(HostPagesTest, BackgroundComponentsStackOrPairByCountAndWidth) {
  zvnHome& home = homeOn(kSectionSettings);
  EXPECT_TRUE(shows("The Host runs in the background while ZVN is open."));

  // Hands back both areas and measures nothing itself; the caller works out the distance.
  auto gapBetween = [&](gx::Clickable* upper, gx::Clickable* lower) {
    return std::pair{areaOf(upper), areaOf(lower)};
  };
  // The pixels of one dp, so that gaps given in dp can be compared with drawn positions.
  const float dp = harness().options().metric.dpf(1);

  // Two on a wide card: side by side.
  change([](zvnHomeFields& f) {
    f.autostart = {.Supported = true};
    f.menu = {.Supported = true};
  });
  auto [enable, add] = gapBetween(&home.installAutoBtn, &home.addMenuBtn);
  ASSERT_TRUE(enable && add);
  const auto startup = textOp("STARTUP");
  const auto menu = textOp("APPLICATION MENU");
  ASSERT_TRUE(startup && menu);
  EXPECT_EQ(startup->rect.min.y, menu->rect.min.y) << "side by side";
  // Each half is narrow, so its button spans the half: the pair's gap lies between them.
  EXPECT_NEAR(add->min.x - enable->max.x, 8 * dp, 1) << "8 dp between the pair";

  // Three always stack, 17 dp apart.
  change([](zvnHomeFields& f) { f.service = {.Supported = true, .Installed = true, .Running = false}; });
  EXPECT_TRUE(shows("Covered by the SYSTEM service below."));
  EXPECT_FALSE(areaOf(&home.installAutoBtn)) << "no button while the service covers it";
  EXPECT_FALSE(areaOf(&home.removeAutoBtn));
  EXPECT_TRUE(shows("Installed, currently stopped."));
  const auto caption2 = textOp("APPLICATION MENU");
  const auto caption3 = textOp("HOST COMPONENT");
  const auto addArea = areaOf(&home.addMenuBtn);
  ASSERT_TRUE(caption2 && caption3 && addArea);
  EXPECT_GT(caption3->rect.min.y, addArea->max.y) << "stacked";
  // The same left edge shows that the cards stand in one column.
  EXPECT_EQ(textOp("STARTUP")->rect.min.x, caption3->rect.min.x);
}

TEST_F(HostPagesTest, TheGeneratedKeyLineIsMaskedRevealableAndGoesOnceTheFieldChanges) {
  zvnHome& home = homeOn(kSectionSettings);
  press(&home.genKeyBtn);
  ASSERT_EQ(secrets().size(), 1u);
  const std::string key = secrets()[0];
  // Four groups of four characters with three hyphens between them: 4 x 4 + 3 = 19. The masked
  // form below keeps the hyphens and replaces the rest with dots.
  EXPECT_EQ(key.size(), 19u);
  EXPECT_TRUE(copied().empty()) << "a key never goes through the plain setter";
  EXPECT_EQ(home.hostKeyEd.editor.text(), key);
  EXPECT_EQ(home.genKey, key);
  // The frame inside press acts on the click; this one draws the page with the result.
  frame();
  const std::string masked = "\u2022\u2022\u2022\u2022-\u2022\u2022\u2022\u2022-\u2022\u2022\u2022\u2022-\u2022\u2022\u2022\u2022";
  EXPECT_TRUE(shows(masked + " \u2014 copied to clipboard, press Save key")) << text();
  EXPECT_FALSE(shows(key)) << "masked until revealed";

  press(&home.genKeyEyeBtn);
  frame();
  EXPECT_TRUE(shows(key + " \u2014 copied to clipboard, press Save key"));
  press(&home.genKeyEyeBtn);
  frame();
  EXPECT_FALSE(shows(key));

  // The click gives the field the focus, and End puts the caret behind the last character, so the
  // typed letter is appended and does not land where the click fell.
  clickOn(home.hostKeyEd.editor.tag());
  settle();
  harness().key(gx::Key::End);
  harness().type("x");
  settle();
  EXPECT_EQ(home.hostKeyEd.editor.text(), key + "x");
  // The line is tied to the field still holding the generated key. Once the two differ it goes,
  // although genKey itself keeps its value.
  EXPECT_FALSE(shows("press Save key")) << "one typed character hides the line";
  EXPECT_EQ(home.genKey, key) << "kept until saved";
}

// [SECTION] Actions

TEST_F(HostPagesTest, EndSessionKicksEverySessionOfTheFrame) {
  zvnHome& home = homeOn(kSectionShare, [](zvnHomeFields& f) {
    f.host.Viewers = 3;
    f.sessions = {{.ID = 1, .Who = "Ann"}, {.ID = 2, .Who = "Bob"}, {.ID = 3, .Who = "Cy"}};
  });
  // Done before the press, because the host refuses to end a session it does not have and no
  // success note would follow.
  hostHasSessions({1, 2, 3});
  press(&home.endAllBtn);
  // One click sends one request per session, so the test waits for all three before it reads the
  // bodies.
  ASSERT_TRUE(arrived("/api/kick", 3));
  std::vector<std::string> got = rawBodies("/api/kick");
  std::sort(got.begin(), got.end());  // three tasks, any order
  EXPECT_EQ(got, (std::vector<std::string>{R"({"block":false,"id":1})", R"({"block":false,"id":2})",
                                           R"({"block":false,"id":3})"}));
  EXPECT_TRUE(noted("Session ended."));
}

TEST_F(HostPagesTest, SecretFieldsSendTrimmedAndEmptyAtOnce) {
  zvnHome& home = homeOn(kSectionSettings);
  // White space alone is trimmed to an empty PIN and still sent. The chat field below behaves
  // differently and keeps a blank message back.
  home.pinEd.editor.setText("   ");
  frame();
  press(&home.savePINBtn);
  EXPECT_EQ(home.pinEd.editor.text(), "") << "emptied before the host answers";
  ASSERT_TRUE(arrived("/api/pin", 1));
  EXPECT_EQ(rawBodies("/api/pin"), (std::vector<std::string>{R"({"pin":""})"}));
  EXPECT_TRUE(noted("Unattended PIN updated."));

  // "Random", then the key's save icon: the key goes as "pin" to /api/e2e and genKey is cleared.
  press(&home.genKeyBtn);
  // Copied out now, because saving clears genKey and the body has to be compared with the old
  // value.
  const std::string key = home.genKey;
  ASSERT_FALSE(key.empty());
  frame();
  press(&home.saveKeyBtn);
  // Both checks come before any wait for the host: the field and the kept key are cleared by the
  // click, not by the answer.
  EXPECT_EQ(home.genKey, "");
  EXPECT_EQ(home.hostKeyEd.editor.text(), "");
  ASSERT_TRUE(arrived("/api/e2e", 1));
  EXPECT_EQ(rawBodies("/api/e2e"), (std::vector<std::string>{R"({"pin":")" + key + R"("})"}));
  EXPECT_TRUE(noted("End-to-end key updated."));
}

TEST_F(HostPagesTest, ARefusedClipboardStillFillsTheKeyField) {
  zvnHome& home = homeOn(kSectionSettings);
  refuseClipboard_ = true;
  press(&home.genKeyBtn);
  EXPECT_FALSE(home.genKey.empty());
  EXPECT_EQ(home.hostKeyEd.editor.text(), home.genKey);
  // The failed copy is remembered, and the line then leaves out "copied to clipboard" but still
  // asks for the save.
  EXPECT_FALSE(home.genKeyCopied);
  frame();
  EXPECT_TRUE(shows(" \u2014 press Save key"));
  EXPECT_FALSE(shows("copied to clipboard"));
  EXPECT_EQ(posts(), 0u) << "nothing is sent before the save icon";
}

TEST_F(HostPagesTest, ComponentButtonsActOnlyInTheirStates) {
  zvnHome& home = homeOn(kSectionSettings, [](zvnHomeFields& f) {
    f.autostart = {.Supported = true};
    f.service = {.Supported = true};
    f.menu = {.Supported = true, .Installed = true};
  });
  // "Enable" and "Install service" pressed while offered, but by the time the click is acted on
  // the service is installed: nothing is sent.
  clickOn(&home.installAutoBtn);
  home.state->update([](zvnHomeFields& f) { f.service.Installed = true; });
  frame();
  frame();
  EXPECT_TRUE(shows("Covered by the SYSTEM service below."));
  // The same in the other direction: "Remove" is clicked while the service is installed, and the
  // state says it is not by the time the click is handled.
  clickOn(&home.removeBtn);
  home.state->update([](zvnHomeFields& f) { f.service.Installed = false; });
  frame();
  clickOn(&home.installBtn);
  home.state->update([](zvnHomeFields& f) { f.service.Installed = true; });
  frame();
  frame();
  // Three clicks were made on buttons that were on offer, and each was dropped because its
  // condition is checked again when the click is handled.
  EXPECT_EQ(posts(), 0u);

  // "Add" and "Remove" of the menu are sent whatever the menu says.
  const int before = redraws_.load();
  press(&home.dropMenuBtn);
  ASSERT_TRUE(arrived("/api/menuentry", 1));
  // The action's refresh of the lists has written the state before the test changes it again.
  for (int i = 0; i < 1000 && redraws_.load() == before; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_GT(redraws_.load(), before);
  home.state->update([](zvnHomeFields& f) { f.menu = {.Supported = true, .Installed = false}; });
  frame();
  clickOn(&home.addMenuBtn);
  // The entry is already installed when the click on "Add" is handled, and the request still goes
  // out, unlike those of the service and the startup entry.
  home.state->update([](zvnHomeFields& f) { f.menu = {.Supported = true, .Installed = true}; });
  frame();
  ASSERT_TRUE(arrived("/api/menuentry", 2));
  EXPECT_EQ(rawBodies("/api/menuentry"),
            (std::vector<std::string>{R"({"action":"remove"})", R"({"action":"install"})"}));
  EXPECT_EQ(host_->count("POST", "/api/autostart"), 0u);
  EXPECT_EQ(host_->count("POST", "/api/service"), 0u);
}

// The value sent is the reverse of Sharing in the frame: true asks for on:false and false asks for
// on:true.
TEST_F(HostPagesTest, TheShareSwitchAsksForTheOppositeOfTheSnapshot) {
  struct Case {
    bool sharing;
    const char* body;
    const char* note;
  } cases[] = {{true, R"({"on":false})", "Sharing stopped. Nobody can reach this device."},
               {false, R"({"on":true})", "Sharing again."}};
  zvnHome& home = homeOn(kSectionShare, [](zvnHomeFields& f) { f.host.ShareSwitch = true; });
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    change([&](zvnHomeFields& f) { f.host.Sharing = c.sharing; });
    press(&home.shareSwitchBtn);
    // The host's record is not emptied between the cases, so the expected count grows with i and
    // the newest body is the last one.
    ASSERT_TRUE(arrived("/api/share", i + 1));
    EXPECT_EQ(rawBodies("/api/share").back(), c.body);
    EXPECT_TRUE(noted(c.note));
  }
}

TEST_F(HostPagesTest, ChatSendsTrimmedTextOnEnterAndNeverBlanks) {
  zvnHome& home = homeOn(kSectionShare);
  clickOn(home.hostChatEd.editor.tag());
  settle();
  harness().type("   ");
  // Both ways of sending are tried with blanks, Enter here and the button below. The check for
  // exactly one body further down proves that neither sent anything.
  harness().key(gx::Key::Enter);
  settle();
  press(&home.sendHostChatBtn);
  EXPECT_EQ(home.hostChatEd.editor.text(), "   ") << "a blank message stays and is not sent";
  // Cleared first, or the next text would be added to the three spaces that were kept.
  home.hostChatEd.editor.setText("");
  clickOn(home.hostChatEd.editor.tag());
  settle();
  harness().type("  on my way  ");
  harness().key(gx::Key::Enter);
  settle();
  ASSERT_TRUE(arrived("/api/chat", 1));
  // Only the outer spaces are cut; those between the words stay.
  EXPECT_EQ(rawBodies("/api/chat"), (std::vector<std::string>{R"({"text":"on my way"})"}));
  EXPECT_EQ(home.hostChatEd.editor.text(), "");
  EXPECT_TRUE(noted("Message sent."));
}

TEST_F(HostPagesTest, TheIDIsCopiedOnlyOnlineAndCopiedEndsByATimedRedraw) {
  // Online but without an ID: the control is there and can be clicked, yet the click must neither
  // copy nor show "Copied".
  zvnHome& home = homeOn(kSectionShare, [](zvnHomeFields& f) { f.host.ID = ""; });
  press(&home.copyBtn);
  EXPECT_TRUE(copied().empty()) << "no ID yet: nothing to copy";
  EXPECT_TRUE(shows("tap to copy"));

  refuseClipboard_ = true;
  change([](zvnHomeFields& f) { f.host.ID = "482 193 7056"; });
  press(&home.copyBtn);
  frame();
  EXPECT_TRUE(shows("tap to copy")) << "a refused copy keeps the hint";

  refuseClipboard_ = false;
  press(&home.copyBtn);
  frame();
  EXPECT_EQ(copied(), (std::vector<std::string>{"482 193 7056"}));
  EXPECT_TRUE(shows("Copied"));
  // The harness clock moves only when the test advances it, so the time read here is still the
  // time of the click.
  const base::SteadyTime clicked = harness().clock().now();
  ASSERT_TRUE(harness().core().wakeAt());
  EXPECT_EQ(*harness().core().wakeAt(), clicked + 2s) << "a redraw is asked for the moment it ends";
  // Stops 1 ms short of the end, where "Copied" still has to be shown. The next millisecond
  // reaches exactly 2 s, and there it is already gone, so the end itself does not belong to the
  // period.
  harness().clock().advance(2s - 1ms);
  frame();
  EXPECT_TRUE(shows("Copied"));
  harness().clock().advance(1ms);
  frame();
  EXPECT_FALSE(shows("Copied"));
  EXPECT_TRUE(shows("tap to copy"));
  // With no wake time left, an idle window is not drawn again and again after the hint is back.
  EXPECT_FALSE(harness().core().wakeAt()) << "no more redraws asked for";
  EXPECT_EQ(posts(), 0u) << "nothing is sent to the host";
}

TEST_F(HostPagesTest, TheWebPanelOpensTheHostsPanelInTheBrowser) {
  zvnHome& home = homeOn(kSectionShare);
  press(&home.panelBtn);
  // Checked without waiting: the link is handed to the opener while the frame handles the click,
  // not in a background task.
  EXPECT_EQ(opener_.opened(), (std::vector<std::string>{host_->baseURL() + "/panel"}));
}

TEST_F(HostPagesTest, RegrantAndInstallServiceSendTheirRequests) {
  zvnHome& home = homeOn(kSectionShare, [](zvnHomeFields& f) {
    f.host.GrantSaved = true;
    // Supported but not installed is the state in which the Share page offers the service, so
    // installBtn has an area to click.
    f.service = {.Supported = true};
  });
  press(&home.regrantBtn);
  ASSERT_TRUE(arrived("/api/grant", 1));
  // The request has nothing to say beyond its path, yet it still carries an empty JSON object and
  // not an empty body.
  EXPECT_EQ(rawBodies("/api/grant"), (std::vector<std::string>{"{}"}));
  EXPECT_TRUE(noted("The next session will ask which screens to share."));
  press(&home.installBtn);
  ASSERT_TRUE(arrived("/api/service", 1));
  EXPECT_EQ(rawBodies("/api/service"), (std::vector<std::string>{R"({"action":"install"})"}));
}

}  // namespace
}  // namespace viewerapp::home_page_testing
