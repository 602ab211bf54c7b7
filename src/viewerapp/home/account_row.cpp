// The account row of the Connect page: the caption, a status line, the last account error and one
// chip ("Sign in" while signed out, "Sign out" while signed in); "Sign in" opens the inline form
// with the e-mail and password fields. handleAccount acts on the previous frame's clicks; the
// calls themselves run on tasks of the home state (account_state.cpp).
//
// The password exists only in acctPassEd and in the one sign-in request: it is emptied whenever
// the form closes by "Cancel" or by the sign-in succeeding.
#include <string>

#include "base/text.h"
#include "dbg/quiet.h"
#include "gx/layout.h"
#include "uiicon/uiicon.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/home/home_theme.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/kit/palette.h"
#include "viewerapp/kit/session_kit.h"

namespace viewerapp {

namespace {

constexpr const char* kEmailHint = "name@company.com";
constexpr const char* kPasswordHint = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
constexpr const char* kKeyNote =
    "The key stays on this computer; sign this viewer out from the portal's Account page at any time.";
constexpr const char* kSigningInText = "Signing in\u2026";
constexpr const char* kNotSignedInText = "Not signed in.";
// The password field's reveal toggle: the eye and the space around it.
constexpr float kEyeIconDp = 16;
constexpr float kEyeInsetDp = 4;

// The signed-in status: the e-mail, then " · " and the company when one is stored.
std::string accountStatus(const zvnAccount& account) {
  if (account.Company.empty()) return account.Email;
  return account.Email + " \u00b7 " + account.Company;
}

}  // namespace

gx::Dims zvnHome::accountRow(gx::Context& ctx) {
  const HomeColors& h = homeColors;
  const grantui::Style style = zvnGrantStyle();
  const bool signedIn = !fs.prefs.Account.Key.empty();

  const std::string status = fs.acctBusy ? kSigningInText : signedIn ? accountStatus(fs.prefs.Account) : kNotSignedInText;
  const gx::Color statusColor = toGx(fs.acctBusy || !signedIn ? h.muted : h.text);
  const zvnLabel caption(th, "ACCOUNT", toGx(h.accent), gx::Weight::Bold, 9);
  const zvnLabel statusLine(th, status, statusColor, gx::Weight::Medium, 11);
  const zvnLabel errorLine(th, fs.acctErr, paletteColor(Role::Error), gx::Weight::Medium, 10);
  // Widgets are borrowed by the flex children: the spacers live as long as the row.
  const spacer lineGap(3), formGap(12);
  auto info = [&](gx::Context& c) {
    std::vector<gx::FlexChild> lines{gx::Rigid(caption), gx::Rigid(lineGap), gx::Rigid(statusLine)};
    if (!fs.acctErr.empty()) {
      lines.push_back(gx::Rigid(lineGap));
      lines.push_back(gx::Rigid(errorLine));
    }
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, lines);
  };
  auto chip = style.Chip(th, signedIn ? "Sign out" : "Sign in", !signedIn && acctOpen, &acctBtn);
  auto top = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        c, {gx::Flexed(1, info), gx::Rigid(spacerW(12)), gx::Rigid(chip)});
  };
  auto form = [&](gx::Context& c) { return accountForm(c, style); };
  auto column = [&](gx::Context& c) {
    std::vector<gx::FlexChild> items{gx::Rigid(top)};
    if (acctOpen && !signedIn) {
      items.push_back(gx::Rigid(formGap));
      items.push_back(gx::Rigid(form));
    }
    gx::Context full = c;
    full.cs.min.x = full.cs.max.x;
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(full, items);
  };
  return zvnHomePanel(ctx, toGx(h.card), toGx(h.line), 14, 14, column);
}

gx::Dims zvnHome::accountForm(gx::Context& ctx, const grantui::Style& style) {
  const HomeColors& h = homeColors;
  const zvnLabel emailCaption(th, "E-MAIL", toGx(h.muted), gx::Weight::Bold, 9);
  const zvnLabel passwordCaption(th, "PASSWORD", toGx(h.muted), gx::Weight::Bold, 9);
  auto eye = [&](gx::Context& c) {
    return acctEyeBtn.layout(c, [&](gx::Context& ec) {
      const uiicon::Widget icon{eyeKind(acctReveal), toGx(h.muted), kEyeIconDp};
      return gx::Inset::uniform(kEyeInsetDp).layout(ec, icon);
    });
  };
  // As tall as the password field with its reveal toggle, so that the two captions, aligned by
  // the fields' bottoms, stand on one line.
  auto eyeHigh = [](gx::Context& c) { return gx::spacer(c, 0, kEyeIconDp + 2 * kEyeInsetDp); };
  auto emailField = [&](gx::Context& c) { return zvnEditorWith(th, acctEmailEd, kEmailHint, eyeHigh, c); };
  auto passwordField = [&](gx::Context& c) { return zvnEditorWith(th, acctPassEd, kPasswordHint, eye, c); };
  auto emailColumn = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        c, {gx::Rigid(emailCaption), gx::Rigid(spacer(5)), gx::Rigid(emailField)});
  };
  auto passwordColumn = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        c, {gx::Rigid(passwordCaption), gx::Rigid(spacer(5)), gx::Rigid(passwordField)});
  };
  auto fields = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::End}.layout(
        c, {gx::Flexed(1, emailColumn), gx::Rigid(spacerW(12)), gx::Flexed(1, passwordColumn)});
  };
  auto signIn = style.Small(th, {.Text = "Sign in", .Kind = grantui::Primary, .Btn = &acctSignInBtn});
  auto cancel = style.Small(th, {.Text = "Cancel", .Kind = grantui::Neutral, .Btn = &acctCancelBtn});
  const zvnLabel note(th, kKeyNote, toGx(h.muted), gx::Weight::Normal, 9);
  auto buttons = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        c, {gx::Rigid(signIn), gx::Rigid(spacerW(6)), gx::Rigid(cancel), gx::Rigid(spacerW(12)), gx::Flexed(1, note)});
  };
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(ctx,
                                                     {gx::Rigid(fields), gx::Rigid(spacer(10)), gx::Rigid(buttons)});
}

void zvnHome::handleAccount(gx::Context& ctx) {
  const bool signedIn = !fs.prefs.Account.Key.empty();
  // Neither field submits (Enter never signs in), but unread events keep asking for frames.
  while (acctEmailEd.editor.nextEvent()) {
  }
  while (acctPassEd.editor.nextEvent()) {
  }

  if (acctBtn.clicked(ctx)) {
    if (signedIn) {
      auto started = state->spawn("account-sign-out", [home = state.get()](std::stop_token stop) {
        home->accountSignOut(std::move(stop));
      });
      if (!started) dbg::Quiet("home: sign-out not started: %v", started.error());
    } else {
      acctOpen = !acctOpen;
      if (acctOpen) acctEmailEd.focus(ctx);
    }
  }
  if (acctCancelBtn.clicked(ctx)) {
    acctOpen = false;
    acctPassEd.editor.setText("");
  }
  if (acctEyeBtn.clicked(ctx)) {
    acctReveal = !acctReveal;
    acctPassEd.reveal(acctReveal);
  }
  if (acctSignInBtn.clicked(ctx) && !fs.acctBusy) {
    std::string email(base::trimSpace(acctEmailEd.editor.text()));
    std::string password = acctPassEd.editor.text();
    if (!email.empty() && !password.empty()) {
      auto started = state->spawn("account-sign-in", [home = state.get(), email = std::move(email),
                                                      password = std::move(password)](std::stop_token stop) mutable {
        home->accountSignIn(std::move(email), std::move(password), std::move(stop));
      });
      if (!started) dbg::Quiet("home: sign-in not started: %v", started.error());
    }
  }
  if (acctOpen && signedIn) {
    acctOpen = false;
    acctPassEd.editor.setText("");
  }
}

}  // namespace viewerapp
