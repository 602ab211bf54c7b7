// The keyboard of a file pane that holds the key focus: arrows, Home, End and the page keys move
// the selection, Return opens a folder, letters typed jump to the next row whose name starts with
// them, and the command keys (Ctrl here) copy, cut, paste and select. Most keys stand for one of
// the pane's own buttons and request a click on it, so the keyboard and the pointer take the same
// road; what a key means is decided by a pure function of the key, the rows and the anchor.
//
//   const paneKeyDecision d = decidePaneKey(keys, event, anchor, rows, ctx.now);
//   // or, once per frame from the pane:
//   applyPaneKeys(view, app, f, path, rows, in.enterFolder, ctx);
//
// Thread: the window task of the tab. The cut and paste take the session's files lock briefly.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "gx/context.h"
#include "gx/input.h"
#include "viewerapp/window/ui_records.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "wire/msg.h"

namespace viewerapp {

class App;
struct paneState;
struct ui;

// Letters typed closer together than this build one word; after a longer pause they start anew.
inline constexpr auto kTypeAheadWindow = std::chrono::seconds(1);
// Page Up and Page Down move this many rows.
inline constexpr int kPageRows = 12;

// What a key asks of the pane besides selecting a row.
enum class paneKeyAction : uint8_t {
  None,       // select `row`
  Open,       // open the anchor row when it is a folder
  Up,         // the pane's up button
  Delete,     // the pane's delete button
  Rename,     // the pane's rename button
  Refresh,    // the pane's refresh button
  SelectAll,  // the pane's select-all button
  Copy,       // remember the pane as the source of a copy; forget any cut
  CopyPaths,  // the selected paths, or the folder's, as text on the clipboard
  Cut,
  Paste,
};

struct paneKeyDecision {
  bool handled = false;
  int row = -1;  // the row to select for paneKeyAction::None
  paneKeyAction action = paneKeyAction::None;
  bool operator==(const paneKeyDecision&) const = default;
};

// What one key event means for a pane with these visible rows and this anchor (an anchor outside
// the rows counts as row 0 for moves, as none for type-ahead). Only presses count, and nothing is
// handled in an empty folder. Letters update the type-ahead word in `keys`.
paneKeyDecision decidePaneKey(paneKeys& keys, const gx::KeyEvent& key, int anchor,
                              const std::vector<wire::DirEntry>& rows, base::SteadyTime now);

// The first row, looking from `start` (from the row after it with `skipCurrent`) round to the
// rows before it, whose name begins with `prefix` ignoring ASCII case; -1 for none.
int matchPrefix(const std::vector<wire::DirEntry>& rows, std::string_view prefix, int start, bool skipCurrent);

// The full paths of the selected rows, in row order, one per line; the folder itself when no row
// is selected. The remote pane joins by the remote folder's own separator.
std::string pathsToCopy(const std::string& folder, bool remote, const std::vector<wire::DirEntry>& rows,
                        const std::set<std::string>& sel);

// Gives the pane the key focus (a click into the pane).
void focusPane(gx::Context& ctx, const paneKeys& keys);

// Applies every key event the pane received this frame, in order: moves select one row and
// scroll it to the top, the button keys request a click on their button, Return opens a folder
// row through `enterFolder`, copy and cut mark the source, paste asks for a move or falls back to
// a click of the transfer bridge's button, and Shift+Ctrl+C copies paths.
void applyPaneKeys(ui& view, App& app, paneState& f, const std::string& folder,
                   const std::vector<wire::DirEntry>& rows, const std::function<void(const std::string&)>& enterFolder,
                   gx::Context& ctx);

}  // namespace viewerapp
