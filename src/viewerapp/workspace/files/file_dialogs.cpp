/*
 * Builds each modal dialog of a session tab anew on every call, from a pending record in `ui` or,
 * for the resume offer, from the list passed in. A dialog function fills a local list of rows from
 * top to bottom, ends it with the button row, then lays it all out inside the modal frame. The
 * rows are closures that run only in that last step, so whatever they refer to must live until
 * then: in the row list, in `ui` or as a literal. The records are read, not changed.
 */
#include "viewerapp/workspace/files/file_dialogs.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <utility>

#include "base/format.h"
#include "gx/layout.h"
#include "uitext/uitext.h"
#include "viewerapp/files/batch_names.h"
#include "viewerapp/files/peer_listing.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/input.h"
#include "viewerapp/window/dialog_frame.h"
#include "viewerapp/window/ui.h"

namespace viewerapp {

namespace {

// A format looked up whole, then filled; the arguments (counts, names) are never formats.
template <class... Args>
std::string composed(std::string_view format, const Args&... args) {
  // The lookup gets the constant format, not the filled text, so one entry serves every count and
  // name.
  return base::format(uitext::T(format), args...);
}

// The rows of a dialog body, kept alive while the body is laid out (a gx::Widget only borrows).
class bodyRows {
 public:
  explicit bodyRows(ui& view) : view_(view) {}
  void add(std::function<gx::Dims(gx::Context&)> widget) { widgets_.push_back(std::move(widget)); }
  void gap(float heightDp) { add(spacer(heightDp)); }
  void heading(std::string text) {
    // The text is stored before the row is added because the closure refers to the stored string;
    // the parameter is gone by the time the row is drawn. The closure also holds `this`, so a
    // bodyRows must not be copied or moved once it has a heading.
    texts_.push_back(std::move(text));
    add([this, &text = texts_.back()](gx::Context& c) { return hdr(c, view_.th, text); });
  }
  void label(std::string text, Role color, float sizeSp) {
    texts_.push_back(std::move(text));
    add(lbl(view_.th, texts_.back(), paletteColor(color), sizeSp));
  }
  gx::Dims draw(gx::Context& ctx) {
    std::vector<gx::FlexChild> children;
    // Taken by reference, so that the child borrows the stored function and not a loop copy that
    // dies at once.
    for (auto& w : widgets_) children.push_back(gx::Rigid(w));
    return modal(view_, ctx, [&](gx::Context& c) { return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, children); });
  }

 private:
  ui& view_;
  // A deque keeps references to its elements valid when more are appended; a vector could move the
  // strings that earlier rows refer to.
  std::deque<std::string> texts_;
  std::deque<std::function<gx::Dims(gx::Context&)>> widgets_;
};

gx::Dims neutral(gx::Context& ctx, ui& view, std::string_view label, gx::Clickable& click) {
  return modalBtn(ctx, label, view.th, click, paletteColor(Role::ControlFill), paletteColor(Role::Text));
}
gx::Dims accent(gx::Context& ctx, ui& view, std::string_view label, gx::Clickable& click) {
  return modalBtn(ctx, label, view.th, click, paletteColor(Role::Accent), gx::kWhite);
}
gx::Dims danger(gx::Context& ctx, ui& view, std::string_view label, gx::Clickable& click) {
  return modalBtn(ctx, label, view.th, click, paletteColor(Role::Error), gx::kWhite);
}

// The button row: `left` at the left edge, then the neutral buttons, the accent one and the
// danger one towards the right edge, 8 dp apart (dialogButtons breaks the row where it must).
void buttons(bodyRows& rows, ui& view, std::pair<std::string_view, gx::Clickable*> left,
             std::vector<std::pair<std::string_view, gx::Clickable*>> neutralFirst, gx::Clickable* accentBtn,
             std::string_view accentLabel, gx::Clickable* dangerBtn, std::string_view dangerLabel) {
  // The closure runs after buttons() has returned, so it copies the list, the pointers and the
  // label views. The views don't own their characters, so the labels must outlive the draw, as
  // literals do.
  rows.add([&view, left, neutralFirst, accentBtn, accentLabel, dangerBtn, dangerLabel](gx::Context& c) {
    auto leftButton = [&](gx::Context& b) { return neutral(b, view, left.first, *left.second); };
    std::deque<std::function<gx::Dims(gx::Context&)>> parts;  // the widgets below borrow them
    for (const auto& item : neutralFirst) {
      parts.push_back([&view, item](gx::Context& x) { return neutral(x, view, item.first, *item.second); });
    }
    // A null pointer leaves the button out, and its label is then never read.
    if (accentBtn != nullptr) parts.push_back([&](gx::Context& x) { return accent(x, view, accentLabel, *accentBtn); });
    if (dangerBtn != nullptr) parts.push_back([&](gx::Context& x) { return danger(x, view, dangerLabel, *dangerBtn); });
    std::vector<gx::Widget> right;
    for (auto& part : parts) right.emplace_back(part);
    const gx::Widget lefts[] = {leftButton};
    return dialogButtons(c, lefts, right);
  });
}

}  // namespace

std::string namesSummary(const std::vector<wire::DirEntry>& entries) {
  std::string out;
  // With 8 entries, 6 names are listed and the tail says "+2 more"; with exactly 6 there is no
  // tail.
  const size_t shown = std::min(entries.size(), kDialogNamesShown);
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) out += ", ";
    out += shownName(entries[i].Name);
    if (entries[i].IsDir) out += "/";
  }
  // This test also guards the unsigned subtraction below, which would wrap for a shorter list.
  if (entries.size() > kDialogNamesShown) {
    out += base::format("  … (+%d more)", entries.size() - kDialogNamesShown);
  }
  return out;
}

std::string resumeListText(const std::vector<persistedXfer>& rows) {
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out += "   ";
    // The separator is already written, so the tail stands apart like a name. With 9 rows, the
    // loop stops at index 6 with "+3 more"; with 6 rows it never gets here.
    if (i == kDialogNamesShown) {
      out += base::format("… (+%d more)", rows.size() - kDialogNamesShown);
      break;
    }
    // 1 marks a download; every other value is shown as an upload.
    out += rows[i].Dir == 1 ? "↓ " : "↑ ";
    out += shownName(rows[i].Name);
  }
  return out;
}

gx::Dims overwriteModal(ui& view, gx::Context& ctx) {
  // The record must be set before the call, as it is dereferenced unchecked; the name, delete and
  // move dialogs need the same of theirs.
  const pendOverwrite& over = *view.pendOver;
  bodyRows rows(view);
  rows.heading(composed("%d file(s) already exist %s", over.conflicts.size(), over.isUpload ? "on the remote" : "locally"));
  rows.gap(6);
  for (std::string& line : conflictLines(over.conflicts)) {
    rows.label(std::move(line), Role::MutedText, 12);
    rows.gap(2);
  }
  rows.gap(14);
  buttons(rows, view, {"Cancel", &view.overCancelBtn}, {{"Skip existing", &view.overSkipBtn}}, &view.overRenBtn,
          "Keep both", &view.overOverBtn, "Overwrite");
  return rows.draw(ctx);
}

gx::Dims resumeModal(ui& view, const std::vector<persistedXfer>& offer, gx::Context& ctx) {
  bodyRows rows(view);
  rows.heading(composed("Resume %d interrupted transfer(s)?", offer.size()));
  rows.gap(6);
  const std::string lead = joinedSentence({"From a previous session with this host. Each continues from where it",
                                           "stopped (verified — a changed file restarts, a finished one just re-checks)."});
  rows.label(lead, Role::MutedText, 13);
  rows.gap(8);
  rows.label(resumeListText(offer), Role::Text, 12);
  rows.gap(16);
  buttons(rows, view, {"Discard", &view.resumeDiscardBtn}, {}, &view.resumeBtn, "Resume", nullptr, {});
  return rows.draw(ctx);
}

gx::Dims textInputModal(ui& view, gx::Context& ctx) {
  bodyRows rows(view);
  // Kind 1 is a rename; any other kind gets the new folder heading.
  rows.heading(view.pendText->kind == 1 ? "Rename" : "New folder");
  rows.gap(8);
  // The editor belongs to `ui`, so the typed text outlasts these rows, which are rebuilt on each
  // call.
  rows.add([&view](gx::Context& c) { return view.textEd.layout(view.th, "name", {}, {}, inputStyleShell(), c); });
  rows.gap(14);
  buttons(rows, view, {"Cancel", &view.textCancelBtn}, {}, &view.textOkBtn, "OK", nullptr, {});
  return rows.draw(ctx);
}

gx::Dims deleteModal(ui& view, gx::Context& ctx) {
  const pendDelete& del = *view.pendDel;
  // Looks at all the items, not just the names listed, so a folder in seventh place still brings
  // up the warning.
  const bool folders = std::any_of(del.items.begin(), del.items.end(), [](const wire::DirEntry& e) { return e.IsDir; });
  bodyRows rows(view);
  rows.heading(composed("Delete %d item(s) on %s?", del.items.size(), del.remote ? "the remote" : "this computer"));
  rows.gap(6);
  rows.label(namesSummary(del.items), Role::Text, 13);
  if (folders) {
    rows.gap(4);
    rows.label("Folders delete ALL their contents.", Role::Error, 12.5f);
  }
  rows.gap(16);
  // With no accent button, the delete button stands alone on the right, in the error colour.
  buttons(rows, view, {"Cancel", &view.delCancelBtn}, {}, nullptr, {}, &view.delConfirmBtn, "Delete");
  return rows.draw(ctx);
}

gx::Dims moveModal(ui& view, gx::Context& ctx) {
  const viewerapp::pendMove& move = *view.pendMove;
  bodyRows rows(view);
  // The count comes from the record's own `n`; no names are listed here.
  rows.heading(composed("Move %d item(s) to %s?", move.n, move.destRemote ? "the remote machine" : "this computer"));
  rows.gap(6);
  rows.label("Each original is deleted only after its copy verifies on the other side.", Role::Text, 13);
  rows.gap(4);
  rows.label("If anything fails, moving stops — what moved stays moved, the rest stays put.", Role::MutedText, 12.5f);
  rows.gap(16);
  buttons(rows, view, {"Cancel", &view.mvNoBtn}, {}, &view.mvGoBtn, "Move", nullptr, {});
  return rows.draw(ctx);
}

}  // namespace viewerapp
