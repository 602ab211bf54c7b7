// Layout:
//   [SECTION] Clicks    pencil, crumbs and chevrons
//   [SECTION] Pieces    a crumb button, the separator
//   [SECTION] Rows      the editor row and the crumb row
#include "viewerapp/workspace/files/pane_state.h"
#include "viewerapp/workspace/files/path_row.h"

#include <algorithm>
#include <vector>

#include "gx/layout.h"
#include "gx/list.h"
#include "gx/text.h"
#include "uiicon/uiicon.h"
#include "viewerapp/files/crumbs.h"
#include "viewerapp/files/remote_paths.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/window/ui.h"

namespace viewerapp {

namespace {

// [SECTION] Clicks

void startEditing(crumbBar& bar, zvnInput& editor, const std::string& path) {
  bar.edit = true;
  editor.editor.setText(path);
  editor.editor.focus();
}

void flipEditing(crumbBar& bar, zvnInput& editor, const std::string& path) {
  if (bar.edit) {
    bar.edit = false;
    return;
  }
  startEditing(bar, editor, path);
}

// Scrolls the crumb list by whole items; the list lets go of its end so it stays where it was put.
void scrollCrumbs(crumbBar& bar, int items) {
  gx::List& list = bar.list;
  if (items < 0) list.position.atEnd = false;
  list.scrollTo(std::max(0, list.position.first + items));
}

// A click on a crumb browses to it; the last crumb is the folder itself, so it opens the editor.
void crumbClicks(crumbBar& bar, zvnInput& editor, const std::string& path, const std::vector<crumb>& crumbs,
                 const std::function<void(const std::string&)>& navigate, gx::Context& ctx) {
  while (bar.btns.size() < crumbs.size()) bar.btns.emplace_back();
  for (size_t i = 0; i < crumbs.size(); ++i) {
    for (int c = bar.btns[i].clicks(ctx); c > 0; --c) {
      if (i + 1 == crumbs.size()) {
        startEditing(bar, editor, path);
      } else if (navigate) {
        navigate(crumbs[i].Path);
      }
    }
  }
}

// [SECTION] Pieces

struct gap {
  float wDp = 0;
  gx::Dims operator()(gx::Context& c) const { return gx::spacer(c, wDp, 0); }
};

gx::Dims crumbButton(const gx::TextTheme& theme, gx::Clickable& click, const crumb& c, bool last, gx::Context& ctx) {
  const bool hovered = click.hovered(ctx);
  const gx::Color ink = hovered ? paletteColor(Role::Accent)
                        : last  ? paletteColor(Role::Text)
                                : paletteColor(Role::MutedText);
  // A folder's name is data: drawn as it is, never looked up as a text to translate.
  const gx::Label label{.font = theme.font(last ? gx::Weight::Bold : gx::Weight::Medium), .sizeSp = 11, .color = ink,
                        .maxLines = 1};
  return click.layout(ctx, [&](gx::Context& cc) {
    const gx::Dims d = gx::Inset{6, 3, 6, 3}.layout(cc, [&](gx::Context& in) { return label.layout(in, c.Name); });
    if (hovered) {
      const float inside = cc.metric.dpf(3), above = cc.metric.dpf(4), line = cc.metric.dpf(1);
      const float bottom = float(d.h) - above;
      cc.ops.fillRect({inside, bottom - line, float(d.w) - inside, bottom}, ink);
    }
    return d;
  });
}

// [SECTION] Rows

gx::Dims editorRow(ui& view, zvnInput& editor, gx::Clickable& goBtn, crumbBar& bar, gx::Context& ctx) {
  return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
      ctx, {gx::Flexed(1, [&](gx::Context& c) { return zvnEditor(view.th, editor, "Type a path…", c); }),
            gx::Rigid(gap{6}),
            gx::Rigid([&](gx::Context& c) { return zvnButton(view.th, goBtn, "Go", kButtonStylePrimary, c); }),
            gx::Rigid(gap{5}),
            gx::Rigid([&](gx::Context& c) { return zvnSquareIcon(bar.pencil, uiicon::Pencil, bar.edit, c); })});
}

gx::Dims crumbRow(ui& view, crumbBar& bar, const std::vector<crumb>& crumbs, const std::string& separator,
                  gx::Context& ctx) {
  // 2n - 1 items: the crumbs at even places, a separator at every odd place between two of them
  // (a root crumb "/" is followed by one too: "/ / tmp").
  const int items = int(crumbs.size()) * 2 - 1;
  auto list = [&](gx::Context& c) {
    return bar.list.layout(c, items, [&](gx::Context& cc, int i) -> gx::Dims {
      if (i % 2 == 1) return crumbSeparator(view.th, separator, cc);
      const size_t at = size_t(i / 2);
      return crumbButton(view.th, bar.btns[at], crumbs[at], at + 1 == crumbs.size(), cc);
    });
  };
  auto back = [&](gx::Context& c) { return zvnSquareIcon(bar.back, uiicon::ArrowLeft, false, c); };
  auto forward = [&](gx::Context& c) { return zvnSquareIcon(bar.fwd, uiicon::ArrowRight, false, c); };
  auto pencil = [&](gx::Context& c) { return zvnSquareIcon(bar.pencil, uiicon::Pencil, bar.edit, c); };
  const gap chevronGap{4}, pencilGap{5};
  std::vector<gx::FlexChild> children;
  if (bar.hasBack) {
    children.push_back(gx::Rigid(back));
    children.push_back(gx::Rigid(chevronGap));
  }
  children.push_back(gx::Flexed(1, list));
  if (bar.hasFwd) {
    children.push_back(gx::Rigid(chevronGap));
    children.push_back(gx::Rigid(forward));
  }
  children.push_back(gx::Rigid(pencilGap));
  children.push_back(gx::Rigid(pencil));
  const gx::Dims d = gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(ctx, children);
  // What the list shows now decides the chevrons of the next frame.
  bar.hasBack = !bar.list.position.atStart;
  bar.hasFwd = !bar.list.position.atEnd;
  return d;
}

}  // namespace

std::string crumbSeparatorFor(bool remote, std::string_view path) {
  return remote ? std::string(1, remoteSep(path)) : std::string("/");
}

gx::Dims zvnPathRow(ui& view, bool remote, const std::string& path, zvnInput& editor, gx::Clickable& goBtn,
                    crumbBar& bar, const std::function<void(const std::string&)>& navigate, gx::Context& ctx) {
  for (int c = bar.pencil.clicks(ctx); c > 0; --c) flipEditing(bar, editor, path);
  const std::string separator = crumbSeparatorFor(remote, path);
  const std::vector<crumb> crumbs = splitCrumbs(path, separator);
  if (!bar.edit && !crumbs.empty()) {
    crumbClicks(bar, editor, path, crumbs, navigate, ctx);
    for (int c = bar.back.clicks(ctx); c > 0; --c) scrollCrumbs(bar, -kCrumbScrollItems);
    for (int c = bar.fwd.clicks(ctx); c > 0; --c) scrollCrumbs(bar, kCrumbScrollItems);
  }
  // A click on the last crumb shows the editor in the same frame.
  if (bar.edit || crumbs.empty()) return editorRow(view, editor, goBtn, bar, ctx);
  return crumbRow(view, bar, crumbs, separator, ctx);
}

gx::Dims crumbSeparator(const gx::TextTheme& theme, std::string_view separator, gx::Context& ctx) {
  const gx::Label label{.font = theme.font(gx::Weight::Medium), .sizeSp = 11, .color = paletteColor(Role::MutedText),
                        .maxLines = 1};
  return gx::Inset{6, 2, 6, 2}.layout(ctx, [&](gx::Context& c) { return label.layout(c, separator); });
}

}  // namespace viewerapp
