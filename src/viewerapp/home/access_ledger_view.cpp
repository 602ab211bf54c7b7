// The access ledger block of the Keys page: the first 40 rows of the host's ledger as cards and
// "Copy", which puts the whole ledger on the clipboard as plain text (never into any log).
#include <string>
#include <vector>

#include "grantui/style.h"
#include "gx/layout.h"
#include "viewerapp/home/access_ledger.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/home/home_theme.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/home_kit.h"

namespace viewerapp {

// Lays out the ledger block afresh on each call from the rows in fs.access, after acting on a
// click of the copy button. The texts of the visible cards are made first, then one widget per
// card that points at its text, and last a column that borrows those widgets. This order matters,
// since the texts and the widgets must stay in place until the column's layout at the end has run.
gx::Dims zvnHome::accessBlock(gx::Context& ctx) {
  if (accessCopyBtn.clicked(ctx)) {
    ctx.writeClipboard(accessExport(fs.access, fs.host.Name, clock().wallNow()), "application/text");
  }
  const HomeColors& h = homeColors;
  const grantui::Style style = zvnGrantStyle();
  const std::string title = std::string(uitext::T("ACCESS LEDGER \u00b7 ")) + std::to_string(fs.access.size());
  const zvnLabel titleLabel(th, title, toGx(h.accent), gx::Weight::Bold, 9);
  const grantui::SmallWidget copy = style.Small(th, {.Text = "Copy", .Btn = &accessCopyBtn});
  auto header = [&](gx::Context& c) {
    gx::Context full = c;
    // The minimum width is raised to the maximum so that the header fills the row and the button
    // sits at its right edge. The change is made on a copy, which leaves the caller's constraints
    // alone.
    full.cs.min.x = full.cs.max.x;
    return gx::Flex{.axis = gx::Axis::Horizontal, .spacing = gx::Spacing::Between, .alignment = gx::Alignment::Middle}
        .layout(full, {gx::Rigid(titleLabel), gx::Flexed(1, spacerW(0)), gx::Rigid(copy)});
  };
  const zvnLabel about(th,
                       "Who was let onto this computer, when, for what and until when. Kept on this computer, "
                       "for a year, for you \u2014 nothing here leaves it.",
                       toGx(h.muted), gx::Weight::Normal, 10);
  const zvnLabel unknown(th, "The ledger could not be read.", toGx(h.muted), gx::Weight::Medium, 10);
  const zvnLabel empty(th, "Nothing yet \u2014 the first accepted connection writes the first row.", toGx(h.muted),
                       gx::Weight::Medium, 10);

  // One reading of the clock serves all cards, so they agree on what has expired.
  const base::WallTime now = clock().wallNow();
  // As cards never exceeds the row count, the unsigned subtraction for the "more" line cannot
  // wrap: 45 rows give 40 cards and "5 more", 3 rows give 3 cards and 0.
  const size_t cards = std::min(fs.access.size(), kLedgerCards);
  struct Card {
    std::string head, sub;
    bool revoke;
  };
  std::vector<Card> texts;
  texts.reserve(cards);
  for (size_t i = 0; i < cards; ++i) {
    texts.push_back({accessHead(fs.access[i]), accessSub(fs.access[i], now), fs.access[i].Kind == "revoke"});
  }
  std::vector<std::function<gx::Dims(gx::Context&)>> cardWidgets;
  cardWidgets.reserve(cards);
  for (const Card& card : texts) {
    // The pointer stays valid because texts is complete before this loop; adding to it afterwards
    // could move the cards.
    cardWidgets.emplace_back([&, card = &card](gx::Context& c) {
      const zvnLabel head(th, card->head, card->revoke ? paletteColor(Role::Error) : toGx(h.text), gx::Weight::Bold,
                          11);
      const zvnLabel sub(th, card->sub, toGx(h.muted), gx::Weight::Medium, 9);
      auto lines = [&](gx::Context& lc) {
        gx::Context full = lc;
        full.cs.min.x = full.cs.max.x;
        return gx::Flex{.axis = gx::Axis::Vertical}.layout(full, {gx::Rigid(head), gx::Rigid(sub)});
      };
      auto panel = [&](gx::Context& pc) {
        return zvnHomePanel(pc, toGx(h.background), toGx(h.line), 14, 9, lines);
      };
      return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, {gx::Rigid(panel), gx::Rigid(spacer(6))});
    });
  }
  const std::string more = std::string(uitext::T("\u2026 and ")) + std::to_string(fs.access.size() - cards) +
                           std::string(uitext::T(" more \u2014 Copy has them all."));
  const zvnLabel moreLine(th, more, toGx(h.muted), gx::Weight::Medium, 10);

  // These spacers have names because column outlives the statement that fills it. The unnamed
  // spacer in the card widget is enough there, since its layout runs within the same statement.
  const spacer gap16(16), gap4(4), gap8(8);
  std::vector<gx::FlexChild> column{gx::Rigid(gap16), gx::Rigid(header), gx::Rigid(gap4), gx::Rigid(about),
                                    gx::Rigid(gap8)};
  // A ledger that could not be read gets its own line, so that it is not mistaken for one without
  // entries.
  if (!fs.accessKnown) {
    column.push_back(gx::Rigid(unknown));
  } else if (fs.access.empty()) {
    column.push_back(gx::Rigid(empty));
  }
  // The loop takes a reference so that the column borrows the vector's own widget, not a copy that
  // ends with each turn.
  for (auto& widget : cardWidgets) column.push_back(gx::Rigid(widget));
  if (fs.access.size() > cards) column.push_back(gx::Rigid(moreLine));
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(ctx, column);
}

}  // namespace viewerapp
