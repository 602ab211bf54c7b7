// What a key means to a file pane, without a window: type-ahead over bin, boot and build with its
// one-second word, the moves with and without an anchor, the keys that stand for buttons and the
// command shortcuts, nothing in an empty folder, the prefix search, and the paths a copy puts on
// the clipboard.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "gx/input.h"
#include "viewerapp/workspace/files/pane_keys.h"
#include "viewerapp/workspace/files/pane_state.h"

namespace viewerapp {
namespace {

using namespace std::chrono_literals;
using gx::Key;

std::vector<wire::DirEntry> rowsNamed(std::initializer_list<const char*> names) {
  std::vector<wire::DirEntry> out;
  for (const char* n : names) out.push_back({.Name = n});
  return out;
}

std::vector<wire::DirEntry> tenRows() {
  return rowsNamed({"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"});
}

gx::KeyEvent press(Key key, uint8_t mods = 0) { return {.key = key, .mods = mods}; }

const base::SteadyTime t0 = base::SteadyTime{} + 100s;

// Letters typed at given moments, each starting from the row the one before selected.
struct typed {
  Key key;
  base::Duration at;  // since t0
  int want;           // the row selected; -1: not handled (the anchor stays)
};

void typeAhead(const std::vector<wire::DirEntry>& rows, int anchor, std::initializer_list<typed> steps) {
  paneKeys keys;
  for (const typed& s : steps) {
    const paneKeyDecision d = decidePaneKey(keys, press(s.key), anchor, rows, t0 + s.at);
    const std::string where = "letter " + std::string(1, char(s.key)) + " at " +
                              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(s.at).count()) +
                              " ms, word \"" + keys.typed + "\"";
    if (s.want < 0) {
      EXPECT_FALSE(d.handled) << where;
      continue;
    }
    EXPECT_EQ(d, (paneKeyDecision{.handled = true, .row = s.want})) << where;
    anchor = d.row;
  }
}

TEST(PaneKeys, TypeAheadMovesOnAfterAPauseAndBuildsAWordWithinASecond) {
  const auto rows = rowsNamed({"bin", "boot", "build"});
  constexpr int bin = 0, boot = 1, build = 2;
  // One letter after a pause moves to the next row starting with it, round to the first.
  typeAhead(rows, bin, {{Key::B, 0ms, boot}, {Key::B, 1500ms, build}, {Key::B, 3000ms, bin}});
  // A second b within the second searches for "bb": nothing starts with it.
  typeAhead(rows, bin, {{Key::B, 0ms, boot}, {Key::B, 400ms, -1}});
  // Exactly one second is still within the word.
  typeAhead(rows, bin, {{Key::B, 0ms, boot}, {Key::B, 1000ms, -1}});
  // "bu" from boot includes boot in the search and finds build; u alone after a pause finds none.
  typeAhead(rows, bin, {{Key::B, 0ms, boot}, {Key::U, 300ms, build}});
  typeAhead(rows, bin, {{Key::B, 0ms, boot}, {Key::U, 1300ms, -1}});
  // Without an anchor the search starts at the top, the first row included.
  typeAhead(rows, -1, {{Key::B, 0ms, bin}});
  typeAhead(rows, 7, {{Key::B, 0ms, bin}});
}

TEST(PaneKeys, TypeAheadIgnoresCaseAndTakesOnlyPlainPrintableKeys) {
  const auto rows = rowsNamed({"Alpha", "beta", "1st", ".hidden"});
  typeAhead(rows, -1, {{Key::B, 0ms, 1}, {Key::A, 2s, 0}, {Key::Num1, 4s, 2}, {Key::Period, 6s, 3}});
  paneKeys keys;
  for (const gx::KeyEvent& e : {press(Key::B, gx::kModShift), press(Key::B, gx::kModAlt), press(Key::Space),
                                press(Key::Escape), gx::KeyEvent{.key = Key::B, .press = false}}) {
    EXPECT_FALSE(decidePaneKey(keys, e, 0, rows, t0).handled) << int(e.key) << " mods " << int(e.mods);
  }
  EXPECT_EQ(keys.typed, "") << "keys that type nothing leave the word alone";
}

TEST(PaneKeys, MovesSelectOneRowWithinTheRows) {
  const auto rows = tenRows();
  struct kase {
    Key key;
    int anchor, want;
  };
  const kase cases[] = {
      {Key::Down, 5, 6},     {Key::Down, 9, 9},     {Key::Down, -1, 0},    {Key::Down, 12, 0},
      {Key::Up, 5, 4},       {Key::Up, 0, 0},       {Key::Up, -1, 0},      {Key::Home, 5, 0},
      {Key::End, 5, 9},      {Key::End, -1, 9},     {Key::PageDown, 5, 9},  // 5 of 10: the last row
      {Key::PageUp, 5, 0},   {Key::PageDown, -1, 9}, {Key::PageUp, 42, 0},
  };
  for (const kase& k : cases) {
    paneKeys keys;
    EXPECT_EQ(decidePaneKey(keys, press(k.key), k.anchor, rows, t0), (paneKeyDecision{.handled = true, .row = k.want}))
        << "key " << int(k.key) << " from " << k.anchor;
  }
  std::vector<wire::DirEntry> thirty(30, wire::DirEntry{.Name = "x"});
  paneKeys keys;
  EXPECT_EQ(decidePaneKey(keys, press(Key::PageDown), 5, thirty, t0).row, 17);
  EXPECT_EQ(decidePaneKey(keys, press(Key::PageUp), 20, thirty, t0).row, 8);
}

TEST(PaneKeys, ButtonKeysAndCommandShortcuts) {
  const auto rows = tenRows();
  constexpr uint8_t ctrl = gx::kModCtrl, shift = gx::kModShift;
  struct kase {
    gx::KeyEvent key;
    bool handled;
    paneKeyAction want;
  };
  const kase cases[] = {
      {press(Key::Enter), true, paneKeyAction::Open},
      {press(Key::KeypadEnter), true, paneKeyAction::Open},
      {press(Key::Backspace), true, paneKeyAction::Up},
      {press(Key::Delete), true, paneKeyAction::Delete},
      {press(Key::F2), true, paneKeyAction::Rename},
      {press(Key::F5), true, paneKeyAction::Refresh},
      {press(Key::A, ctrl), true, paneKeyAction::SelectAll},
      {press(Key::A, ctrl | shift), true, paneKeyAction::SelectAll},
      {press(Key::C, ctrl), true, paneKeyAction::Copy},
      {press(Key::C, ctrl | shift), true, paneKeyAction::CopyPaths},
      {press(Key::X, ctrl), true, paneKeyAction::Cut},
      {press(Key::X, ctrl | shift), true, paneKeyAction::Cut},
      {press(Key::V, ctrl), true, paneKeyAction::Paste},
      {press(Key::V, ctrl | shift), true, paneKeyAction::Paste},
      // Not the pane's: other modifiers, Shift with the moves and buttons, other letters.
      {press(Key::C, ctrl | gx::kModAlt), false, {}},
      {press(Key::C, gx::kModSuper), false, {}},
      {press(Key::B, ctrl), false, {}},
      {press(Key::Down, shift), false, {}},
      {press(Key::F5, ctrl), false, {}},
      {press(Key::Enter, shift), false, {}},
      {gx::KeyEvent{.key = Key::Down, .press = false}, false, {}},
  };
  for (const kase& k : cases) {
    paneKeys keys;
    const paneKeyDecision d = decidePaneKey(keys, k.key, 3, rows, t0);
    EXPECT_EQ(d.handled, k.handled) << "key " << int(k.key.key) << " mods " << int(k.key.mods);
    if (k.handled) {
      EXPECT_EQ(d, (paneKeyDecision{.handled = true, .action = k.want})) << "key " << int(k.key.key);
    }
  }
}

TEST(PaneKeys, NoKeyIsHandledInAnEmptyFolder) {
  paneKeys keys;
  for (const gx::KeyEvent& e : {press(Key::Down), press(Key::Backspace), press(Key::F5), press(Key::Enter),
                                press(Key::A, gx::kModCtrl), press(Key::V, gx::kModCtrl), press(Key::B)}) {
    EXPECT_FALSE(decidePaneKey(keys, e, -1, {}, t0).handled) << int(e.key);
  }
}

TEST(PaneKeys, MatchPrefixLooksRoundFromTheStart) {
  const auto rows = rowsNamed({"apple", "Banana", "band", "ab", "b"});
  struct kase {
    std::string prefix;
    int start;
    bool skip;
    int want;
  };
  const kase cases[] = {
      {"b", 0, false, 1},   {"b", 1, true, 2},   {"b", 4, true, 1},  // wraps round
      {"b", 4, false, 4},   {"BAN", 0, false, 1}, {"band", 2, false, 2},
      {"bandana", 0, false, -1},                                       // longer than every name
      {"a", -1, true, 0},   {"a", -7, false, 3}, {"", 0, false, -1}, {"z", 0, false, -1},
  };
  for (const kase& k : cases) {
    EXPECT_EQ(matchPrefix(rows, k.prefix, k.start, k.skip), k.want)
        << "\"" << k.prefix << "\" from " << k.start << (k.skip ? " skipping it" : "");
  }
  EXPECT_EQ(matchPrefix({}, "a", 0, false), -1);
}

TEST(PaneKeys, PathsToCopyJoinEachPanesWay) {
  const auto rows = rowsNamed({"a.txt", "b", "c.log"});
  struct kase {
    std::string folder;
    bool remote;
    std::set<std::string> sel;
    std::string want;
  };
  const kase cases[] = {
      {"/home/ann", false, {"c.log", "a.txt"}, "/home/ann/a.txt\n/home/ann/c.log"},  // row order
      {"/home/ann", false, {}, "/home/ann"},                                          // the folder itself
      {"/home/ann", false, {"gone"}, "/home/ann"},
      {"/", false, {"b"}, "/b"},
      {"", false, {"b"}, "b"},
      {"C:\\Users", true, {"b", "a.txt"}, "C:\\Users\\a.txt\nC:\\Users\\b"},
      {"C:\\", true, {"b"}, "C:\\b"},
      {"/srv/", true, {"b"}, "/srv/b"},
      {"/srv", true, {"b"}, "/srv/b"},
  };
  for (const kase& k : cases) {
    EXPECT_EQ(pathsToCopy(k.folder, k.remote, rows, k.sel), k.want) << (k.remote ? "remote " : "local ") << k.folder;
  }
}

}  // namespace
}  // namespace viewerapp
