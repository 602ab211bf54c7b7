/*
 * Turns the key events of a focused file pane into selection moves, clipboard actions and clicks
 * on the pane's own buttons. applyPaneKeys reads the events, decidePaneKey works out what each one
 * means, and applyDecision carries it out. Deciding changes nothing but the type-ahead text and
 * its time in paneKeys, so the rules for keys stay apart from their effects. The selection is held
 * as names while the anchor is a row index, so the anchor is checked against the current rows
 * before it is used.
 */
#include "viewerapp/workspace/files/pane_keys.h"

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/remote_paths.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/files/file_actions.h"
#include "viewerapp/workspace/files/file_pane.h"
#include "viewerapp/workspace/files/pane_state.h"

namespace viewerapp {

namespace {

paneKeyDecision selectRow(int row) { return {.handled = true, .row = row}; }
paneKeyDecision act(paneKeyAction action) { return {.handled = true, .action = action}; }

// The keys without modifiers that move the selection or stand for a button.
std::optional<paneKeyDecision> plainKey(gx::Key key, int anchor, int n) {
  // An anchor left over from a longer listing counts as none: Up and Down then choose row 0, and
  // the page keys count from row 0. The caller guarantees n is at least 1, which keeps n - 1 a
  // valid row.
  const bool hasAnchor = anchor >= 0 && anchor < n;
  const int at = hasAnchor ? anchor : 0;
  switch (key) {
    case gx::Key::Up: return selectRow(hasAnchor ? std::max(at - 1, 0) : 0);
    case gx::Key::Down: return selectRow(hasAnchor ? std::min(at + 1, n - 1) : 0);
    case gx::Key::Home: return selectRow(0);
    case gx::Key::End: return selectRow(n - 1);
    case gx::Key::PageUp: return selectRow(std::max(at - kPageRows, 0));
    case gx::Key::PageDown: return selectRow(std::min(at + kPageRows, n - 1));
    case gx::Key::Enter:
    case gx::Key::KeypadEnter: return act(paneKeyAction::Open);
    case gx::Key::Backspace: return act(paneKeyAction::Up);
    case gx::Key::Delete: return act(paneKeyAction::Delete);
    case gx::Key::F2: return act(paneKeyAction::Rename);
    case gx::Key::F5: return act(paneKeyAction::Refresh);
    default: return std::nullopt;
  }
}

// The command shortcuts: Ctrl with the letter, Shift allowed, nothing else held.
std::optional<paneKeyDecision> commandKey(gx::Key key, uint8_t mods) {
  const bool command = (mods & gx::kModCtrl) != 0 && (mods & ~(gx::kModCtrl | gx::kModShift)) == 0;
  if (!command) return std::nullopt;
  // Shift changes only C; with the other letters it is accepted and makes no difference.
  const bool shift = (mods & gx::kModShift) != 0;
  switch (key) {
    case gx::Key::A: return act(paneKeyAction::SelectAll);
    case gx::Key::C: return act(shift ? paneKeyAction::CopyPaths : paneKeyAction::Copy);
    case gx::Key::X: return act(paneKeyAction::Cut);
    case gx::Key::V: return act(paneKeyAction::Paste);
    default: return std::nullopt;
  }
}

// The character of a key whose name is one printable character (letters, digits, punctuation);
// the space bar's name is a word, so it types nothing here.
std::optional<char> typedChar(gx::Key key) {
  // The key's enum value is used directly as its character code. The range leaves out Space and
  // takes in GraveAccent, and a code of 'A' (65) comes out as 'a' (97).
  const int code = static_cast<int>(key);
  if (code <= static_cast<int>(gx::Key::Space) || code > static_cast<int>(gx::Key::GraveAccent)) return std::nullopt;
  const char ch = static_cast<char>(code);
  return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// A local folder and a name, by the same rule as the remote join with "/".
std::string localPathOf(const std::string& folder, const std::string& name) {
  // An empty folder adds no separator, so the name stands alone. A folder already ending in either
  // slash keeps it, so "C:\" and "a" give "C:\a", while "C:/x" and "a" give "C:/x/a".
  if (folder.empty()) return name;
  if (folder.back() == '/' || folder.back() == '\\') return folder + name;
  return folder + "/" + name;
}

// Walks the rows rather than the set, so the result follows the order on screen and selected names
// that are no longer listed drop out.
std::vector<wire::DirEntry> selectedRows(const std::vector<wire::DirEntry>& rows, const std::set<std::string>& sel) {
  std::vector<wire::DirEntry> out;
  for (const wire::DirEntry& e : rows) {
    if (sel.contains(e.Name)) out.push_back(e);
  }
  return out;
}

// Paste: a move when there is a cut (the plan waits for the confirmation; a refusal is a pane
// note), otherwise a copy from the other pane through the transfer bridge's button.
void paste(ui& view, App& app, bool remote, const std::string& folder, gx::Context& ctx) {
  if (Files* engine = view.files) {
    Files::pasteAnswer answer = engine->movePastePlan(remote, folder);
    if (answer.plan) {
      view.pendMove = std::move(answer.plan);
      return;
    }
    // Handled without a plan ends the paste here; going on would also start a copy.
    if (answer.handled) return;
  }
  // xferClipFrom is 1 after a copy in the local pane, 2 after one in the remote pane and 0 after a
  // cut. Only a paste into the opposite pane matches, so pasting where the copy was made does
  // nothing.
  if (!remote && view.xferClipFrom == 2) view.downloadBtn.click(ctx);
  if (remote && view.xferClipFrom == 1) view.uploadBtn.click(ctx);
}

// Keys that stand for a button click that button instead of repeating its work. Only selection,
// opening and the clipboard actions are done directly.
void applyDecision(ui& view, App& app, paneState& f, const std::string& folder,
                   const std::vector<wire::DirEntry>& rows, const std::function<void(const std::string&)>& enterFolder,
                   const paneKeyDecision& d, gx::Context& ctx) {
  const bool remote = f.remote;
  switch (d.action) {
    case paneKeyAction::None:
      if (d.row < 0 || size_t(d.row) >= rows.size()) return;
      // The selection is replaced by this one name. The anchor has to move with it, because the
      // next arrow or letter key starts from there.
      f.sel = {rows[size_t(d.row)].Name};
      f.anchor = d.row;
      f.list.list.scrollTo(d.row);
      return;
    case paneKeyAction::Open:
      // Enter acts on the anchor row, not on the whole selection, and only when that row is a
      // folder.
      if (f.anchor < 0 || size_t(f.anchor) >= rows.size() || !rows[size_t(f.anchor)].IsDir) return;
      if (enterFolder) enterFolder(rows[size_t(f.anchor)].Name);
      return;
    case paneKeyAction::Up: f.upBtn.click(ctx); return;
    case paneKeyAction::Delete: (remote ? view.remote->delBtn : view.local->delBtn).click(ctx); return;
    case paneKeyAction::Rename: (remote ? view.remote->renBtn : view.local->renBtn).click(ctx); return;
    case paneKeyAction::Refresh: f.refreshBtn.click(ctx); return;
    case paneKeyAction::SelectAll: f.allBtn.click(ctx); return;
    case paneKeyAction::Copy:
      // Copy records just the source pane, not the names. Clearing the cut keeps an earlier one
      // from turning the next paste into a move.
      view.xferClipFrom = remote ? 2 : 1;
      if (Files* engine = view.files) engine->clearCut();
      return;
    case paneKeyAction::Cut:
      if (Files* engine = view.files) {
        engine->setCut(remote, folder, selectedRows(rows, f.sel));
      } else {
        app.logf("files: this session has no transfer engine — cut not kept");
      }
      // Reset with or without an engine, so a paste after a cut cannot fall back to an earlier
      // copy.
      view.xferClipFrom = 0;
      return;
    case paneKeyAction::Paste: paste(view, app, remote, folder, ctx); return;
    case paneKeyAction::CopyPaths:
      ctx.writeClipboard(pathsToCopy(folder, remote, rows, f.sel), "application/text");
      return;
  }
}

}  // namespace

paneKeyDecision decidePaneKey(paneKeys& keys, const gx::KeyEvent& key, int anchor,
                              const std::vector<wire::DirEntry>& rows, base::SteadyTime now) {
  // Capped before the cast, so a huge listing cannot overflow int.
  const int n = static_cast<int>(std::min<size_t>(rows.size(), size_t(INT32_MAX)));
  // Releases are ignored. Stopping on an empty list is also what lets plainKey use n - 1.
  if (!key.press || n == 0) return {};
  if (key.mods == 0) {
    if (const auto plain = plainKey(key.key, anchor, n)) return *plain;
  }
  if (const auto command = commandKey(key.key, key.mods)) return *command;
  // A modifier that formed no command, Shift alone included, never reaches type-ahead.
  if (key.mods != 0) return {};
  const std::optional<char> ch = typedChar(key.key);
  if (!ch) return {};
  if (now - keys.typedAt > kTypeAheadWindow) keys.typed.clear();
  keys.typed += *ch;
  keys.typedAt = now;
  // One letter moves on from the current row; a longer word may still match the current row.
  const bool hasAnchor = anchor >= 0 && anchor < n;
  // With rows apple, bach, bird and the anchor on bach, "b" skips to bird. An "a" within the
  // window makes "ba", which starts at bird, wraps round and lands on bach.
  const bool skipCurrent = keys.typed.size() == 1 && hasAnchor;
  const int found = matchPrefix(rows, keys.typed, hasAnchor ? anchor : 0, skipCurrent);
  // A miss keeps the typed text, so the next letter extends it until the window has passed.
  if (found < 0) return {};
  return selectRow(found);
}

// Searches one full circle from the start row, so a skipped current row is still tried, but last.
// Returns -1 for an empty prefix, no rows or no match.
int matchPrefix(const std::vector<wire::DirEntry>& rows, std::string_view prefix, int start, bool skipCurrent) {
  const int64_t n = static_cast<int64_t>(rows.size());
  if (prefix.empty() || n == 0) return -1;
  const int64_t first = int64_t(start) + (skipCurrent ? 1 : 0);
  for (int64_t i = 0; i < n; ++i) {
    // Adding n before the second modulo keeps a negative start in range: with 5 rows, -1 becomes
    // 4. Going past the end wraps, so 5 becomes 0.
    const size_t at = size_t(((first + i) % n + n) % n);
    const std::string& name = rows[at].Name;
    if (name.size() >= prefix.size() && base::equalFoldAscii(std::string_view(name).substr(0, prefix.size()), prefix)) {
      return static_cast<int>(at);
    }
  }
  return -1;
}

std::string pathsToCopy(const std::string& folder, bool remote, const std::vector<wire::DirEntry>& rows,
                        const std::set<std::string>& sel) {
  std::vector<std::string> lines;
  for (const wire::DirEntry& e : selectedRows(rows, sel)) {
    lines.push_back(remote ? remoteJoin(folder, e.Name) : localPathOf(folder, e.Name));
  }
  // With no listed row selected, the folder's own path is copied instead.
  if (lines.empty()) return folder;
  return base::join(lines, "\n");
}

// Must use the same tag that applyPaneKeys reads its events from, or the pane would get no keys.
void focusPane(gx::Context& ctx, const paneKeys& keys) { ctx.focus(keys.tag.tag()); }

void applyPaneKeys(ui& view, App& app, paneState& f, const std::string& folder,
                   const std::vector<wire::DirEntry>& rows, const std::function<void(const std::string&)>& enterFolder,
                   gx::Context& ctx) {
  for (const gx::KeyEvent& e : ctx.keyEvents(f.keys.tag.tag())) {
    // Each event is applied before the next is decided, so two Down presses in one frame move the
    // anchor from 3 to 4 and then to 5.
    const paneKeyDecision d = decidePaneKey(f.keys, e, f.anchor, rows, ctx.now);
    if (d.handled) applyDecision(view, app, f, folder, rows, enterFolder, d, ctx);
  }
}

}  // namespace viewerapp
