#include "viewerapp/workspace/files/file_row.h"

#include <array>
#include <vector>

#include "gx/layout.h"
#include "gx/text.h"
#include "uitext/uitext.h"
#include "viewerapp/files/pane_model.h"
#include "viewerapp/files/peer_listing.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/files/entry_icon.h"
#include "viewerapp/workspace/files/file_pane.h"
#include "viewerapp/workspace/files/pane_selection.h"
#include "viewerapp/workspace/files/pane_state.h"

namespace viewerapp {

namespace {

constexpr gx::Color kNoLine{0, 0, 0, 0};
constexpr gx::Color kFolderTint{231, 185, 0, 22};  // amber, also on a folder marked cut

constexpr std::array<std::string_view, kColumnTitleCount> kTitles{"NAME", "TYPE", "DATE MODIFIED", "SIZE"};
// How the name title names a hidden sort column, by title.
constexpr std::array<std::string_view, kColumnTitleCount> kShortTitles{"", "TYPE", "DATE", "SIZE"};

// The data column (0 type, 1 date, 2 size) a title stands for, -1 for the name title.
int columnOfTitle(int title) { return title - 1; }

std::string_view arrow(bool ascending) { return ascending ? " ▲" : " ▼"; }

// One line of translated text cut to the width it gets.
gx::Dims oneLine(const gx::TextTheme& theme, std::string_view text, gx::Color color, gx::Weight weight, float sizeSp,
                 gx::Context& ctx) {
  const gx::Label label{.font = theme.font(weight), .sizeSp = sizeSp, .color = color, .maxLines = 1};
  return label.layout(ctx, uitext::T(text));
}

// The widget in a cell exactly `widthPx` wide.
gx::Dims cell(int widthPx, gx::Context& ctx, const gx::Widget& widget) {
  gx::Context inner = ctx.withConstraints({{widthPx, 0}, {widthPx, ctx.cs.max.y}});
  const gx::Dims d = widget(inner);
  return {widthPx, d.h, d.baseline};
}

// A data cell: nothing for a hidden column, else its text in a cell of the column's width.
gx::Dims dataCell(const gx::TextTheme& theme, int widthPx, const std::string& text, gx::Context& ctx) {
  if (widthPx < 1) return {};
  return cell(widthPx, ctx, [&](gx::Context& c) {
    return oneLine(theme, text, paletteColor(Role::MutedText), gx::Weight::Medium, 10, c);
  });
}

gx::Dims iconCell(const wire::DirEntry& entry, int widthPx, gx::Context& ctx) {
  const gx::Color tint = entry.IsDir ? kFolderTint : paletteColor(Role::Accent).withAlpha(22);
  const entryKind kind = entry.IsDir ? entryKind::Folder : entryKind::File;
  return cell(widthPx, ctx, [&](gx::Context& c) {
    gx::Context natural = c.withConstraints(gx::Constraints::loose(c.cs.max));
    return zvnHomePanel(natural, tint, kNoLine, kFileRowRadiusDp, 6,
                        [&](gx::Context& ic) { return entryIcon(kind, ic); });
  });
}

gx::Dims nameCell(const gx::TextTheme& theme, const wire::DirEntry& entry, const std::string& secondLine, bool cut,
                  int widthPx, gx::Context& ctx) {
  const gx::Color nameColor = paletteColor(cut ? Role::MutedText : Role::Text);
  // The host's name as it came is kept for the transfers; a row shows it fit to show and cut.
  const std::string shown = shownName(entry.Name);
  auto name = [&](gx::Context& c) { return oneLine(theme, shown, nameColor, gx::Weight::SemiBold, 13, c); };
  auto second = [&](gx::Context& c) {
    return oneLine(theme, secondLine, paletteColor(Role::MutedText), gx::Weight::Medium, 10, c);
  };
  return cell(widthPx, ctx, [&](gx::Context& c) {
    if (secondLine.empty()) return name(c);
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, {gx::Rigid(name), gx::Rigid(second)});
  });
}

// One column title: its clickable around the title, exactly `widthPx` wide.
gx::Dims titleCell(const gx::TextTheme& theme, gx::Clickable& click, const std::string& text, bool active,
                   int widthPx, gx::Context& ctx) {
  const gx::Color color = paletteColor(active || click.hovered(ctx) ? Role::Text : Role::MutedText);
  return cell(widthPx, ctx, [&](gx::Context& c) {
    return click.layout(c, [&](gx::Context& cc) { return oneLine(theme, text, color, gx::Weight::Bold, 10, cc); });
  });
}

}  // namespace

gx::Color fileRowFill(bool selected, bool hovered) {
  if (selected) return paletteColor(Role::Accent).withAlpha(hovered ? kRowSelectedHoveredAlpha : kRowSelectedAlpha);
  if (hovered) return paletteColor(Role::Text).withAlpha(kRowHoveredAlpha);
  return gx::kTransparent;
}

std::string fileRowSecondLine(const wire::DirEntry& entry, const fileLayout& layout) {
  std::vector<std::string> parts;
  // Each part in the interface language: the joined line is no text the table knows.
  if (!layout.Shown(0)) parts.push_back(std::string(uitext::T(fileType(entry))));
  if (!layout.Shown(2)) parts.push_back(std::string(uitext::T(fileItemCount(entry))));
  if (!layout.Shown(1)) parts.push_back(zvnFileDate(entry.Mtime));
  std::string line;
  for (const std::string& part : parts) {
    if (!line.empty()) line += kSecondLineSeparator;
    line += part;
  }
  return line;
}

std::string fileColumnTitle(int title, paneSort sort, const fileLayout& layout) {
  if (title < 0 || title >= int(kTitles.size())) return {};
  const auto index = size_t(title);
  // Each title in the interface language before the marks join it.
  std::string text(uitext::T(kTitles[index]));
  if (sort.key == kTitleSortKeys[index]) return text.append(arrow(sort.asc));
  if (title != 0) return text;
  // The name title carries a sort whose own column is hidden, so the order stays visible.
  for (size_t other = 1; other < kTitles.size(); ++other) {
    if (kTitleSortKeys[other] != sort.key || layout.Shown(columnOfTitle(int(other)))) continue;
    return text.append(" · ").append(uitext::T(kShortTitles[other])).append(arrow(sort.asc));
  }
  return text;
}

gx::Dims zvnFileRow(ui& view, gx::Clickable& row, const wire::DirEntry& entry, const fileLayout& layout, bool selected,
                    bool cut, gx::Context& ctx) {
  const gx::Color fill = fileRowFill(selected, row.hovered(ctx));
  const std::string secondLine = fileRowSecondLine(entry, layout);
  gx::Context whole = ctx.withConstraints({{ctx.cs.max.x, ctx.dp(kFileRowMinHeightDp)}, ctx.cs.max});
  return row.layout(whole, [&](gx::Context& c) {
    return zvnHomePanel(c, fill, kNoLine, kFileRowRadiusDp, kFileRowInsetDp, [&](gx::Context& inner) {
      auto icon = [&](gx::Context& cc) { return iconCell(entry, layout.Icon, cc); };
      auto name = [&](gx::Context& cc) { return nameCell(view.th, entry, secondLine, cut, layout.Name, cc); };
      auto type = [&](gx::Context& cc) { return dataCell(view.th, layout.W[0], fileType(entry), cc); };
      auto date = [&](gx::Context& cc) { return dataCell(view.th, layout.W[1], zvnFileDate(entry.Mtime), cc); };
      auto size = [&](gx::Context& cc) { return dataCell(view.th, layout.W[2], fileItemCount(entry), cc); };
      return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
          inner, {gx::Rigid(icon), gx::Rigid(name), gx::Rigid(type), gx::Rigid(date), gx::Rigid(size)});
    });
  });
}

gx::Dims zvnFileColumnsHeader(ui& view, bool remote, const fileLayout& layout, gx::Context& ctx) {
  paneState& f = paneOf(view, remote);
  auto title = [&](int index, int widthPx) {
    return [&, index, widthPx](gx::Context& c) {
      const bool active = f.sort.key == kTitleSortKeys[size_t(index)];
      return titleCell(view.th, f.hdrBtns[size_t(index)], fileColumnTitle(index, f.sort, layout), active, widthPx, c);
    };
  };
  auto iconGap = [&](gx::Context& c) -> gx::Dims { return {layout.Icon, 0, 0}; };
  auto name = title(0, layout.Name);
  auto type = title(1, layout.W[0]);
  auto date = title(2, layout.W[1]);
  auto size = title(3, layout.W[2]);
  std::vector<gx::FlexChild> cells{gx::Rigid(iconGap), gx::Rigid(name)};
  if (layout.Shown(0)) cells.push_back(gx::Rigid(type));
  if (layout.Shown(1)) cells.push_back(gx::Rigid(date));
  if (layout.Shown(2)) cells.push_back(gx::Rigid(size));

  gx::Context full = ctx.withConstraints({{ctx.cs.max.x, 0}, ctx.cs.max});
  const gx::Inset inset{7, kFileRowInsetDp, 7, kFileRowInsetDp};
  const gx::Dims d = inset.layout(full, [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(c, cells);
  });
  // The grips lie over the titles, the whole header high, measured from the first cell.
  auto at = ctx.ops.pushOffset({float(ctx.dp(kFileRowInsetDp)), 0});
  placeColumnGrips(f.cols, d.h, layout, ctx);
  return d;
}

}  // namespace viewerapp
