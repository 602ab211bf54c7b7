// The recent computers card of the Connect page: one row per recent (newest first) with its name,
// target, last use and whether a key is remembered, a presence dot for a device ID whose presence
// is known, and "Remove", "Nick" and "Connect"; a row can turn into the nickname editor in place.
// Also the faint filler row both lower cards pad with, and the nickname editor's two steps of
// handle.
//
// Thread: the window's task. The card reads the frame snapshot and fields of the home only; the
// clicks are acted on by handle in the next frame.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "base/text.h"
#include "gx/layout.h"
#include "grantui/style.h"
#include "relay/device_id.h"
#include "viewerapp/home/home_column.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/home/home_theme.h"
#include "viewerapp/home/nick_editor.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/kit/viewer_marks.h"
#include "viewerapp/session/zvn_target.h"

namespace viewerapp {

namespace {

constexpr float kRowGapDp = 6;
constexpr const char* kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};

std::tm localParts(base::WallTime t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  return parts;
}

// The local midnight `daysBack` calendar days before the day of `parts`.
base::WallTime midnightBefore(std::tm parts, int daysBack) {
  parts.tm_mday -= daysBack;
  parts.tm_hour = parts.tm_min = parts.tm_sec = 0;
  parts.tm_isdst = -1;  // mktime finds out
  return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

// The widget given the whole of its maximum width.
gx::Dims fullWidth(gx::Context& ctx, const gx::Widget& widget) {
  gx::Context c = ctx;
  c.cs.min.x = c.cs.max.x;
  return widget(c);
}

}  // namespace

std::string recentWhen(const zvnTime& when, base::WallTime now) {
  const std::tm today = localParts(now);
  // The clock and calendar as stored: the time's own offset, not this machine's zone.
  const std::time_t shifted = std::time_t(when.unixSeconds + when.offsetSeconds);
  std::tm at{};
  gmtime_r(&shifted, &at);
  const base::WallTime instant = when.wall();
  if (instant >= midnightBefore(today, 0)) {
    char clock[8];
    std::snprintf(clock, sizeof clock, "%02d:%02d", at.tm_hour, at.tm_min);
    return std::string(uitext::T("today ")) + clock;
  }
  if (instant >= midnightBefore(today, 1)) return std::string(uitext::T("yesterday"));
  std::string text = std::to_string(at.tm_mday) + " " + std::string(uitext::T(kMonthNames[at.tm_mon]));
  if (at.tm_year != today.tm_year) text += " " + std::to_string(at.tm_year + 1900);
  return text;
}

gx::Dims zvnHome::emptyRow(float insetDp, float titleSp, float detailSp, gx::Context& ctx) {
  const zvnLabel title(th, " ", gx::kTransparent, gx::Weight::Bold, titleSp);
  const zvnLabel detail(th, " ", gx::kTransparent, gx::Weight::Medium, detailSp);
  return fullWidth(ctx, [&](gx::Context& c) {
    return zvnHomePanel(c, toGx(homeColors.text).withAlpha(7), gx::kTransparent, 14, insetDp, [&](gx::Context& cc) {
      return gx::Flex{.axis = gx::Axis::Vertical}.layout(cc, {gx::Rigid(title), gx::Rigid(detail)});
    });
  });
}

gx::Dims zvnHome::recentCard(gx::Context& ctx) {
  const HomeColors& h = homeColors;
  const std::vector<zvnRecent>& recents = fs.prefs.Recents;
  const std::string kicker = std::string(uitext::T("RECENT \u00B7 ")) + std::to_string(recents.size());
  auto row = [&](gx::Context& c, size_t i) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        c, {gx::Rigid([&](gx::Context& cc) { return recentRow(recents[i], i, cc); }), gx::Rigid(spacer(kRowGapDp))});
  };
  auto filler = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        c, {gx::Rigid([&](gx::Context& cc) { return emptyRow(9, 11, 9, cc); }), gx::Rigid(spacer(kRowGapDp))});
  };

  auto column = [&](gx::Context& c) {
    keptFlex items;
    items.rigid(zvnLabel(th, kicker, toGx(h.accent), gx::Weight::Bold, 9));
    items.rigid(spacer(8));
    if (fillPair) {
      items.flexed(1, [&](gx::Context& cc) {
        return zvnList(
            th, recentList, int(recents.size()),
            [&](gx::Context& e, int i) { return fullWidth(e, [&](gx::Context& ee) { return row(ee, size_t(i)); }); },
            cc);
      });
    } else {
      for (size_t i = 0; i < recents.size(); ++i) items.rigid([&row, i](gx::Context& cc) { return row(cc, i); });
      for (int i = 0; i < pad.recent; ++i) items.rigid(filler);
    }
    return items.layout(c, {.axis = gx::Axis::Vertical});
  };
  return fullWidth(ctx, [&](gx::Context& c) { return zvnHomePanel(c, toGx(h.card), toGx(h.line), 14, 18, column); });
}

gx::Dims zvnHome::recentRow(const zvnRecent& recent, size_t i, gx::Context& ctx) {
  const HomeColors& h = homeColors;
  const std::string& target = recent.Target;
  const std::string book = bookName_(target);
  const std::string nick = nickFor_(target);

  std::string title;
  std::vector<std::string> details;
  if (!nick.empty()) {
    title = nick;
    if (!book.empty() && !base::equalFoldAscii(book, nick)) details.push_back(book);
    details.push_back(target);
  } else if (!book.empty()) {
    title = book;
    details.push_back(target);
  } else {
    title = target;
  }
  if (!recent.LastUsed.isZero()) {
    details.push_back(std::string(uitext::T("last used ")) + recentWhen(recent.LastUsed, clock().wallNow()));
  }
  if (!base::trimSpace(recent.Key).empty()) details.push_back("key remembered");
  const std::string detailLine = base::join(details, " \u00B7 ");

  std::optional<gx::Color> dot;
  if (isZVNID(target) && fs.recentOnline) {
    const auto known = fs.recentOnline->find(relay::NormalizeID(target));
    if (known != fs.recentOnline->end()) dot = known->second ? paletteColor(Role::Success) : toGx(h.line);
  }
  const bool editing = !nickEditing.empty() && nickEditing == target;
  const grantui::Style style = zvnGrantStyle();

  const zvnLabel titleLabel(th, title, toGx(h.text), gx::Weight::Bold, 11);
  const zvnLabel detailLabel(th, detailLine, toGx(h.muted), gx::Weight::Medium, 9);
  auto text = [&](gx::Context& c) {
    return pooled(recentBtns, i).layout(c, [&](gx::Context& cc) {
      return fullWidth(cc, [&](gx::Context& full) {
        if (detailLine.empty()) return gx::Flex{.axis = gx::Axis::Vertical}.layout(full, {gx::Rigid(titleLabel)});
        return gx::Flex{.axis = gx::Axis::Vertical}.layout(full, {gx::Rigid(titleLabel), gx::Rigid(detailLabel)});
      });
    });
  };
  auto content = [&](gx::Context& c) {
    keptFlex items;
    if (dot) {
      items.rigid([&](gx::Context& cc) { return statusDotViewer(cc, *dot, 8); });
      items.rigid(spacerW(9));
    }
    if (editing) {
      items.flexed(1, [&](gx::Context& cc) { return nickEditorRow(th, nickEd, nickSaveBtn, nickCancelBtn, cc); });
    } else {
      const std::string_view forget = recentArmed == target ? "Remove?" : "Remove";
      items.flexed(1, text);
      items.rigid(style.Small(th, {.Text = forget, .Kind = grantui::Danger, .Btn = &pooled(recentForgetBtns, i)}));
      items.rigid(spacerW(6));
      items.rigid(style.Small(th, {.Text = "Nick", .Kind = grantui::Neutral, .Btn = &pooled(recentNickBtns, i)}));
      items.rigid(spacerW(6));
      items.rigid(style.Small(th, {.Text = "Connect", .Kind = grantui::Primary, .Btn = &pooled(recentGoBtns, i)}));
    }
    return items.layout(c, {.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle});
  };
  return fullWidth(ctx, [&](gx::Context& c) { return zvnHomePanel(c, toGx(h.background), toGx(h.line), 14, 9, content); });
}

// Step of the frame: "Nick" of a recent row opens the editor on that row (any other one closes
// unsaved), filled with the stored nickname and focused.
void zvnHome::openNickEditor(const std::string& target, gx::Context& ctx) {
  nickEditing = target;
  nickEd.editor.setText(nickFor_(target));
  nickEd.focus(ctx);
}

// Step of the frame while the editor is open: "Save" or Enter stores the nickname (an empty one
// removes it) and closes; otherwise "Cancel" closes without saving.
void zvnHome::handleNickEditor(gx::Context& ctx) {
  const bool submitted = nickEditorSubmitted(nickEd);
  const bool save = nickSaveBtn.clicked(ctx);
  if (submitted || save) {
    setNick_(nickEd.editor.text(), {nickEditing});
    nickEditing.clear();
    return;
  }
  if (nickCancelBtn.clicked(ctx)) nickEditing.clear();
}

}  // namespace viewerapp
