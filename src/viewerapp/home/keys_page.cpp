// The Keys page (embedded host only): this computer's ID, the one list of standing access keys —
// typed numbers and devices that were let in — with the composer between its header and its
// rows, the open row's editor, the access ledger, and the outcome of the last change.
//
// Rows are rebuilt from the snapshot every frame. State that follows a row (which one is open,
// which has the day stepper or the date picker) is keyed by the key's ID, never by its position;
// clickables belong to positions and live in pools that grow and never shrink.
#include "viewerapp/home/keys_page.h"

#include <algorithm>
#include <set>

#include "base/format.h"
#include "base/text.h"
#include "grantui/style.h"
#include "gx/layout.h"
#include "uikit/date_picker.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/home/home_theme.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/home_kit.h"

namespace viewerapp {

// [SECTION] The list model

std::string nameOr(std::string_view name, std::string_view fallback) {
  // The trimmed view still points into the caller's text, so the result is built as a string of
  // its own. A name of "  Anna " gives "Anna"; one of only spaces gives the fallback.
  const std::string_view trimmed = base::trimSpace(name);
  return std::string(trimmed.empty() ? fallback : trimmed);
}

namespace {

// One template serves both record types because they share these field names. The name comes in
// ready-made since the fallback differs per type, and device must agree with endpoint: the removal
// code picks its call by the one and its path by the other.
template <class Key>
keyRow rowOf(const Key& key, std::string name, bool device, const char* endpoint) {
  keyRow row;
  row.id = key.ID;
  row.name = std::move(name);
  row.summary = key.Summary;
  row.sentence = key.Sentence;
  row.expiry = key.Expiry;
  row.lastUsed = key.LastUsed;
  row.caps = key.Caps;
  row.wide = key.Wide;
  row.device = device;
  row.endpoint = endpoint;
  return row;
}

}  // namespace

// The position in this merged list is also the index into the button pools. With 2 pins and 3
// grants, the first device is row 2.
std::vector<keyRow> keyRows(const std::vector<zvnPin>& pins, const std::vector<zvnGrant>& grants) {
  std::vector<keyRow> rows;
  rows.reserve(pins.size() + grants.size());
  // Unnamed numbers all carry the same fallback name, so a row can only be told apart by its id;
  // an unnamed device shows its ID instead.
  for (const zvnPin& pin : pins) rows.push_back(rowOf(pin, nameOr(pin.Name, "Unattended PIN"), false, "/api/pins"));
  for (const zvnGrant& grant : grants) {
    rows.push_back(rowOf(grant, nameOr(grant.Name, grant.ID), true, "/api/permissions"));
  }
  return rows;
}

std::string keysTitle(bool known, size_t rows) {
  // Without both lists the count could be too low, and a zero would read as nobody having access,
  // so no number is shown.
  if (!known) return "KEYS";
  return "KEYS \u00b7 " + std::to_string(rows);
}

std::string keyDetailLine(const keyRow& row) {
  std::string text = row.summary;
  for (const std::string* part : {&row.expiry, &row.lastUsed}) {
    if (part->empty()) continue;
    // The separator goes in only once there is text before it, so an empty summary leaves no
    // leading dot. Summary "View", no expiry and last use "today" give "View · today".
    if (!text.empty()) text += " \u00b7 ";
    text += *part;
  }
  return text;
}

// The expiry is compared as display text, so this literal must match the host's wording exactly; a
// reworded one would turn the line to the accent colour.
bool keyDetailAccent(const keyRow& row) { return !row.expiry.empty() && row.expiry != "never expires"; }

// [SECTION] The page

gx::Dims zvnHome::keysPageBody(gx::Context& ctx) {
  const HomeColors& h = homeColors;
  // Returning here skips permissionsBlock as well, so while offline no key click is handled and
  // openRow stays as it was.
  if (!fs.online) {
    const zvnLabel offline(th, "Start sharing to see and manage who can reach this computer.", toGx(h.muted),
                           gx::Weight::Normal, 11);
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(ctx, {gx::Rigid(spacer(4)), gx::Rigid(offline)});
  }
  const zvnLabel idLead(th, "This computer  ", toGx(h.muted), gx::Weight::Medium, 10);
  const zvnLabel idText(th, fs.host.ID, toGx(h.text), gx::Weight::Bold, 15);
  auto idRow = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        c, {gx::Rigid(idLead), gx::Rigid(idText)});
  };
  const zvnLabel receiptText(th, fs.host.Receipt, toGx(h.text), gx::Weight::Medium, 12);
  auto receipt = [&](gx::Context& c) {
    return zvnHomePanel(c, paletteColor(Role::Success).withAlpha(24), gx::kTransparent, 8, 10, receiptText);
  };
  // Laying out this widget does more than draw: permissionsBlock polls the buttons, changes
  // openRow and sends removals.
  auto list = [&](gx::Context& c) { return permissionsBlock(c); };
  auto ledger = [&](gx::Context& c) { return accessBlock(c); };
  // An error wins over a note when both are set; when both are empty, the line and its gap are
  // left out below.
  const bool failed = !fs.actionErr.empty();
  const std::string& outcome = failed ? fs.actionErr : fs.actionNote;
  const zvnLabel outcomeLine(th, outcome, failed ? paletteColor(Role::Error) : paletteColor(Role::Success),
                             gx::Weight::SemiBold, 10);
  auto panelColumn = [&](gx::Context& c) {
    std::vector<gx::FlexChild> column;
    const spacer gap12(12), gap10(10);
    if (!fs.host.Receipt.empty()) {
      column.push_back(gx::Rigid(receipt));
      column.push_back(gx::Rigid(gap12));
    }
    column.push_back(gx::Rigid(list));
    column.push_back(gx::Rigid(ledger));
    if (!outcome.empty()) {
      column.push_back(gx::Rigid(gap10));
      column.push_back(gx::Rigid(outcomeLine));
    }
    // The minimum width is raised to the maximum on a copy, which stretches this column without
    // changing the constraints the caller holds.
    gx::Context full = c;
    full.cs.min.x = full.cs.max.x;
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(full, column);
  };
  auto panel = [&](gx::Context& c) { return zvnHomePanel(c, toGx(h.card), toGx(h.line), 14, 18, panelColumn); };
  const spacer gap4(4), gap14(14);
  std::vector<gx::FlexChild> page{gx::Rigid(gap4)};
  if (!fs.host.ID.empty()) {
    page.push_back(gx::Rigid(idRow));
    page.push_back(gx::Rigid(gap14));
  }
  page.push_back(gx::Rigid(panel));
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(ctx, page);
}

// [SECTION] The key list

gx::Dims zvnHome::permissionsBlock(gx::Context& ctx) {
  // The composer's input is handled before openRow is read below, so the rest of this frame works
  // with its current value.
  handleComposer(ctx);
  const std::vector<keyRow> rows = keyRows(fs.pins, fs.grants);
  // An empty Lives means the words have not arrived. The flag is set before the fetch, so the
  // frames drawn while waiting do not ask again.
  if (!wordsAsked && fs.comp.Lives.empty()) {
    wordsAsked = true;
    state->fetchGrantWords();
  }

  // Clicks for all rows are handled before any row is drawn, so opening or closing one shows in
  // this same frame.
  for (size_t j = 0; j < rows.size(); ++j) {
    const keyRow& row = rows[j];
    const bool edit = pooled(rowEditBtns, j).clicked(ctx);
    // Both buttons are polled into variables first; joining the calls with || would skip the
    // second whenever the first had been clicked.
    const bool footDone = pooled(rowFootDone, j).clicked(ctx);
    // Either button closes the open row, while Edit on another row moves openRow there. With "a"
    // open, Edit on "b" leaves only "b" open; the same assignment replaces kComposerRow, which
    // closes the composer. Clearing the other two makes every opening start without a date picker
    // or day stepper.
    if (openRow == row.id && (edit || footDone)) {
      openRow.clear();
      rowDateFor.clear();
      rowDaysFor.clear();
    } else if (edit) {
      openRow = row.id;
      rowDateFor.clear();
      rowDaysFor.clear();
    }
    const bool remove = pooled(rowRemoveBtns, j).clicked(ctx);
    const bool footRemove = pooled(rowFootRemove, j).clicked(ctx);
    if (remove || footRemove) {
      base::Json body = {{"id", row.id}};
      // Both kinds send the same body, but a device is removed with post and a number with del.
      // The row itself stays listed until a later snapshot lacks it.
      if (row.device) {
        state->post(row.endpoint, std::move(body), "Key removed.");
      } else {
        state->del(row.endpoint, std::move(body), "Key removed.");
      }
    }
    // Called for closed rows too, and after the toggle above, so the editor sees this frame's
    // openRow.
    handleRowEditor(row, j, ctx);
  }

  const HomeColors& h = homeColors;
  const grantui::Style style = zvnGrantStyle();
  const bool known = fs.grantsKnown && fs.pinsKnown;
  const std::string title = keysTitle(known, rows.size());
  const zvnLabel titleLabel(th, title, toGx(h.accent), gx::Weight::Bold, 9);
  const zvnLabel hint(th, "Edit a key to see or change what it opens.", toGx(h.muted), gx::Weight::Normal, 10);
  auto titles = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, {gx::Rigid(titleLabel), gx::Rigid(spacer(4)), gx::Rigid(hint)});
  };
  const grantui::SmallWidget newKey = style.Small(th, {.Text = "+ New key", .Kind = grantui::Primary, .Btn = &newKeyBtn});
  auto header = [&](gx::Context& c) {
    gx::Context full = c;
    full.cs.min.x = full.cs.max.x;
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        full, {gx::Flexed(1, titles), gx::Rigid(spacerW(10)), gx::Rigid(newKey)});
  };
  auto composerPanel = [&](gx::Context& c) { return composer(c); };
  const zvnLabel warning(th,
                         "Could not read what has been granted. This is not the same as nothing being granted "
                         "\u2014 somebody may still hold standing access to this machine.",
                         paletteColor(Role::Error), gx::Weight::Medium, 10);
  const zvnLabel none(th, "Nothing has been given standing access. Every session will be asked for.",
                      toGx(h.muted), gx::Weight::Normal, 10);
  const zvnLabel makeOne(th,
                         "Make a key above when somebody needs to reach this computer without you being asked "
                         "every time.",
                         toGx(h.muted), gx::Weight::Normal, 10);

  std::vector<std::function<gx::Dims(gx::Context&)>> rowWidgets;
  rowWidgets.reserve(rows.size());
  for (size_t j = 0; j < rows.size(); ++j) {
    // The index is captured by value because it changes with the loop; rows is captured by
    // reference and lives until the layout at the end of this function.
    rowWidgets.emplace_back([this, &rows, j](gx::Context& c) { return keyRowCard(rows[j], j, c); });
  }
  const spacer gap10(10), gap8(8), gap4(4);
  std::vector<gx::FlexChild> column{gx::Rigid(header), gx::Rigid(gap10), gx::Rigid(composerPanel)};
  // An unread list must not pass for an empty one, so this case comes first. If only the numbers
  // were read, the warning appears and those rows still follow it.
  if (!known) {
    column.push_back(gx::Rigid(warning));
    column.push_back(gx::Rigid(gap8));
  } else if (rows.empty()) {
    column.push_back(gx::Rigid(none));
    // The advice to make a key is dropped once the composer is already open.
    if (openRow != kComposerRow) {
      column.push_back(gx::Rigid(gap4));
      column.push_back(gx::Rigid(makeOne));
    }
  }
  for (auto& widget : rowWidgets) column.push_back(gx::Rigid(widget));
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(ctx, column);
}

gx::Dims zvnHome::keyRowCard(const keyRow& row, size_t j, gx::Context& ctx) {
  const HomeColors& h = homeColors;
  const grantui::Style style = zvnGrantStyle();
  const bool open = openRow == row.id;
  const gx::Color error = paletteColor(Role::Error);
  // A wide key stands out twice, in the colour of its name and in the border of its panel.
  const zvnLabel name(th, row.name, row.wide ? error : toGx(h.text), gx::Weight::Bold, 14);
  const zvnLabel tag(th, row.device ? "DEVICE" : "NUMBER", toGx(h.muted), gx::Weight::Bold, 9);
  const std::string detailText = keyDetailLine(row);
  const zvnLabel detail(th, detailText, keyDetailAccent(row) ? toGx(h.accent) : toGx(h.muted), gx::Weight::Medium,
                        10);
  auto nameLine = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Baseline}.layout(
        c, {gx::Rigid(name), gx::Rigid(spacerW(7)), gx::Rigid(tag)});
  };
  auto texts = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, {gx::Rigid(nameLine), gx::Rigid(detail)});
  };
  // One button serves as both Edit and Done; its label follows the same openRow test that decides
  // in permissionsBlock what a click does.
  const grantui::SmallWidget editBtn = style.Small(th, {.Text = open ? "Done" : "Edit", .Btn = &pooled(rowEditBtns, j)});
  const grantui::SmallWidget removeBtn =
      style.Small(th, {.Text = "Remove", .Kind = grantui::Danger, .Btn = &pooled(rowRemoveBtns, j)});
  auto head = [&](gx::Context& c) {
    gx::Context full = c;
    full.cs.min.x = full.cs.max.x;
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        full, {gx::Flexed(1, texts), gx::Rigid(spacerW(8)), gx::Rigid(editBtn), gx::Rigid(spacerW(6)),
               gx::Rigid(removeBtn)});
  };
  auto editor = [&](gx::Context& c) { return rowEditor(row, j, c); };
  auto body = [&](gx::Context& c) {
    // The editor is laid out for the open row only; a closed card is just its head.
    if (!open) return head(c);
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, {gx::Rigid(head), gx::Rigid(editor)});
  };
  auto panel = [&](gx::Context& c) {
    return zvnHomePanel(c, toGx(h.card), row.wide ? error : toGx(h.line), 14, 12, body);
  };
  // Each card brings its own gap below, so the list adds no spacers between rows.
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(ctx, {gx::Rigid(panel), gx::Rigid(spacer(8))});
}

}  // namespace viewerapp
