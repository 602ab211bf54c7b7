/*
 * Turns row names and pane areas of the headless tab into window points, and sends the viewer
 * pointer input there. A place is looked up in the headless layout and shifted by the origin, so
 * the headless panes must hold the same listing as the window before a row is asked for. Dialog
 * buttons are instead found by colour in a grab of the window itself.
 */
#include "tests/viewer_run/files_run.h"

#include <filesystem>
#include <optional>
#include <thread>

#include "tests/viewer_run/screen_find.h"
#include "viewerapp/kit/palette.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/files/pane_state.h"

namespace viewerrun {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A folder's entries as the host lists them (hidden names left out, as the panes leave them).
std::vector<wire::DirEntry> entriesOf(const std::string& folder) {
  std::vector<wire::DirEntry> out;
  std::error_code error;
  // A folder that cannot be opened gives an empty list, since the error code overload yields the
  // end iterator.
  for (const auto& item : fs::directory_iterator(folder, error)) {
    wire::DirEntry entry;
    entry.Name = item.path().filename().string();
    entry.IsDir = item.is_directory(error);
    // A size that cannot be read becomes -1: file_size reports failure as the largest unsigned
    // value.
    entry.Size = entry.IsDir ? 0 : int64_t(item.file_size(error));
    // A dot name stays in the result, only marked.
    entry.Hidden = !entry.Name.empty() && entry.Name[0] == '.';
    out.push_back(entry);
  }
  return out;
}

gx::Point FilesRun::row(bool remote, const std::string& name) {
  viewerapp::ui& view = tab_.view();
  const auto& rows = remote ? view.remote->vis.out : view.local->vis.out;
  const viewerapp::paneRowInputs& inputs = remote ? view.remote->rows : view.local->rows;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].Name != name) continue;
    // The index counts visible rows, after the pane's filtering; a row listed but not laid out has
    // no area and ends in the failure below.
    const viewerapp::paneRowInput* input = inputs.find(int(i));
    const gx::RectF r = input != nullptr ? tab_.area(&input->drag) : gx::RectF{};
    if (r.empty()) break;
    return at(middle(r));
  }
  failStep(std::string("the headless ") + (remote ? "remote" : "local") + " pane draws no row \"" + name + "\"");
}

gx::Point FilesRun::belowRows(bool remote) {
  viewerapp::ui& view = tab_.view();
  const gx::RectF pane = tab_.area((remote ? view.remote->dnd : view.local->dnd).menuTag.tag());
  if (pane.empty()) failStep("the headless tab draws no file pane");
  // Halfway across and 24 px above the bottom edge: a pane ending at y 500 gives 476. Rows
  // reaching that far down are not checked for.
  return at({(pane.min.x + pane.max.x) / 2, pane.max.y - 24});
}

void FilesRun::dragRow(gx::Point from, gx::Point to) {
  display_.press(viewer_.window(), from.x, from.y);
  display_.glideTo(viewer_.window(), to.x, to.y);
  // The release takes no position, so the glide must already have ended on the target.
  display_.release();
  display_.parkPointer();
}

void FilesRun::doubleClick(gx::Point p) {
  display_.click(viewer_.window(), p.x, p.y);
  display_.click(viewer_.window(), p.x, p.y);
  // No pause between the two clicks, but one after them, so that a following click does not join
  // the pair.
  std::this_thread::sleep_for(600ms);
}

void FilesRun::click(gx::Point p) {
  display_.click(viewer_.window(), p.x, p.y);
  // Two clicks on one row in a row must not make a double click.
  std::this_thread::sleep_for(600ms);
}

void FilesRun::clickDialogButton(const std::string& what, const std::string& pngName) {
  const viewerapp::Color accent = viewerapp::palette[viewerapp::Role::Accent];
  constexpr int kButtonHeight = 16, kButtonWidth = 48;  // px, a dialog button's least
  Shot seen;
  std::optional<Box> button;
  const bool shown = waitUntil(
      [&] {
        seen = viewer_.grab();
        if (seen.empty()) return false;
        button = findButton(seen, accent, seen.height / 3);
        // The button's top must lie above two thirds of the height: in a window 900 px high, y
        // below 600. Smaller accent patches are refused, and the wait goes on.
        return button && button->y < seen.height * 2 / 3 && button->height >= kButtonHeight &&
               button->width >= kButtonWidth;
      },
      kMessageWait, 250ms);
  // Written before the result is judged, so the failure message can name a picture of the last
  // grab.
  writePng(seen, viewer_.png(pngName));
  if (!shown) failStep("no " + what + " (see " + viewer_.png(pngName) + ")");
  passed(what + " at " + button->text());
  // The box comes from the window's own grab, so the origin is not added.
  click({button->x + button->width / 2, button->y + button->height / 2});
  display_.parkPointer();
}

void FilesRun::shot(const std::string& name) { writePng(viewer_.grab(), viewer_.png(name)); }

}  // namespace viewerrun
