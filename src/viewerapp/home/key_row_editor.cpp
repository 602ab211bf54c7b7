// The row editor of the one open key on the Keys page: what the key opens (a level, or single
// capabilities with its folder) and how long it lasts (a lifetime, a day count or a date). Every
// change is sent at once as a PUT of the row's endpoint; the host's lists, read again after a
// success, bring the new state back into the row.
//
// The clickables of a position come from per-row pools sized by what the host offers, so a host
// with more levels, capabilities or lifetimes than any fixed bank still gets a target for each.
#include <algorithm>
#include <set>

#include "base/format.h"
#include "base/text.h"
#include "grantui/style.h"
#include "gx/layout.h"
#include "uikit/date_picker.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/home/home_theme.h"
#include "viewerapp/home/keys_page.h"
#include "viewerapp/kit/access_sentence.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/home_kit.h"

namespace viewerapp {

// [SECTION] Pure choices

std::string folderOfRow(std::string_view id, const std::vector<zvnGrant>& grants, const std::vector<zvnPin>& pins) {
  // Grants are searched before pins, so a grant wins if both hold the id. An unknown id gives the
  // same empty text as a key without a folder.
  for (const zvnGrant& grant : grants) {
    if (grant.ID == id) return grant.Folder;
  }
  for (const zvnPin& pin : pins) {
    if (pin.ID == id) return pin.Folder;
  }
  return "";
}

int keyLevelIndex(const std::vector<zvnCap>& caps, const std::vector<zvnLevel>& levels) {
  // A set counts rows that share a key once, so the size comparison below works on distinct keys.
  std::set<std::string> on;
  for (const zvnCap& cap : caps) {
    if (cap.On) on.insert(cap.Key);
  }
  for (size_t i = 0; i < levels.size(); ++i) {
    const std::vector<std::string>& want = levels[i].Caps;
    // Equal size plus every wanted key present means an exact match. With a and b on, a level of a
    // alone fails on size and a level of a and c fails on c. The first match wins, and a level
    // without capabilities matches when nothing is on.
    if (want.size() != on.size()) continue;
    if (std::all_of(want.begin(), want.end(), [&](const std::string& key) { return on.count(key) == 1; })) {
      return int(i);
    }
  }
  return -1;
}

int keyLifeIndex(std::string_view expiry, const std::vector<zvnLife>& lives, bool dateChosen) {
  // The user's choice of a date comes before the expiry words. If no date lifetime is offered, the
  // words decide after all.
  if (dateChosen) {
    for (size_t i = 0; i < lives.size(); ++i) {
      if (lives[i].Date) return int(i);
    }
  }
  for (size_t i = 0; i < lives.size(); ++i) {
    const zvnLife& life = lives[i];
    bool matches = false;
    if (life.Once) {
      // rfind with position 0 tests only the start of the text, so whatever follows the prefix
      // does not matter.
      matches = expiry.rfind("one use", 0) == 0;
    } else if (life.Date) {
      // Words alone never select the date lifetime; an "until " text goes to the first lifetime
      // that counts days, whatever its count.
      matches = false;
    } else if (life.Days < 1) {
      matches = expiry == "never expires";
    } else {
      matches = expiry.rfind("until ", 0) == 0;
    }
    if (matches) return int(i);
  }
  return -1;
}

std::string proofLine(bool device) { return device ? "a device that was let in" : "a number they type"; }

std::vector<std::string> capsOn(const std::vector<zvnCap>& caps) {
  std::vector<std::string> keys;
  for (const zvnCap& cap : caps) {
    if (cap.On) keys.push_back(cap.Key);
  }
  return keys;
}

std::vector<std::string> flippedCaps(const std::vector<zvnCap>& caps, size_t k) {
  std::vector<std::string> keys;
  // An index past the end changes nothing and returns the set as it is.
  if (k >= caps.size()) return capsOn(caps);
  const std::string& flipped = caps[k].Key;
  for (const zvnCap& cap : caps) {
    // Rows are compared by key rather than position, and each flips from its own state: with a on,
    // b off and a on again, flipping the first row leaves nothing on.
    const bool on = cap.Key == flipped ? !cap.On : cap.On;
    if (on) keys.push_back(cap.Key);
  }
  return keys;
}

base::Json textList(const std::vector<std::string>& texts) {
  // Starting from an explicit array makes an empty list go out as [] and not as null.
  base::Json list = base::Json::array();
  for (const std::string& text : texts) list.push_back(text);
  return list;
}

std::string untilText(std::chrono::system_clock::time_point at) {
  // Local time to the minute, padded and without a zone: 5 March 2031, 9:07 becomes
  // "2031-03-05T09:07".
  const uikit::CivilTime c = uikit::civil(at, uikit::Zone::Local);
  return base::format("%04d-%02d-%02dT%02d:%02d", c.year, c.month, c.day, c.hour, c.minute);
}

std::string untilWords(std::chrono::system_clock::time_point at) {
  // The reader's form of the same local time: the day is not padded, the hour and minute are.
  const uikit::CivilTime c = uikit::civil(at, uikit::Zone::Local);
  return base::format("%d %s %04d %02d:%02d", c.day, uikit::monthName(c.month), c.year, c.hour, c.minute);
}

gx::Clickable& zvnHome::pooledAt(std::deque<std::deque<gx::Clickable>>& pools, size_t j, size_t k) {
  while (pools.size() <= j) pools.emplace_back();
  // Growing a deque at its end leaves references to its elements valid, so clickables handed out
  // for one row survive the arrival of another.
  return pooled(pools[j], k);
}

// [SECTION] Input

void zvnHome::handleRowEditor(const keyRow& row, size_t j, gx::Context& ctx) {
  // Levels and lifetimes are the composer's lists, filled by fetchGrantWords or an opening of the
  // composer. While they are empty, the loops over them do nothing.
  const std::vector<zvnLevel>& levels = fs.comp.Levels;
  const std::vector<zvnLife>& lives = fs.comp.Lives;
  // Goes back unchanged with each change of capabilities; this editor has no control that alters
  // it.
  const std::string folder = folderOfRow(row.id, fs.grants, fs.pins);

  // 1. A level card.
  for (size_t k = 0; k < levels.size(); ++k) {
    if (!pooledAt(rowLevelBtns, j, k).clicked(ctx)) continue;
    state->put(row.endpoint, {{"caps", textList(levels[k].Caps)}, {"folder", folder}, {"id", row.id}},
               "This key now opens: " + base::toLowerAscii(levels[k].Name) + ".");
  }
  // 2. A capability switch: every capability with its key flips together.
  for (size_t k = 0; k < row.caps.size(); ++k) {
    if (!pooledAt(capBtns, j, k).clicked(ctx)) continue;
    // The request carries the full resulting set, and the note lists the same keys, as in "a, b".
    const std::vector<std::string> keys = flippedCaps(row.caps, k);
    std::string joined;
    for (const std::string& key : keys) joined += (joined.empty() ? "" : ", ") + key;
    state->put(row.endpoint, {{"caps", textList(keys)}, {"folder", folder}, {"id", row.id}},
               "This key now opens: " + joined + ".");
  }
  // 3. A lifetime choice.
  for (size_t k = 0; k < lives.size(); ++k) {
    if (!pooledAt(keyLifeBtns, j, k).clicked(ctx)) continue;
    const zvnLife& life = lives[k];
    // Each of these holds one row's id. Clearing both first means the stepper and the date picker
    // are never open together, and that a choice in one row takes them away from any other.
    rowDateFor.clear();
    rowDaysFor.clear();
    const std::string note = "This key now lasts: " + base::toLowerAscii(life.Name) + ".";
    if (life.Date) {
      // Nothing goes out until a time is picked.
      rowDateFor = row.id;
      // The calendar is shared by the rows, so the last row's time is cleared before this one gets
      // its start. Setting it here, ahead of step 5, makes the start count as already set there,
      // so it sends nothing by itself.
      rowCal.Clear();
      rowCal.clock = &clock();
      const uikit::CivilTime now = uikit::civil(clock().wallNow(), uikit::Zone::Local);
      rowCal.SetTime(uikit::fromCivil(now.year, now.month, now.day + int(life.Days), now.hour, now.minute,
                                      uikit::Zone::Local));
    } else if (life.Once) {
      state->put(row.endpoint, {{"id", row.id}, {"life", "once"}}, note);
    } else if (life.Days < 1) {
      state->put(row.endpoint, {{"id", row.id}, {"life", "forever"}}, note);
    } else {
      // A day lifetime is sent at once and also opens the stepper, which starts from the count
      // just sent.
      rowDaysFor = row.id;
      rowDays = life.Days;
      state->put(row.endpoint, {{"days", life.Days}, {"id", row.id}, {"life", "days"}}, note);
    }
  }
  // 4. The day stepper, resent also when a bound kept the count.
  if (rowDaysFor == row.id) {
    // The stepper takes the two pool positions after the lifetimes, as rowEditor lays them out.
    // Both are read before either is acted on, so no click is left over.
    const bool minus = pooledAt(keyLifeBtns, j, lives.size()).clicked(ctx);
    const bool plus = pooledAt(keyLifeBtns, j, lives.size() + 1).clicked(ctx);
    if (minus || plus) {
      // The count stays within 1 to 365: minus at 1 and plus at 365 leave it as it is.
      if (minus && rowDays > 1) --rowDays;
      if (plus && rowDays < 365) ++rowDays;
      state->put(row.endpoint, {{"days", rowDays}, {"id", row.id}, {"life", "days"}},
                 "This key now lasts " + std::to_string(rowDays) + " days.");
    }
  }
  // 5. The date picker: each change of the picked time sends one request.
  if (rowDateFor == row.id && openRow == row.id) {
    const auto [before, wasSet] = rowCal.Time();
    rowCal.clock = &clock();
    rowCal.Update(ctx);
    const auto [after, isSet] = rowCal.Time();
    // The first time set on an empty calendar counts as a change, as does a different one; frames
    // without a pick send nothing.
    if (isSet && (!wasSet || after != before)) {
      state->put(row.endpoint, {{"id", row.id}, {"until", untilText(after)}},
                 "This key now lasts until " + untilWords(after) + ".");
    }
  }
}

// [SECTION] Layout

gx::Dims zvnHome::rowEditor(const keyRow& row, size_t j, gx::Context& ctx) {
  const HomeColors& h = homeColors;
  const grantui::Style style = zvnGrantStyle();
  const std::vector<zvnLevel>& levels = fs.comp.Levels;
  const std::vector<zvnLife>& lives = fs.comp.Lives;
  const std::string folder = folderOfRow(row.id, fs.grants, fs.pins);

  // The lists of items and clickables must stay parallel, with the pool indexes handleRowEditor
  // uses, or a click would act on a different entry.
  std::vector<grantui::Level> levelItems;
  std::vector<gx::Clickable*> levelClicks;
  for (size_t k = 0; k < levels.size(); ++k) {
    levelItems.push_back({levels[k].Name, levels[k].Detail});
    levelClicks.push_back(&pooledAt(rowLevelBtns, j, k));
  }
  // The level comes from the row's own capabilities and not from the last click, so the highlight
  // moves only when the host's lists bring the change back.
  const int level = keyLevelIndex(row.caps, levels);

  std::vector<grantui::Cap> capItems;
  std::vector<gx::Clickable*> capClicks;
  for (size_t k = 0; k < row.caps.size(); ++k) {
    const zvnCap& cap = row.caps[k];
    capItems.push_back({.Key = cap.Key, .Label = cap.Label, .Detail = cap.Detail, .On = cap.On, .Heavy = cap.Heavy});
    capClicks.push_back(&pooledAt(capBtns, j, k));
  }
  const std::string folderLabel = folder.empty() ? std::string() : folderName(folder);
  // Only the path and label are set, with no buttons, so the folder is shown but not changed here.
  const grantui::Folder folderChoice{.Path = folder, .Label = folderLabel};

  std::vector<grantui::Life> lifeItems;
  std::vector<gx::Clickable*> lifeClicks;
  for (size_t k = 0; k < lives.size(); ++k) {
    lifeItems.push_back({.Name = lives[k].Name, .Once = lives[k].Once, .Days = lives[k].Days, .Date = lives[k].Date});
    lifeClicks.push_back(&pooledAt(keyLifeBtns, j, k));
  }
  const bool stepperHere = rowDaysFor == row.id;
  const bool pickerHere = rowDateFor == row.id;
  // The two extra targets are passed only in the row that owns the stepper, the same condition
  // under which handleRowEditor reads them.
  if (stepperHere) {
    lifeClicks.push_back(&pooledAt(keyLifeBtns, j, lives.size()));
    lifeClicks.push_back(&pooledAt(keyLifeBtns, j, lives.size() + 1));
  }
  // An open picker selects the date lifetime at once, before any time has been sent, because the
  // expiry words cannot select it.
  const int life = keyLifeIndex(row.expiry, lives, pickerHere);
  const std::string lifeNote = life >= 0 ? lives[size_t(life)].Detail : std::string();

  // The custom wording appears only when no level matches; it views text held by comp, which must
  // outlive the layout below.
  const std::string_view summary = level < 0 ? std::string_view(fs.comp.Custom) : std::string_view();
  auto question = [&](std::string_view text) { return style.Question(th, text); };
  const grantui::LabelWidget what = question("What may they do?"), howLong = question("How long?");
  auto levelRow = [&](gx::Context& c) { return style.Levels(c, th, levelItems, level, levelClicks); };
  auto fineTune = [&](gx::Context& c) {
    return style.FineTune(c, th, true, nullptr, capItems, capClicks, folderChoice, row.sentence, summary);
  };
  auto lifespan = [&](gx::Context& c) {
    // rowDays is one count for all rows. The calendar is passed only to the row that owns it and
    // is null elsewhere.
    return style.Lifespan(c, th, lifeItems, life, lifeClicks, rowDays, pickerHere ? &rowCal : nullptr, lifeNote);
  };
  auto footer = [&](gx::Context& c) {
    // Each row has one of these buttons, so they are pooled by row number alone.
    return style.Actions(c, th, {.Text = "Remove key", .Kind = grantui::Danger, .Btn = &pooled(rowFootRemove, j)},
                         {.Text = "Done", .Btn = &pooled(rowFootDone, j)});
  };
  const std::string proof = proofLine(row.device);
  const zvnLabel proofLabel(th, proof, toGx(h.muted), gx::Weight::Normal, 9);
  const spacer gap12(12), gap8(8), gap10(10), gap14(14);
  std::vector<gx::FlexChild> column{gx::Rigid(gap12), gx::Rigid(what), gx::Rigid(gap8)};
  // Without levels, or without lifetimes further down, only the control is left out; its question
  // and gaps stay.
  if (!levelItems.empty()) column.push_back(gx::Rigid(levelRow));
  column.push_back(gx::Rigid(gap10));
  column.push_back(gx::Rigid(fineTune));
  column.push_back(gx::Rigid(gap14));
  column.push_back(gx::Rigid(howLong));
  column.push_back(gx::Rigid(gap8));
  if (!lifeItems.empty()) column.push_back(gx::Rigid(lifespan));
  column.push_back(gx::Rigid(gap14));
  column.push_back(gx::Rigid(footer));
  column.push_back(gx::Rigid(gap8));
  column.push_back(gx::Rigid(proofLabel));
  gx::Context full = ctx;
  // The minimum width is raised to the maximum so that the editor spans the whole row.
  full.cs.min.x = full.cs.max.x;
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(full, column);
}

}  // namespace viewerapp
