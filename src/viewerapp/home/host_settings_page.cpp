// The host Settings page ("Security & access"): the unattended-access PIN and the end-to-end key
// of the local host program, the viewers connected to this computer with "Disconnect" and
// "Block", and the host's background components (start at login, the application-menu entry, the
// SYSTEM service). It only draws from the frame snapshot and the home's fields; handle acts on its
// controls at the start of the next frame (host_actions.cpp).
#include <string>
#include <vector>

#include "base/text.h"
#include "gx/layout.h"
#include "uiicon/uiicon.h"
#include "uikit/responsive.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/home/host_texts.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/kit/viewer_marks.h"

namespace viewerapp {

namespace {

// Must equal the number of cases settingsItem answers. The static_assert in settingsPage stops the
// build when this number changes but the list written out there does not.
constexpr int kSettingsItems = 4;
constexpr float kComponentGapDp = 17;  // between stacked background rows

// Stacks the children from top to bottom. The list is taken by value, so a caller can pass the
// same vector again on a later call, but the widgets behind the children must stay alive until the
// layout returns.
gx::Dims column(gx::Context& ctx, std::vector<gx::FlexChild> children) {
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(ctx, children);
}

// The card every item of the page rests on.
gx::Dims settingsCard(gx::Context& ctx, gx::Widget content) {
  return zvnHomePanel(ctx, toGx(homeColors.card), toGx(homeColors.line), 14, 18, content);
}

// A plain clickable holding its content 6 dp from its left edge, centred vertically.
gx::Dims plainAction(gx::Clickable& click, gx::Widget content, gx::Context& ctx) {
  return click.layout(ctx, [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        c, {gx::Rigid(spacerW(6)), gx::Rigid(content)});
  });
}

// One background component: its words, and the button that changes it when there is one.
struct componentRow {
  // The row borrows everything it shows: the theme, the texts and the button. The string views
  // must point at text that outlives the layout, which holds for the literals backgroundCard
  // assigns. A view of a temporary string would dangle by the time the row is drawn.
  const gx::TextTheme* theme;
  std::string_view caption, title, description;
  gx::Clickable* button = nullptr;  // none: the words alone
  std::string_view buttonText;
  gx::Color buttonFill{};

  gx::Dims operator()(gx::Context& ctx) const {
    const HomeColors& h = homeColors;
    const zvnLabel captionLabel(*theme, caption, toGx(h.accent), gx::Weight::Bold, 9);
    const zvnLabel titleLabel(*theme, title, toGx(h.text), gx::Weight::Bold, 16);
    const zvnLabel descriptionLabel(*theme, description, toGx(h.muted), gx::Weight::Normal, 10);
    auto words = [&](gx::Context& c) {
      return column(c, {gx::Rigid(captionLabel), gx::Rigid(spacer(5)), gx::Rigid(titleLabel),
                        gx::Rigid(descriptionLabel)});
    };
    // Without a button the row ends here, so buttonText and buttonFill are read only when button
    // is set and may keep their defaults otherwise.
    if (button == nullptr) return words(ctx);
    auto action = [&](gx::Context& c) { return zvnHomeButton(*theme, *button, buttonText, buttonFill, gx::kWhite, c); };
    return uikit::Row(ctx, words, {gx::Widget(action)});
  }
};

}  // namespace

// Lays the four items out in a fixed order. Each one is a small callable that goes back through
// settingsItem, and all four are named locals so that they live until column has drawn them.
gx::Dims zvnHome::settingsPage(gx::Context& ctx) {
  auto item = [&](int n) {
    // n is captured by value because the callable runs after item has returned; a reference to the
    // parameter would dangle.
    return [this, n](gx::Context& c) { return settingsItem(n, c); };
  };
  auto heading = item(0);
  auto credentials = item(1);
  auto viewers = item(2);
  auto background = item(3);
  // A fifth item needs a new case in settingsItem, a further entry in the column below and a new
  // value here and in the constant.
  static_assert(kSettingsItems == 4);
  return column(ctx, {gx::Rigid(heading), gx::Rigid(credentials), gx::Rigid(viewers), gx::Rigid(background)});
}

// Items 0 to 2 bring the gap below them along (18 dp, then 12 and 12), while the last one has
// none, so no empty strip follows the final card. A number outside 0 to 3 draws nothing and takes
// no space.
gx::Dims zvnHome::settingsItem(int item, gx::Context& ctx) {
  switch (item) {
    case 0:
      return column(ctx, {gx::Rigid([&](gx::Context& c) {
                            return pageHeading("HOST SETTINGS", "Security & access",
                                               "The localhost Host panel is built directly into ZVN.", c);
                          }),
                          gx::Rigid(spacer(18))});
    case 1:
      return column(ctx, {gx::Rigid([&](gx::Context& c) { return credentialsCard(c); }), gx::Rigid(spacer(12))});
    case 2:
      return column(ctx, {gx::Rigid([&](gx::Context& c) { return viewersCard(c); }), gx::Rigid(spacer(12))});
    case 3: return backgroundCard(ctx);
    default: return {};
  }
}

// [SECTION] Access credentials

gx::Dims zvnHome::credentialsCard(gx::Context& ctx) {
  const HomeColors& h = homeColors;
  const gx::Color error = paletteColor(Role::Error);
  const gx::Color success = paletteColor(Role::Success);
  // While the host is offline the card is just this notice. The editors and their buttons are not
  // laid out at all, so nothing on the card can be pressed, and the text already typed stays in
  // the editors.
  if (!fs.online) {
    const zvnLabel notice(th, "Start Share this device before changing Host security.", error, gx::Weight::SemiBold,
                          12);
    return settingsCard(ctx, notice);
  }

  const zvnLabel kicker(th, "ACCESS CREDENTIALS", toGx(h.accent), gx::Weight::Bold, 9);

  // The PIN field.
  const zvnLabel pinTitle(th, "Unattended access PIN", toGx(h.text), gx::Weight::Bold, 16);
  const zvnLabel pinStatus(th, fs.host.PinSet ? "A PIN is configured." : "Off \u2014 local consent is required.",
                           toGx(h.muted), gx::Weight::Normal, 10);
  // Input made of spaces alone counts as nothing typed. The flag only picks the ink of the save
  // icon: the button is laid out either way, because saving a blank PIN is a meaningful action
  // that turns unattended access off.
  const bool pinTyped = !base::trimSpace(pinEd.editor.text()).empty();
  auto pinSave = [&](gx::Context& c) {
    return plainAction(savePINBtn, uiicon::Widget{uiicon::Save, saveInk(pinTyped), 16}, c);
  };
  // The save action is handed to the editor helper as a widget, so the field and its button are
  // laid out together.
  auto pinInput = [&](gx::Context& c) {
    return zvnEditorWith(th, pinEd, "New PIN \u00b7 blank turns it off", pinSave, c);
  };
  auto pinField = [&](gx::Context& c) {
    return column(c, {gx::Rigid(pinTitle), gx::Rigid(pinStatus), gx::Rigid(spacer(8)), gx::Rigid(pinInput)});
  };

  // The key field, with "Random" and the line of a generated key waiting to be saved.
  const zvnLabel keyTitle(th, "End-to-end encryption key", toGx(h.text), gx::Weight::Bold, 16);
  const zvnLabel keyStatus(th, fs.e2eCustom ? "Custom E2E key enabled." : "Using default 739512.",
                           fs.e2eCustom ? toGx(h.muted) : error, gx::Weight::Normal, 10);
  const std::string& keyText = hostKeyEd.editor.text();
  const bool keyTyped = !base::trimSpace(keyText).empty();
  const zvnLabel randomLabel(th, "Random", toGx(h.accent), gx::Weight::Medium, 10);
  // Two actions share the key field: the random one comes first and the save icon last. Both
  // lambdas are locals of this call and live until the row's layout has returned.
  auto keyButtons = [&](gx::Context& c) {
    auto random = [&](gx::Context& b) { return plainAction(genKeyBtn, randomLabel, b); };
    auto save = [&](gx::Context& b) {
      return plainAction(saveKeyBtn, uiicon::Widget{uiicon::Save, saveInk(keyTyped), 16}, b);
    };
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        c, {gx::Rigid(random), gx::Rigid(save)});
  };
  auto keyInput = [&](gx::Context& c) {
    return zvnEditorWith(th, hostKeyEd, "New E2E key", keyButtons, c);
  };
  // The line is tied to the editor's content: it shows only while the field holds exactly the
  // generated key, so changing one character hides it and restoring that character brings it back.
  // The test for an empty genKey is needed because an empty field would otherwise equal it and
  // show the line with no key generated.
  const bool showGenerated = !genKey.empty() && keyText == genKey;
  // Revealed or masked, the key is followed by the remark that depends on whether it was copied.
  // The flag that chooses here also chooses the eye icon below, so text and icon agree.
  const std::string generated = (genKeyReveal ? genKey : maskedKey(genKey)) + std::string(generatedKeyRemark(genKeyCopied));
  const zvnLabel generatedLabel(th, generated, success, gx::Weight::Medium, 10);
  auto generatedLine = [&](gx::Context& c) {
    auto eye = [&](gx::Context& e) {
      return genKeyEyeBtn.layout(e, uiicon::Widget{eyeKind(genKeyReveal), success, 14});
    };
    // The label is flexed and the gap and eye are rigid: the eye gets its size first and the label
    // takes the width that remains, so a long key cannot push the eye out of the row.
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        c, {gx::Flexed(1, generatedLabel), gx::Rigid(spacerW(6)), gx::Rigid(eye)});
  };
  // The two lists are the same up to the input. The generated line adds its own 6 dp gap, so
  // nothing is left under the field when it is absent.
  auto keyField = [&](gx::Context& c) {
    if (!showGenerated)
      return column(c, {gx::Rigid(keyTitle), gx::Rigid(keyStatus), gx::Rigid(spacer(8)), gx::Rigid(keyInput)});
    return column(c, {gx::Rigid(keyTitle), gx::Rigid(keyStatus), gx::Rigid(spacer(8)), gx::Rigid(keyInput),
                      gx::Rigid(spacer(6)), gx::Rigid(generatedLine)});
  };

  // With room for a pair, both fields get equal weight: in a width of 408 dp the 8 dp gap leaves
  // 200 dp for each. Otherwise the key field goes below the PIN field, 14 dp lower.
  auto fields = [&](gx::Context& c) {
    if (uikit::Pair(c))
      return gx::Flex{.axis = gx::Axis::Horizontal}.layout(
          c, {gx::Flexed(1, pinField), gx::Rigid(spacerW(8)), gx::Flexed(1, keyField)});
    return column(c, {gx::Rigid(pinField), gx::Rigid(spacer(14)), gx::Rigid(keyField)});
  };

  // An empty text means there is nothing to report about failed PINs, and the row is then left out
  // further down. The string is a named local so that it outlives the label made from it.
  const std::string fails = failedPinText(fs.host.PinFails);
  const zvnLabel failsLine(th, fails, error, gx::Weight::Medium, 12);
  // An error takes precedence over a note: if both fields are set, only the error is shown, in the
  // error colour. noteText refers to one of the two snapshot fields and copies neither.
  const bool failed = !fs.actionErr.empty();
  const std::string& noteText = failed ? fs.actionErr : fs.actionNote;
  const zvnLabel note(th, noteText, failed ? error : success, gx::Weight::SemiBold, 10);
  const spacer gap8(8);
  // The children in this list refer to widgets declared above, so those have to stay in scope
  // until settingsCard returns.
  std::vector<gx::FlexChild> rows{gx::Rigid(kicker), gx::Rigid(gap8), gx::Rigid(fields)};
  // Each optional line is pushed together with a gap in front of it, so a missing line leaves no
  // hole. With both present the card ends in gap, failed PINs, gap, note.
  if (!fails.empty()) {
    rows.push_back(gx::Rigid(gap8));
    rows.push_back(gx::Rigid(failsLine));
  }
  if (!noteText.empty()) {
    rows.push_back(gx::Rigid(gap8));
    rows.push_back(gx::Rigid(note));
  }
  // column receives a copy of rows, so the list stays whole if the panel runs its content more
  // than once.
  return settingsCard(ctx, [&](gx::Context& c) { return column(c, rows); });
}

// [SECTION] Connected viewers

gx::Dims zvnHome::viewersCard(gx::Context& ctx) {
  const HomeColors& h = homeColors;
  const zvnLabel kicker(th, "CONNECTED VIEWERS", toGx(h.accent), gx::Weight::Bold, 9);
  const zvnLabel nobody(th, "No one is connected to this device.", toGx(h.muted), gx::Weight::Normal, 11);

  // One connected viewer. The index is the position in the snapshot's session list and also
  // selects the buttons, so the row at index 2 uses entry 2 of both kickBtns and banBtns. Whatever
  // reads those clicks has to map the index back to a session in the same order.
  struct viewerRow {
    zvnHome* home;
    size_t index;
    std::string label;
    gx::Dims operator()(gx::Context& ctx) const {
      const HomeColors& h = homeColors;
      const gx::Color success = paletteColor(Role::Success);
      const zvnLabel text(home->th, label, toGx(h.text), gx::Weight::SemiBold, 11);
      auto dot = [&](gx::Context& c) { return statusDotViewer(c, success, 7); };
      auto kick = [&](gx::Context& c) {
        return zvnHomeButton(home->th, pooled(home->kickBtns, index), "Disconnect", toGx(h.muted), gx::kWhite, c);
      };
      auto ban = [&](gx::Context& c) {
        return zvnHomeButton(home->th, pooled(home->banBtns, index), "Block", paletteColor(Role::Error), gx::kWhite, c);
      };
      auto row = [&](gx::Context& c) {
        // The name is the one flexed child, so it takes the width left over by the dot, the gaps
        // and the two buttons, which keeps the buttons at the right end of every row.
        return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
            c, {gx::Rigid(dot), gx::Rigid(spacerW(8)), gx::Flexed(1, text), gx::Rigid(kick), gx::Rigid(spacerW(6)),
                gx::Rigid(ban)});
      };
      return column(ctx, {gx::Rigid(row), gx::Rigid(spacer(7))});
    }
  };
  std::vector<viewerRow> viewerRows;
  viewerRows.reserve(fs.sessions.size());  // the column below points into it
  for (size_t i = 0; i < fs.sessions.size(); ++i) {
    const zvnHostSession& s = fs.sessions[i];
    // The name and the transport are text reported by the host, so each goes through hostText with
    // its own byte limit before it reaches the label. The duration is formatted here from a number
    // and needs no limit.
    viewerRows.push_back({this, i,
                          hostText(s.Who, kHostNameBytes) + " \u00b7 " + hostText(s.Transport, kHostLineBytes) +
                              " \u00b7 " + zvnDuration(s.Seconds)});
  }
  const spacer gap8(8);
  std::vector<gx::FlexChild> rows{gx::Rigid(kicker), gx::Rigid(gap8)};
  if (viewerRows.empty()) rows.push_back(gx::Rigid(nobody));
  // The loop variable must stay a reference. A copy would end with its iteration and leave the
  // child pointing at a row that no longer exists.
  for (const viewerRow& row : viewerRows) rows.push_back(gx::Rigid(row));
  return settingsCard(ctx, [&](gx::Context& c) { return column(c, rows); });
}

// [SECTION] Background components

gx::Dims zvnHome::backgroundCard(gx::Context& ctx) {
  const HomeColors& h = homeColors;
  const gx::Color error = paletteColor(Role::Error);
  const gx::Color accent = toGx(h.accent);
  // Filled completely before any child refers to its elements, since a later push_back could move
  // them. Components the machine does not support are skipped, so the list holds between zero and
  // three rows.
  std::vector<componentRow> components;
  if (fs.autostart.Supported) {
    componentRow row{.theme = &th, .caption = "STARTUP", .title = "Start ZVN automatically"};
    // The service is tested before the login entry. When both are installed the row reports the
    // service and keeps button null, so it shows words alone and the login entry cannot be
    // switched off here until the service is removed.
    if (fs.service.Installed) {
      row.description = "Covered by the SYSTEM service below.";
    } else if (fs.autostart.Installed) {
      row.description = "Enabled \u2014 the Host starts when you sign in.";
      row.button = &removeAutoBtn;
      row.buttonText = "Disable";
      row.buttonFill = error;
    } else {
      row.description = "Launch the secure Host when you sign in to this computer.";
      row.button = &installAutoBtn;
      row.buttonText = "Enable";
      row.buttonFill = accent;
    }
    components.push_back(row);
  }
  if (fs.menu.Supported) {
    componentRow row{.theme = &th, .caption = "APPLICATION MENU", .title = "Show ZVN in the menu"};
    // The installed flag picks the wording, the colour and the button together. Adding and
    // removing use separate clickables, so a press identifies its action without looking at the
    // state again.
    if (fs.menu.Installed) {
      row.description = "In the application menu, with this product's own mark.";
      row.button = &dropMenuBtn;
      row.buttonText = "Remove";
      row.buttonFill = error;
    } else {
      row.description = "Not in the application menu \u2014 the downloaded file has no icon of its own.";
      row.button = &addMenuBtn;
      row.buttonText = "Add";
      row.buttonFill = accent;
    }
    components.push_back(row);
  }
  if (fs.service.Supported) {
    componentRow row{.theme = &th, .caption = "HOST COMPONENT", .title = "SYSTEM service"};
    if (fs.service.Installed) {
      // Running changes only the sentence. A service that is installed but stopped can still be
      // removed with the same button.
      row.description = fs.service.Running ? "Installed and running in the background." : "Installed, currently stopped.";
      row.button = &removeBtn;
      row.buttonText = "Remove service";
      row.buttonFill = error;
    } else {
      row.description = "Optional: support the login screen and elevated apps.";
      row.button = &installBtn;
      row.buttonText = "Install service";
      row.buttonFill = accent;
    }
    components.push_back(row);
  }

  const zvnLabel none(th, "The Host runs in the background while ZVN is open.", toGx(h.muted), gx::Weight::Normal,
                      11);
  auto content = [&](gx::Context& c) -> gx::Dims {
    if (components.empty()) return none(c);
    // Only exactly two components are placed side by side, for example startup and menu where no
    // service is supported. One or three are stacked, as are two when the width does not allow a
    // pair.
    if (components.size() == 2 && uikit::Pair(c))
      return gx::Flex{.axis = gx::Axis::Horizontal}.layout(
          c, {gx::Flexed(1, components[0]), gx::Rigid(spacerW(8)), gx::Flexed(1, components[1])});
    const spacer gap(kComponentGapDp);
    std::vector<gx::FlexChild> rows;
    for (size_t i = 0; i < components.size(); ++i) {
      // The gap goes before every row but the first, so three components get two gaps of 17 dp and
      // nothing trails the last.
      if (i > 0) rows.push_back(gx::Rigid(gap));
      rows.push_back(gx::Rigid(components[i]));
    }
    return column(c, rows);
  };
  return settingsCard(ctx, content);
}

}  // namespace viewerapp
