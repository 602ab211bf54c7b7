// The level cards and the fine-tune section with its capability switches and folder row.
#include <algorithm>
#include <string>
#include <vector>

#include "grantui/style.h"
#include "gx/layout.h"
#include "uiicon/uiicon.h"
#include "uikit/card.h"
#include "uikit/responsive.h"
#include "uitext/uitext.h"

namespace grantui {

namespace {

constexpr float kLevelGapDp = 8;
constexpr float kLevelIconDp = 18;
constexpr float kSwitchCellMinDp = 150;
constexpr float kSwitchCellGapDp = 8;
constexpr float kSwitchLineGapDp = 8;

// The bounds check lets a caller pass fewer targets than items, or none; the items left over get
// null, which maybeClickable draws without a click area.
gx::Clickable* targetAt(Targets clicks, size_t i) { return i < clicks.size() ? clicks[i] : nullptr; }

gx::Dims gapDp(gx::Context& c, float w, float h) { return gx::spacer(c, w, h); }

// Fixed gaps, kept as named callables so that stored rows never borrow a temporary.
struct Gap {
  float w, h;
  gx::Dims operator()(gx::Context& c) const { return gapDp(c, w, h); }
};

// Lays content out inside the target (the whole of it the click area), or bare without one.
template <class Content>
gx::Dims maybeClickable(gx::Context& ctx, gx::Clickable* click, Content&& content) {
  if (click == nullptr) return content(ctx);
  return click->layout(ctx, content);
}

}  // namespace

// The search stops at the first "files" entry even when it is off, so a later duplicate that is on
// does not count.
bool filesOn(std::span<const Cap> caps) {
  for (const Cap& cap : caps) {
    if (cap.Key == "files") return cap.On;
  }
  return false;
}

// At one pixel per dp, a width of 500 gives 166 - 8 = 158, so three cells fit in a line. A width
// of 450 gives 150 - 8 = 142, which is below 150, so each cell takes all 450 and the switches
// stack.
int switchCellWidth(const gx::Context& ctx, int width) {
  const int cell = width / 3 - ctx.dp(kSwitchCellGapDp);
  return cell < ctx.dp(kSwitchCellMinDp) ? width : cell;
}

// Builds one callable per level and shares the width equally among them in a horizontal row. A
// selected index that matches no level, such as -1, simply leaves every card unselected.
gx::Dims Style::Levels(gx::Context& ctx, const gx::TextTheme& theme, std::span<const Level> levels, int selected,
                       Targets clicks, std::span<const bool> disabled) const {
  auto card = [&](gx::Context& c, size_t i) {
    const bool isSelected = int(i) == selected;
    // The disabled list may be shorter than the levels; those past its end count as enabled.
    const bool isDisabled = i < disabled.size() && disabled[i];
    const gx::Color fill = isSelected ? blend(Accent, Panel, 0.14f) : Soft;
    const gx::Color border = isSelected ? Accent : Line;
    gx::Color fg = isSelected ? Accent : Ink;
    gx::Color detail = Muted;
    // Applied after the selection colours and to the text and icon only, so a card that is both
    // selected and disabled keeps its accent fill and border. The detail line goes halfway to the
    // panel: a Muted channel of 100 over a Panel channel of 200 gives 150.
    if (isDisabled) {
      fg = Muted;
      detail = blend(Muted, Panel, 0.5f);
    }
    const uiicon::Kind icon = uiicon::accessLevelKind(int(i));
    auto iconBox = [&](gx::Context& ic) {
      uiicon::Draw(ic, icon, fg, kLevelIconDp);
      const int side = ic.dp(kLevelIconDp);
      return gx::Dims{side, side, 0};
    };
    const LabelWidget name = label(theme, levels[i].Name, fg, gx::Weight::Bold, 12);
    const LabelWidget sub = label(theme, levels[i].Detail, detail, gx::Weight::Normal, 10);
    auto column = [&](gx::Context& cc) {
      return gx::Flex{.axis = gx::Axis::Vertical, .alignment = gx::Alignment::Start}.layout(
          cc, {gx::Rigid(iconBox), gx::Rigid([](gx::Context& g) { return gapDp(g, 0, 5); }), gx::Rigid(name),
               gx::Rigid([](gx::Context& g) { return gapDp(g, 0, 3); }), gx::Rigid(sub)});
    };
    auto drawn = [&](gx::Context& cc) {
      // The minimum width is raised on a copy, so the card fills its share of the row instead of
      // shrinking to its text, and the caller's constraints stay as they were.
      gx::Context full = cc;
      full.cs.min.x = full.cs.max.x;
      return uikit::Card{.Bg = fill, .Border = border, .Radius = 8, .Inset = 10, .BorderWidth = 1.5f}.Layout(full,
                                                                                                           column);
    };
    return maybeClickable(c, isDisabled ? nullptr : targetAt(clicks, i), drawn);
  };
  std::vector<std::function<gx::Dims(gx::Context&)>> cells;
  cells.reserve(levels.size());
  // The index is copied because each callable needs its own, while card is held by reference, so
  // these callables must not outlive this call.
  for (size_t i = 0; i < levels.size(); ++i) cells.emplace_back([&card, i](gx::Context& c) { return card(c, i); });
  auto gap = [](gx::Context& c) { return gapDp(c, kLevelGapDp, 0); };
  std::vector<gx::FlexChild> row;
  row.reserve(2 * cells.size());
  // The cells are complete before the first row child is made from them, so growth of that vector
  // can no longer move a callable that a child may refer to.
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) row.push_back(gx::Rigid(gap));
    row.push_back(gx::Flexed(1, cells[i]));
  }
  return gx::Flex{.axis = gx::Axis::Horizontal}.layout(ctx, row);
}

// The lambdas below only describe the parts; the Flex at the end lays them out from top to bottom
// as rule, gap and inner column. They capture locals by reference, so the labels and strings they
// use must stay alive until that last statement is done.
gx::Dims Style::FineTune(gx::Context& ctx, const gx::TextTheme& theme, bool open, gx::Clickable* header,
                         std::span<const Cap> caps, Targets clicks, const Folder& folder, std::string_view note,
                         std::string_view summary) const {
  const LabelWidget title = label(theme, "FINE-TUNE", Muted, gx::Weight::Bold, 10);
  const LabelWidget dotSep = label(theme, " \u00b7 ", Muted, gx::Weight::Bold, 10);
  const LabelWidget summaryLabel = label(theme, summary, Accent, gx::Weight::Bold, 10);
  auto chevronBox = [&](gx::Context& c) { return chevron(Muted, open, c); };
  const Gap gap6{6, 0};
  auto headerRow = [&](gx::Context& c) {
    gx::Context full = c;
    full.cs.min.x = full.cs.max.x;
    std::vector<gx::FlexChild> row;
    // Without a header target the chevron goes as well, since there is nothing to flip. The open
    // flag still decides about the switches, so a caller can show them permanently under a plain
    // title.
    if (header != nullptr) {
      row.push_back(gx::Rigid(chevronBox));
      row.push_back(gx::Rigid(gap6));
    }
    row.push_back(gx::Rigid(title));
    if (!summary.empty()) {
      row.push_back(gx::Rigid(dotSep));
      row.push_back(gx::Rigid(summaryLabel));
    }
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(full, row);
  };
  auto headerWidget = [&](gx::Context& c) { return maybeClickable(c, header, headerRow); };
  auto body = [&](gx::Context& c) { return switches(c, theme, caps, clicks, folder); };
  const LabelWidget noteLabel = label(theme, note, Muted, gx::Weight::Normal, 11);
  auto gap8 = [](gx::Context& c) { return gapDp(c, 0, 8); };
  auto inner = [&](gx::Context& c) {
    std::vector<gx::FlexChild> column{gx::Rigid(headerWidget)};
    // Each gap is added together with the part it precedes, so a closed section or an empty note
    // leaves no blank space. The note does not depend on open.
    if (open) {
      column.push_back(gx::Rigid(gap8));
      column.push_back(gx::Rigid(body));
    }
    if (!note.empty()) {
      column.push_back(gx::Rigid(gap8));
      column.push_back(gx::Rigid(noteLabel));
    }
    return gx::Flex{.axis = gx::Axis::Vertical, .alignment = gx::Alignment::Start}.layout(c, column);
  };
  auto ruleLine = [&](gx::Context& c) { return rule(Line, c); };
  return gx::Flex{.axis = gx::Axis::Vertical, .alignment = gx::Alignment::Start}.layout(
      ctx, {gx::Rigid(ruleLine), gx::Rigid(gap8), gx::Rigid(inner)});
}

gx::Dims Style::switches(gx::Context& ctx, const gx::TextTheme& theme, std::span<const Cap> caps, Targets clicks,
                         const Folder& folder) const {
  const int width = ctx.cs.max.x;
  const int cellWidth = switchCellWidth(ctx, width);
  // Path decides which wording is used and Label supplies the name: a set Path with the Label
  // photos gives "only photos". The string lives out here because the labels in the cells only
  // borrow their text.
  const std::string folderSummary =
      folder.Path.empty() ? std::string("all files") : "only " + std::string(folder.Label);

  auto cell = [&](gx::Context& c, size_t i) {
    const Cap& cap = caps[i];
    // Equal minimum and maximum width force every cell to the same size, so the switches line up
    // in columns whatever the length of their names.
    gx::Context fixed = c.withConstraints({{cellWidth, 0}, {cellWidth, c.cs.max.y}});
    auto row = [&](gx::Context& rc) {
      auto track = [&](gx::Context& tc) { return toggle(tc, cap.On, cap.Locked); };
      const LabelWidget name = label(theme, cap.Label, Ink, gx::Weight::Medium, 11);
      const LabelWidget sep = label(theme, " \u00b7 ", Muted, gx::Weight::Medium, 11);
      const LabelWidget files = label(theme, folderSummary, Accent, gx::Weight::Bold, 11);
      auto heavyDot = [&](gx::Context& dc) { return dot(Warn, 6, dc); };
      const Gap gap7{7, 0}, gap6{6, 0};
      std::vector<gx::FlexChild> items{gx::Rigid(track), gx::Rigid(gap7), gx::Rigid(name)};
      // The folder summary belongs to access that is granted, so it disappears as soon as the
      // switch is off. The heavy mark below does not look at On and warns before the switch is
      // turned on too.
      if (cap.Key == "files" && cap.On) {
        items.push_back(gx::Rigid(sep));
        items.push_back(gx::Rigid(files));
      }
      if (cap.Heavy) {
        items.push_back(gx::Rigid(gap6));
        items.push_back(gx::Rigid(heavyDot));
      }
      return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(rc, items);
    };
    auto padded = [&](gx::Context& pc) {
      gx::Dims d = gx::Inset{.bottom = 5}.layout(pc, row);
      // The reported width is set to the cell's width whatever the row measured, because the
      // wrapping goes by this number and the columns would otherwise drift.
      d.w = cellWidth;
      return d;
    };
    // Targets are matched by the capability's index, so a locked switch still uses up its place in
    // the list; its target is just not laid out.
    return maybeClickable(fixed, cap.Locked ? nullptr : targetAt(clicks, i), padded);
  };
  std::vector<std::function<gx::Dims(gx::Context&)>> cells;
  cells.reserve(caps.size());
  for (size_t i = 0; i < caps.size(); ++i) cells.emplace_back([&cell, i](gx::Context& c) { return cell(c, i); });
  std::vector<gx::Widget> flow(cells.begin(), cells.end());
  auto wrap = [&](gx::Context& c) { return uikit::Wrap(c, c.dp(kSwitchLineGapDp), flow); };

  // The folder row needs both file access that is on and a caller that offers a choice; otherwise
  // the wrapped switches are the whole result, with no gap under them.
  const bool folderRow = filesOn(caps) && folder.Pick;
  if (!folderRow) return wrap(ctx);
  const LabelWidget filesLabel = label(theme, "Files:", Muted, gx::Weight::Medium, 11);
  // Both chips test the same Path in opposite ways, so exactly one of them is selected. Busy
  // changes only the caption of the second; its click target stays in place.
  const ChipWidget everywhere = Chip(theme, "Everywhere on this machine", folder.Path.empty(), folder.AllBtn);
  const ChipWidget choose = Chip(theme, folder.Busy ? "Choosing\u2026" : "Choose folder\u2026", !folder.Path.empty(),
                                 folder.PickBtn);
  auto chooser = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        c, {gx::Rigid(filesLabel), gx::Rigid([](gx::Context& g) { return gapDp(g, 6, 0); }), gx::Rigid(everywhere),
            gx::Rigid([](gx::Context& g) { return gapDp(g, 5, 0); }), gx::Rigid(choose)});
  };
  return gx::Flex{.axis = gx::Axis::Vertical, .alignment = gx::Alignment::Start}.layout(
      ctx, {gx::Rigid(wrap), gx::Rigid([](gx::Context& g) { return gapDp(g, 0, 5); }), gx::Rigid(chooser)});
}

}  // namespace grantui
