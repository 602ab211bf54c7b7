// Layout:
//   [SECTION] Pieces       a border around a widget, a fixed gap, the last element of a path
//   [SECTION] Header       icon tile, title and subtitle, count badge
//   [SECTION] Path row     breadcrumbs or the path editor (the toolbar is pane_toolbar.cpp)
//   [SECTION] Completions  one button per completion of the path editor
//   [SECTION] List area    the column titles and one row element per visible row, or an empty state
//   [SECTION] Column       the parts that fit above a whole row, then the list area
//   [SECTION] Card         the whole pane, and the drag picture
#include "viewerapp/workspace/files/file_pane_look.h"
#include "viewerapp/workspace/files/pane_state.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/format.h"
#include "gx/layout.h"
#include "gx/text.h"
#include "uiicon/uiicon.h"
#include "uitext/uitext.h"
#include "viewerapp/files/pane_columns.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/empty_state.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/kit/list_toast.h"
#include "viewerapp/kit/session_colors.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/kit/word_widths.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/files/file_row.h"
#include "viewerapp/workspace/files/pane_geometry.h"
#include "viewerapp/workspace/files/pane_look.h"
#include "viewerapp/workspace/files/pane_row_drag.h"
#include "viewerapp/workspace/files/pane_toolbar.h"
#include "viewerapp/workspace/files/path_row.h"

namespace viewerapp {

namespace {

// [SECTION] Pieces

constexpr gx::Color kNoLine{0, 0, 0, 0};

// The widget with a line of `widthDp` drawn along its inside edge, rounded `radiusDp`.
gx::Dims bordered(gx::Context& ctx, gx::Color color, int radiusDp, float widthDp, const gx::Widget& widget) {
  const gx::Dims d = widget(ctx);
  const float w = ctx.metric.dpf(widthDp);
  ctx.ops.strokeRoundRect({w / 2, w / 2, float(d.w) - w / 2, float(d.h) - w / 2},
                          gx::Corners::all(ctx.metric.dpf(float(radiusDp))), w, color);
  return d;
}

// A fixed gap; a temporary one lives to the end of the layout call that takes it.
struct fixedGap {
  float wDp = 0, hDp = 0;
  gx::Dims operator()(gx::Context& c) const { return gx::spacer(c, wDp, hDp); }
};

// The last element of a path in either spelling; a path of separators alone stays whole.
std::string lastElement(const std::string& path) {
  const size_t end = path.find_last_not_of("/\\");
  if (end == std::string::npos) return path;
  const size_t sep = path.find_last_of("/\\", end);
  const size_t start = sep == std::string::npos ? 0 : sep + 1;
  return path.substr(start, end + 1 - start);
}

// The widget taking the whole width it is offered.
gx::Context fullWidth(const gx::Context& ctx) {
  gx::Context full = ctx;
  full.cs.min.x = full.cs.max.x;
  return full;
}

// [SECTION] Header

// A title or subtitle of the header, translated: it breaks only between its words; where one of
// them is wider than the room it takes one line cut with "…" (a word broken in two reads as two).
struct headerText {
  const gx::TextTheme* theme;
  std::string_view text;
  gx::Color color;
  gx::Weight weight;
  float sizeSp;
  gx::Dims operator()(gx::Context& ctx) const {
    const std::string_view shown = uitext::T(text);
    gx::Label label{.font = theme->font(weight), .sizeSp = sizeSp, .color = color};
    if (widestWordPx(ctx, label, shown) > ctx.cs.max.x) label.maxLines = 1;
    return label.layout(ctx, shown);
  }
};

gx::Dims header(ui& view, const paneBodyInputs& b, gx::Context& ctx) {
  const gx::Color tile = b.remote ? surfaceHighlight() : paletteColor(Role::Accent);
  const uiicon::Kind icon = b.remote ? uiicon::Network : uiicon::Screen;
  const paneBadge badge = paneBadgeFor(b.in.loading, b.rows, b.remote ? view.remote->sel : view.local->sel);
  gx::Context full = fullWidth(ctx);
  return gx::Inset{11, 10, 9, 10}.layout(full, [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        c, {gx::Rigid([&](gx::Context& cc) {
              return zvnHomePanel(cc, tile.withAlpha(28), kNoLine, 8, 10,
                                  [&](gx::Context& ic) { return uiicon::Draw(ic, icon, tile, 19); });
            }),
            gx::Rigid(fixedGap{10, 0}),
            gx::Flexed(1,
                       [&](gx::Context& cc) {
                         return gx::Flex{.axis = gx::Axis::Vertical}.layout(
                             cc, {gx::Rigid(headerText{&view.th, b.title, toGx(homeColors.accent), gx::Weight::Bold, 9}),
                                  gx::Rigid(fixedGap{0, 2}),
                                  gx::Rigid(headerText{&view.th, b.subtitle, paletteColor(Role::Text), gx::Weight::Bold,
                                                       15})});
                       }),
            gx::Rigid([&](gx::Context& cc) {
              return zvnHomePanel(cc, badge.color.withAlpha(18), kNoLine, 8, 7,
                                  zvnLabel(view.th, badge.text, badge.color, gx::Weight::Bold, 8));
            })});
  });
}

// [SECTION] Path row

gx::Dims pathRowOf(ui& view, paneState& f, const paneBodyInputs& b, gx::Context& ctx) {
  gx::Context full = fullWidth(ctx);
  return gx::Inset{8, 10, 7, 10}.layout(full, [&](gx::Context& c) {
    return zvnPathRow(view, b.remote, b.path, f.pathEd, f.goBtn, f.crumbs, b.in.goToFolder, c);
  });
}

// A note takes at most this many lines, the last ending in "…" where the text goes on (a host's
// reason may run to kilobytes; the session log has it).
inline constexpr int kNoteMaxLines = 2;

gx::Dims note(ui& view, const std::string& text, gx::Context& ctx) {
  const gx::Label label{.font = view.th.font(gx::Weight::Medium),
                        .sizeSp = 10,
                        .color = paletteColor(Role::Error),
                        .maxLines = kNoteMaxLines};
  return gx::Inset{0, 10, 7, 10}.layout(ctx, [&](gx::Context& c) { return label.layout(c, uitext::T(text)); });
}

// [SECTION] Completions

bool showsCompletions(const paneState& f, const filePaneInputs& in) {
  return f.crumbs.edit && !in.completions.empty() && in.completions.size() == f.sugBtns.size();
}

// One completion's button, kept in a list that outlives the row laying it out.
struct completionButton {
  const gx::TextTheme* theme;
  gx::Clickable* click;
  std::string label;
  gx::Dims operator()(gx::Context& c) const { return zvnButton(*theme, *click, label, kButtonStylePlain, c); }
};

gx::Dims completions(ui& view, paneState& f, const filePaneInputs& in, gx::Context& ctx) {
  std::vector<completionButton> buttons;
  for (size_t i = 0; i < in.completions.size(); ++i) {
    buttons.push_back({&view.th, &f.sugBtns[i], lastElement(in.completions[i])});
  }
  const fixedGap between{5, 0};
  return gx::Inset{0, 10, 7, 10}.layout(ctx, [&](gx::Context& c) {
    std::vector<gx::FlexChild> children;
    for (const completionButton& button : buttons) {
      children.push_back(gx::Rigid(button));
      children.push_back(gx::Rigid(between));
    }
    return gx::Flex{.axis = gx::Axis::Horizontal}.layout(c, children);
  });
}

// [SECTION] List area

// The list area: the column titles (when the pane keeps them, as laid out already) and the rows,
// or an empty state.
gx::Dims listArea(ui& view, paneState& f, const paneBodyInputs& b, const fileLayout& layout,
                  const gx::Measured* titles, gx::Context& ctx) {
  const std::optional<paneEmpty> empty = paneEmptyState(b.in.errText, b.in.loading, b.rows.size());
  return zvnHomeBand(ctx, paletteColor(Role::WindowBackground), kPaneRadiusDp, [&](gx::Context& c) -> gx::Dims {
    gx::Context area = c.withConstraints(gx::Constraints::tight(c.cs.max));
    if (empty) {
      // An area shorter than the empty state cuts it rather than let it run over what lies below.
      auto clip = area.ops.pushClip(gx::RectF::ofSize(float(area.cs.max.x), float(area.cs.max.y)));
      return zvnCentered(area, [&](gx::Context& cc) {
        return zvnEmptyState(view.th, kWorkspaceFiles, empty->title, empty->body, cc);
      });
    }
    auto rows = [&](gx::Context& cc) {
      return zvnList(view.th, f.list, int(b.rows.size()),
                     [&](gx::Context& rc, int i) { return fileListElement(view, f, b, layout, i, rc); }, cc);
    };
    if (titles == nullptr) return gx::Flex{.axis = gx::Axis::Vertical}.layout(area, {gx::Flexed(1, rows)});
    const placedPart placedTitles{titles};
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(area, {gx::Rigid(placedTitles), gx::Flexed(1, rows)});
  });
}

// [SECTION] Column

// The card's column. Each part above the rows is laid out first, and those that would leave the
// pane no whole row of its folder give way (pane_geometry.h says in which order), so a short pane
// shows a row rather than its header, titles and toolbar, and a pane with room for one keeps them.
gx::Dims paneColumn(ui& view, paneState& f, const paneBodyInputs& b, gx::Context& column) {
  const int width = column.cs.max.x;
  gx::Context open = column.withConstraints({{0, 0}, {width, gx::kInfinity}});
  const bool listsRows = !paneEmptyState(b.in.errText, b.in.loading, b.rows.size());
  fileLayout layout{};
  if (listsRows) {
    const int avail = width - 2 * column.dp(kPaneListPadDp) - column.dp(kPaneScrollRoomDp);
    f.cols.avail = avail;
    layout = layOutColumns(f.cols, avail, column.metric);
  }
  auto divider = [](gx::Context& cc) { return zvnDivider(cc); };
  // Laid out in the order they are drawn: header, path row, toolbar, note, completions, titles.
  const gx::Measured headerPart = gx::measure(open, [&](gx::Context& cc) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(
        cc, {gx::Rigid([&](gx::Context& h) { return header(view, b, h); }), gx::Rigid(divider)});
  });
  const gx::Measured pathPart = gx::measure(open, [&](gx::Context& cc) { return pathRowOf(view, f, b, cc); });
  const gx::Measured toolbarPart = gx::measure(
      open, [&](gx::Context& cc) { return paneToolbar(view, f, b.in.loading, b.in.showHidden, cc); });
  std::optional<gx::Measured> notePart, completionPart, titlesPart;
  if (!b.in.note.empty()) notePart = gx::measure(open, [&](gx::Context& cc) { return note(view, b.in.note, cc); });
  if (showsCompletions(f, b.in)) {
    completionPart = gx::measure(open, [&](gx::Context& cc) { return completions(view, f, b.in, cc); });
  }
  int rowHeight = 0;
  if (listsRows) {
    titlesPart = gx::measure(open, [&](gx::Context& cc) {
      return gx::Flex{.axis = gx::Axis::Vertical}.layout(
          cc, {gx::Rigid([&](gx::Context& t) { return zvnFileColumnsHeader(view, b.remote, layout, t); }),
               gx::Rigid(divider)});
    });
    // One row as the list draws it, for its height; its clickable is a stand-in, its drawing dropped.
    gx::Clickable probe;
    gx::Context rowWidth = column.withConstraints({{0, 0}, {width - 2 * column.dp(kPaneListPadDp), gx::kInfinity}});
    rowHeight = gx::measure(rowWidth, [&](gx::Context& cc) {
                  return zvnFileRow(view, probe, b.rows.front(), layout, false, false, cc);
                }).dims.h;
  }
  const paneChromeHeights heights{
      .header = headerPart.dims.h,
      .pathRow = pathPart.dims.h,
      .toolbar = toolbarPart.dims.h,
      .titles = titlesPart ? titlesPart->dims.h : 0,
      .fixed = (notePart ? notePart->dims.h : 0) + (completionPart ? completionPart->dims.h : 0),
  };
  const paneChromeKept kept =
      chromeForRows(column.cs.max.y, heights, rowsKeptFor(b.rows.size()) * rowHeight, f.crumbs.edit);

  std::vector<gx::FlexChild> children;
  const placedPart headerAt{&headerPart}, pathAt{&pathPart}, toolbarAt{&toolbarPart};
  std::optional<placedPart> noteAt, completionAt;
  if (kept.header) children.push_back(gx::Rigid(headerAt));
  if (kept.pathRow) children.push_back(gx::Rigid(pathAt));
  if (kept.toolbar) children.push_back(gx::Rigid(toolbarAt));
  if (notePart) children.push_back(gx::Rigid(noteAt.emplace(placedPart{&*notePart})));
  if (completionPart) children.push_back(gx::Rigid(completionAt.emplace(placedPart{&*completionPart})));
  const gx::Measured* titles = kept.titles && titlesPart ? &*titlesPart : nullptr;
  auto list = [&](gx::Context& cc) { return listArea(view, f, b, layout, titles, cc); };
  children.push_back(gx::Flexed(1, list));
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(column, children);
}

}  // namespace

gx::Dims fileListElement(ui& view, paneState& f, const paneBodyInputs& b, const fileLayout& layout, int i,
                         gx::Context& ctx) {
  if (i < 0 || size_t(i) >= b.rows.size()) return {};
  const wire::DirEntry& entry = b.rows[size_t(i)];
  paneRowInput& input = f.rows.use(i, ctx);
  // The drawn row is also the drag source and, for a folder row, a drop place.
  return paneRowLayout(view.th, f, b.rows, i, input, ctx, [&](gx::Context& rc) {
    return zvnFileRow(view, input.click, entry, layout, f.sel.contains(entry.Name), b.cut.contains(entry.Name), rc);
  });
}

paneRowSizes paneRowsPx(ui& view, const gx::Context& ctx) {
  // A stand-in row whose data columns are all hidden, so that they move into its second line.
  const fileLayout narrow{.Icon = ctx.dp(kIconColumnDp), .Name = ctx.dp(kMinNameColumnDp)};
  const wire::DirEntry entry{.Name = "row", .Size = 1};
  gx::Clickable probe;
  gx::Context open = ctx.withConstraints({{0, 0}, {ctx.cs.max.x, gx::kInfinity}});
  const int row = gx::measure(open, [&](gx::Context& c) {
                    return zvnFileRow(view, probe, entry, narrow, false, false, c);
                  }).dims.h;
  return {.oneRowPane = row + 2 * ctx.dp(kPaneEdgeDp), .row = row};
}

// [SECTION] Card

gx::Dims filePaneBody(ui& view, paneState& f, const paneBodyInputs& b, gx::Context& ctx) {
  gx::Context whole = ctx.withConstraints(gx::Constraints::tight(ctx.cs.max));
  auto card = [&](gx::Context& c) {
    return zvnHomePanel(c, paletteColor(Role::Panel), paletteColor(Role::Line), kPaneRadiusDp, 0,
                        [&](gx::Context& inner) {
      gx::Context column = inner.withConstraints(gx::Constraints::tight(inner.cs.max));
      return paneColumn(view, f, b, column);
    });
  };
  if (!b.hot) return card(whole);
  return bordered(whole, paletteColor(Role::Accent), kPaneRadiusDp, kHotBorderDp, card);
}

gx::Dims paneDragPicture(const gx::TextTheme& theme, const std::vector<std::string>& names, gx::Context& ctx) {
  const std::string text = dragPictureText(names);
  return zvnHomePanel(ctx, paletteColor(Role::Accent).withAlpha(216), kNoLine, 8, 6,
                      zvnLabel(theme, text, gx::Color{255, 255, 255, 255}, gx::Weight::Bold, 10));
}

}  // namespace viewerapp
