// The account row and its sign-in form on the headless harness, bound to the fake portal: what
// the row shows in each state, the chip, the form's fields and buttons, and a sign-in and a
// sign-out driven by clicks as a person would.
#include <gtest/gtest.h>

#include <filesystem>

#include "fakeportal/fake_portal.h"
#include "platform/fake_credential_store.h"
#include "uitext/uitext.h"
#include "viewerapp/home/home_page_fixture.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/session/nicknames.h"
#include "viewerapp/session/prefs_store.h"

namespace viewerapp {
namespace {

using namespace std::chrono_literals;
using home_page_testing::HomePageTest;

// Draws the home on the harness, clicks and types into it, and compares what was drawn with the
// fields of zvnHome. The fixture starts one portal and hands its endpoint and CA file to the home
// through customize_, so a script set on portal_ decides how a request is answered. Stored
// accounts, scripts for the start and changes to customize_ are put in place before makeHome().
// Portal answers arrive some frames later, so tests wait for them with framesUntil().
constexpr const char* kNote =
    "The key stays on this computer; sign this viewer out from the portal's Account page at any time.";

class AccountRowTest : public HomePageTest {
 protected:
  // A gtest ASSERT cannot be used in a constructor because it returns from the function, so a
  // portal that does not start is reported by throwing its error text.
  AccountRowTest() {
    std::filesystem::create_directories(temp_.file("pki"));
    auto portal = fakeportal::FakePortal::start(temp_.file("pki"));
    if (!portal) throw std::runtime_error(portal.error().text());
    portal_ = std::move(*portal);
    PrefsStoreOptions prefs;
    prefs.path = temp_.file("config/viewer-prefs.json");
    prefs.credentials = std::make_shared<platform::FakeCredentialStore>();
    viewerPrefs_ = std::make_unique<PrefsStore>(std::move(prefs));
    // Runs only when the options are built, and reads portal_ and viewerPrefs_ at that point. Both
    // are set above, and a test may wrap this function to change one service more.
    customize_ = [this](zvnHomeOptions& o) {
      o.services.portalEndpoint = portal_->endpoint();
      o.services.portalCAFile = portal_->pki().caFile;
      o.services.viewerPrefs = viewerPrefs_.get();
      // Takes the account key and drops it, so these tests look at the row and not at the relay.
      o.services.setRelayAccount = [](const std::string&) {};
    };
  }
  // The home goes first because it holds a raw pointer to viewerPrefs_. This class's members are
  // destroyed before those of the base, so a home left to the base would outlive the store. The
  // nickname hook is cleared last, when no home is left to use it.
  ~AccountRowTest() override {
    home_.reset();
    bindAccountPushNick(nullptr);
  }

  // Must run before makeHome(), so that the home finds the account when it starts. A failed save
  // ends only this helper; the test itself goes on with the failure recorded.
  void storeAccount(const zvnAccount& account) {
    zvnHomePrefs prefs;
    prefs.Account = account;
    ASSERT_TRUE(saveZVNHomePrefs(prefs, options().services.prefsFile));
  }
  // Frames until the condition holds (bounded); the condition reads the home.
  bool framesUntil(const std::function<bool()>& done) {
    // The portal answers in real time, so each round sleeps as well as draws: 400 rounds of 10 ms
    // give at least 4 seconds before giving up.
    for (int i = 0; i < 400; ++i) {
      frame();
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // The click has to settle before the typing, so that the field has the focus when the keys
  // arrive.
  void typeInto(zvnInput& input, const std::string& text) {
    clickOn(input.editor.tag());
    settle();
    harness().type(text);
    settle();
  }

  std::unique_ptr<fakeportal::FakePortal> portal_;
  std::unique_ptr<PrefsStore> viewerPrefs_;
};

TEST_F(AccountRowTest, SignedOutTheRowSaysSoAndOffersSignIn) {
  zvnHome& home = makeHome();
  frame();
  const auto caption = textOp("ACCOUNT");
  ASSERT_TRUE(caption);
  EXPECT_EQ(caption->color, toGx(homeColors.accent));
  EXPECT_EQ(caption->f, drawnSize(gx::Weight::Bold, 9));
  const auto status = textOp("Not signed in.");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->color, toGx(homeColors.muted));
  EXPECT_TRUE(textOp("Sign in"));
  EXPECT_TRUE(areaOf(&home.acctBtn));
  EXPECT_FALSE(shows("E-MAIL")) << "the form starts closed";

  // Puts the message straight into the state, so the error line is tested without a failed
  // sign-in.
  home.state->update([](zvnHomeFields& f) { f.acctErr = "Wrong e-mail or password."; });
  frame();
  const auto error = textOp("Wrong e-mail or password.");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->color, paletteColor(Role::Error));
  EXPECT_EQ(error->f, drawnSize(gx::Weight::Medium, 10));

  // In another language the row says it in that language.
  struct Restore {
    // The language is not part of the home, so it is put back when the test ends, for the tests
    // that follow.
    ~Restore() { uitext::Set("en"); }
  } restore;
  // The home is not rebuilt: the next frame alone has to bring the translated sentence.
  uitext::Set("es");
  frame();
  EXPECT_TRUE(textOp("No has iniciado sesión.")) << "the sentence is translated";
  EXPECT_FALSE(textOp("Not signed in."));
}

TEST_F(AccountRowTest, SignedInTheRowShowsTheAccountAndSignOut) {
  storeAccount({"ann@example.com", "key-row", "Acme"});
  // Keeps the fixture's services by calling the old function first, then replaces the start-up
  // refresh, which would otherwise send a whoami for the stored key.
  customize_ = [base = customize_](zvnHomeOptions& o) {
    base(o);
    o.services.accountRefresh = [](zvnHomeState&, std::stop_token) {};
  };
  zvnHome& home = makeHome();
  frame();
  const auto status = textOp("ann@example.com \u00b7 Acme");
  ASSERT_TRUE(status) << text();
  EXPECT_EQ(status->color, toGx(homeColors.text));
  EXPECT_TRUE(textOp("Sign out"));
  // The key is part of the stored account but must not appear on the page.
  EXPECT_FALSE(shows("key-row"));
  home.state->update([](zvnHomeFields& f) { f.prefs.Account.Company.clear(); });
  frame();
  EXPECT_TRUE(textOp("ann@example.com"));
}

TEST_F(AccountRowTest, TheChipOpensAndClosesTheFormAndFocusesTheEmailOnlyOnOpening) {
  zvnHome& home = makeHome();
  frame();
  clickOn(&home.acctBtn);
  settle();
  EXPECT_TRUE(home.acctOpen);
  EXPECT_TRUE(home.acctEmailEd.editor.focused());
  for (const char* label : {"E-MAIL", "PASSWORD", "Cancel", kNote}) EXPECT_TRUE(shows(label)) << label << "\n" << text();
  EXPECT_TRUE(areaOf(&home.acctSignInBtn));
  EXPECT_TRUE(areaOf(&home.acctEyeBtn));
  {
    // The two captions stand on one line and the two fields are as tall as each other.
    const auto email = textOp("E-MAIL"), password = textOp("PASSWORD");
    ASSERT_TRUE(email && password);
    EXPECT_EQ(email->rect.min.y, password->rect.min.y) << "the captions line up";
    const auto emailField = areaOf(home.acctEmailEd.editor.tag()), passwordField = areaOf(home.acctPassEd.editor.tag());
    ASSERT_TRUE(emailField && passwordField);
    EXPECT_EQ(emailField->min.y, passwordField->min.y) << "the fields' text lines up";
  }

  // Moves the focus away from the e-mail field first, so that focus found there after closing
  // could only come from the closing click.
  clickOn(home.acctPassEd.editor.tag());
  settle();
  ASSERT_TRUE(home.acctPassEd.editor.focused());
  clickOn(&home.acctBtn);
  frame();
  EXPECT_FALSE(home.acctOpen);
  EXPECT_FALSE(home.acctEmailEd.editor.focused()) << "closing gives the e-mail field no focus";
  EXPECT_FALSE(shows("E-MAIL"));
}

TEST_F(AccountRowTest, CancelEmptiesThePasswordAndTheRevealSurvivesReopening) {
  zvnHome& home = makeHome();
  frame();
  clickOn(&home.acctBtn);
  settle();
  typeInto(home.acctPassEd, "hunter2");
  EXPECT_EQ(home.acctPassEd.editor.text(), "hunter2");
  // The mask is what the editor draws for each character; an empty mask shows the text itself.
  EXPECT_EQ(home.acctPassEd.editor.options().mask, "\u2022");
  clickOn(&home.acctEyeBtn);
  frame();
  EXPECT_TRUE(home.acctReveal);
  EXPECT_EQ(home.acctPassEd.editor.options().mask, "");

  clickOn(&home.acctCancelBtn);
  frame();
  EXPECT_FALSE(home.acctOpen);
  EXPECT_EQ(home.acctPassEd.editor.text(), "");
  clickOn(&home.acctBtn);
  settle();
  typeInto(home.acctPassEd, "again");
  // Cancel empties the text but leaves this flag alone, so the new password is shown in clear at
  // once.
  EXPECT_TRUE(home.acctReveal);
  EXPECT_EQ(home.acctPassEd.editor.text(), "again");
  EXPECT_EQ(home.acctPassEd.editor.options().mask, "") << "the password still shows in clear after reopening";
}

TEST_F(AccountRowTest, EnterBlankFieldsAndARunningSignInNeverStartAnother) {
  // The delay keeps the sign-in running long enough to be seen as "Signing in…" and clicked again.
  portal_->script("login", {.body = R"({"ok":true,"key":"key-row-1","account":{"company":"Acme"}})", .delay = 600ms});
  zvnHome& home = makeHome();
  frame();
  clickOn(&home.acctBtn);
  settle();
  typeInto(home.acctEmailEd, "   ");
  typeInto(home.acctPassEd, " pw ");
  clickOn(&home.acctSignInBtn);
  harness().key(gx::Key::Enter);
  settle();
  EXPECT_TRUE(portal_->requests().empty()) << "a blank e-mail and Enter do nothing";

  home.acctEmailEd.editor.setText("  ann@example.com ");
  settle();
  // Two clicks come before the wait and a third while the sign-in is shown as running; the portal
  // must still count one login.
  clickOn(&home.acctSignInBtn);
  clickOn(&home.acctSignInBtn);
  ASSERT_TRUE(framesUntil([&] { return shows("Signing in\u2026"); }));
  clickOn(&home.acctSignInBtn);
  ASSERT_TRUE(framesUntil([&] { return shows("ann@example.com \u00b7 Acme"); })) << text();
  frame();
  const auto logins = portal_->requests("login");
  ASSERT_EQ(logins.size(), 1u);
  // The e-mail is sent without its outer spaces and the password exactly as typed, since spaces
  // can belong to a password.
  EXPECT_EQ(logins[0].fields.at("email"), "ann@example.com");
  EXPECT_EQ(logins[0].fields.at("password"), " pw ");
  EXPECT_FALSE(home.acctOpen) << "the form closes once signed in";
  EXPECT_EQ(home.acctPassEd.editor.text(), "");
  EXPECT_EQ(home.acctEmailEd.editor.text(), "  ann@example.com ") << "the e-mail field keeps its text";
  EXPECT_TRUE(textOp("Sign out"));

  // The chip that opened the form signs out once an account is there.
  clickOn(&home.acctBtn);
  ASSERT_TRUE(framesUntil([&] { return shows("Not signed in."); }));
  EXPECT_TRUE(textOp("Sign in"));
  EXPECT_FALSE(home.acctOpen);
  // The row changes before the portal has heard of it, so the logout is waited for. Two requests
  // are the login and the logout; the start sent none because no key was stored.
  ASSERT_TRUE(portal_->waitForRequests(2, 10s));
  EXPECT_EQ(portal_->requests("logout").at(0).fields.at("key"), "key-row-1");
}

TEST_F(AccountRowTest, ARevokedKeyAtStartShowsTheMessageAndSignIn) {
  storeAccount({"ann@example.com", "key-revoked", "Acme"});
  // Answers the whoami that the home sends by itself at the start, so no click is needed to reach
  // the message.
  portal_->script("whoami", {.status = 401});
  zvnHome& home = makeHome();
  ASSERT_TRUE(framesUntil([&] { return shows("Signed out \u2014 this viewer's key was revoked in the portal."); }));
  EXPECT_TRUE(textOp("Sign in"));
  EXPECT_FALSE(home.acctOpen);
  EXPECT_FALSE(shows("E-MAIL"));
}

}  // namespace
}  // namespace viewerapp
