// The new-key composer's panel and input on the Keys page. The host describes every choice (the
// record comp of the shared state); the view keeps only the name field, the selected lifetime,
// the day count and the picked end. A click is read and acted on in the frame that draws the
// composer: the key list calls handleComposer before composer.
#include <string>
#include <vector>

#include "base/text.h"
#include "grantui/style.h"
#include "gx/layout.h"
#include "uikit/responsive.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/home/home_theme.h"
#include "viewerapp/home/keys_page.h"
#include "viewerapp/kit/access_sentence.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/home_kit.h"

namespace viewerapp {

namespace {

constexpr float kStackBelowDp = 480;  // below this width the name and number blocks stack
// Bounds the plus button only; a lifetime's own Days is taken as the host gives it.
constexpr int kMaxDays = 365;

// The first level whose capabilities are exactly the rows that are on.
int matchedLevel(const zvnComposer& comp) { return keyLevelIndex(comp.Rows, comp.Levels); }

}  // namespace

void zvnHome::handleComposer(gx::Context& ctx) {
  // Changes to the key's rights go to the shared state, which asks the host and puts the answer in
  // comp later. Lifetime, day count and date stay in the view until createKey sends them.
  const zvnComposer& comp = fs.comp;
  // Opening resets the lifetime choice, not the text fields. The draft that openComposer fetches
  // raises PinSeq, which makes composer fill in the new number.
  if (newKeyBtn.clicked(ctx)) {
    openRow = kComposerRow;
    compLife = 0;
    compDays = 0;
    compCal.Clear();
    state->openComposer();
  }
  if (compCancelBtn.clicked(ctx) && openRow == kComposerRow) openRow.clear();

  // Every clickable is asked each frame, so a click from a closed composer is spent.
  const bool open = openRow == kComposerRow;
  // The click is read into a local before open is tested; with the operands of && the other way
  // round, a closed composer would leave the click waiting. The loops below keep the same order by
  // calling clicked first.
  const bool generate = genBtn.clicked(ctx);
  if (open && generate) state->regenerate();
  for (size_t i = 0; i < comp.Levels.size(); ++i) {
    // A level replaces the whole set of capabilities but keeps the chosen folder.
    if (pooled(compLevelBtns, i).clicked(ctx) && open) state->composeCaps(comp.Levels[i].Caps, comp.Folder);
  }
  for (size_t i = 0; i < comp.Rows.size(); ++i) {
    // The host gets the complete new set, not the one change, so each request describes a whole
    // choice.
    if (pooled(compRowBtns, i).clicked(ctx) && open) state->composeCaps(flippedCaps(comp.Rows, i), comp.Folder);
  }
  // The capabilities go along because a successful pick ends in composeCaps, which needs the set
  // together with the new folder.
  if (compFolderBtn.clicked(ctx) && open) state->pickComposerFolder(capsOn(comp.Rows));
  // Drops the folder and keeps the capabilities that are on.
  if (compFolderAllBtn.clicked(ctx) && open) state->composeCaps(capsOn(comp.Rows), "");
  for (size_t i = 0; i < comp.Lives.size(); ++i) {
    if (!pooled(compLifeBtns, i).clicked(ctx) || !open) continue;
    compLife = int(i);
    const zvnLife& life = comp.Lives[i];
    // A lifetime without days leaves compDays alone; it is not sent for such a choice anyway.
    if (life.Days > 0) {
      compDays = life.Days;
      // A date already picked survives a second click on the date lifetime; only an unset calendar
      // gets a starting point, which is now plus the lifetime's days.
      if (life.Date && !compCal.isSet()) {
        compCal.clock = &clock();
        const uikit::CivilTime now = uikit::civil(clock().wallNow(), uikit::Zone::Local);
        // The day may run past the month's end, as in 28 + 7 = 35, so this relies on fromCivil to
        // carry it into the next month.
        compCal.SetTime(uikit::fromCivil(now.year, now.month, now.day + int(life.Days), now.hour, now.minute,
                                         uikit::Zone::Local));
      }
    }
  }
  // The two pool entries after the lifetimes are the stepper's minus and plus: with four lifetimes
  // they are 4 and 5. composer hands out the same positions, so both must change together.
  const size_t n = comp.Lives.size();
  if (pooled(compLifeBtns, n).clicked(ctx) && open && compDays > 1) --compDays;
  if (pooled(compLifeBtns, n + 1).clicked(ctx) && open && compDays < kMaxDays) ++compDays;

  // The list can be empty until the host has answered, so the index is checked before use; life is
  // null when nothing fits.
  const bool lifeSelected = compLife >= 0 && size_t(compLife) < n;
  const zvnLife* life = lifeSelected ? &comp.Lives[size_t(compLife)] : nullptr;
  // The calendar takes input only while a date lifetime is selected. It is updated before the
  // create button is read, so a pick made in this frame is part of the request.
  if (open && life != nullptr && life->Date) {
    compCal.clock = &clock();
    compCal.Update(ctx);
  }
  if (!compCreateBtn.clicked(ctx) || !open) return;
  // The lifetime kind decides which value goes out. A date lifetime sends until and leaves days at
  // 0, although compDays was set with it; a seven-day lifetime stepped up twice sends days 9 and
  // an empty until.
  bool once = false;
  int64_t days = 0;
  std::string until;
  if (life != nullptr) {
    once = life->Once;
    if (life->Date) {
      if (auto [at, set] = compCal.Time(); set) until = untilText(at);
    } else if (life->Days > 0) {
      days = compDays;
    }
  }
  // The panel stays open here. composer closes it once Created has changed, so after a refusal the
  // typed name and number are still there to try again.
  state->createKey(std::string(base::trimSpace(compNameEd.editor.text())),
                   std::string(base::trimSpace(compPinEd.editor.text())), capsOn(comp.Rows), days, comp.Folder, once,
                   until);
}

gx::Dims zvnHome::composer(gx::Context& ctx) {
  const zvnComposer& comp = fs.comp;
  // Created is compared with the last value seen, so each success clears the fields and closes the
  // panel once. This and the number check run before the early return below, which keeps the
  // editors in step while the panel is closed.
  if (comp.Created != compCreated) {
    compCreated = comp.Created;
    if (openRow == kComposerRow) openRow.clear();
    compNameEd.editor.setText("");
    compPinEd.editor.setText("");
  }
  // The editor is refilled only when PinSeq changes, so a number typed by hand is not overwritten
  // every frame. This comes after the clearing above so that a number arriving in the same frame
  // as a creation remains.
  if (comp.PinSeq != compPinSeq) {
    compPinSeq = comp.PinSeq;
    compPinEd.editor.setText(comp.Pin);
  }
  if (openRow != kComposerRow) return {};

  const HomeColors& h = homeColors;
  const grantui::Style style = zvnGrantStyle();
  const gx::Color error = paletteColor(Role::Error);
  const int level = matchedLevel(comp);
  // The host's word for a custom choice is shown only when some capability is set and no level
  // matches exactly.
  const std::string custom = level < 0 && !comp.Caps.empty() ? comp.Custom : std::string();
  std::string createLabel = "Create key";
  if (comp.Busy) {
    createLabel = "Working\u2026";
  } else if (level >= 0) {
    createLabel = std::string(uitext::T("Create key \u00b7 ")) + base::toLowerAscii(comp.Levels[size_t(level)].Name);
  } else if (!comp.PresetName.empty() && comp.PresetName != comp.Custom) {
    // A preset name equal to the custom word names no preset, so the button then keeps its plain
    // label.
    createLabel = std::string(uitext::T("Create key \u00b7 ")) + base::toLowerAscii(comp.PresetName);
  }

  // The name and number blocks.
  const zvnLabel nameKicker(th, "NEW KEY", toGx(h.accent), gx::Weight::Bold, 9);
  const zvnLabel nameNote(th, "A name you will recognise in this list.", toGx(h.muted), gx::Weight::Normal, 9);
  // This and the following blocks capture locals by reference and run during layout, so whatever
  // they use must live until the layout call at the end returns.
  auto nameField = [&](gx::Context& c) {
    return zvnHomeEditor(th, compNameEd, "Who is it for? \u00b7 the printer \u00b7 Maria from support", c);
  };
  auto nameBlock = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, {gx::Rigid(nameKicker), gx::Rigid(spacer(6)),
                                                          gx::Rigid(nameField), gx::Rigid(spacer(4)),
                                                          gx::Rigid(nameNote)});
  };
  const zvnLabel numberKicker(th, "THE NUMBER", toGx(h.muted), gx::Weight::Bold, 9);
  const zvnLabel numberNote(th, "Give this number to the person who needs it. It is not shown again.",
                            toGx(h.muted), gx::Weight::Normal, 9);
  const grantui::ChipWidget generate = style.Chip(th, "Generate", false, &genBtn);
  auto numberField = [&](gx::Context& c) { return zvnHomeEditor(th, compPinEd, "six digits", c); };
  auto numberRow = [&](gx::Context& c) { return uikit::Row(c, numberField, {generate}); };
  auto numberBlock = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, {gx::Rigid(numberKicker), gx::Rigid(spacer(6)),
                                                          gx::Rigid(numberRow), gx::Rigid(spacer(4)),
                                                          gx::Rigid(numberNote)});
  };
  auto topRow = [&](gx::Context& c) {
    gx::Context full = c;
    // Raising the minimum width to the maximum makes the row fill the panel instead of shrinking
    // to its contents.
    full.cs.min.x = full.cs.max.x;
    // The width tested is the room this row is given, not the window's, so a narrow panel in a
    // wide window stacks as well.
    if (c.cs.max.x < c.dp(kStackBelowDp)) {
      return gx::Flex{.axis = gx::Axis::Vertical}.layout(
          full, {gx::Rigid(nameBlock), gx::Rigid(spacer(10)), gx::Rigid(numberBlock)});
    }
    return gx::Flex{.axis = gx::Axis::Horizontal}.layout(
        full, {gx::Flexed(1, nameBlock), gx::Rigid(spacerW(14)), gx::Flexed(1, numberBlock)});
  };

  // What the key opens.
  std::vector<grantui::Level> levelItems;
  // Items and clickables are parallel lists, and the pool index is the one handleComposer reads. A
  // different order here would make a card act for another level.
  std::vector<gx::Clickable*> levelClicks;
  for (size_t i = 0; i < comp.Levels.size(); ++i) {
    levelItems.push_back({comp.Levels[i].Name, comp.Levels[i].Detail});
    levelClicks.push_back(&pooled(compLevelBtns, i));
  }
  std::vector<grantui::Cap> capItems;
  std::vector<gx::Clickable*> capClicks;
  for (size_t i = 0; i < comp.Rows.size(); ++i) {
    const zvnCap& row = comp.Rows[i];
    capItems.push_back({.Key = row.Key, .Label = row.Label, .Detail = row.Detail, .On = row.On, .Heavy = row.Heavy});
    capClicks.push_back(&pooled(compRowBtns, i));
  }
  // With no folder the label stays empty and folderName is not asked.
  const std::string folderLabel = comp.Folder.empty() ? std::string() : folderName(comp.Folder);
  const grantui::Folder folder{.Pick = comp.FolderPick,
                               .Path = comp.Folder,
                               .Label = folderLabel,
                               .Busy = comp.Busy,
                               .AllBtn = &compFolderAllBtn,
                               .PickBtn = &compFolderBtn};
  auto levels = [&](gx::Context& c) { return style.Levels(c, th, levelItems, level, levelClicks); };
  auto fineTune = [&](gx::Context& c) {
    return style.FineTune(c, th, true, nullptr, capItems, capClicks, folder, comp.Sentence, custom);
  };

  // How long it lasts.
  std::vector<grantui::Life> lifeItems;
  std::vector<gx::Clickable*> lifeClicks;
  for (size_t i = 0; i < comp.Lives.size(); ++i) {
    const zvnLife& life = comp.Lives[i];
    lifeItems.push_back({.Name = life.Name, .Once = life.Once, .Days = life.Days, .Date = life.Date});
    lifeClicks.push_back(&pooled(compLifeBtns, i));
  }
  // The stepper's minus and plus follow the lifetimes, in the order handleComposer reads them.
  lifeClicks.push_back(&pooled(compLifeBtns, comp.Lives.size()));
  lifeClicks.push_back(&pooled(compLifeBtns, comp.Lives.size() + 1));
  // compLife may point past the list while the host's lifetimes are not there yet; the note is
  // then empty.
  const bool lifeSelected = compLife >= 0 && size_t(compLife) < comp.Lives.size();
  const std::string lifeNote = lifeSelected ? comp.Lives[size_t(compLife)].Detail : std::string();
  auto lifespan = [&](gx::Context& c) {
    return style.Lifespan(c, th, lifeItems, compLife, lifeClicks, compDays, &compCal, lifeNote);
  };

  const zvnLabel errLine(th, comp.Err, error, gx::Weight::Medium, 10);
  auto actions = [&](gx::Context& c) {
    // Dimming shows that work is under way; createKey itself drops a press while Busy is set.
    return style.Actions(c, th, {.Text = "Cancel", .Btn = &compCancelBtn},
                         {.Text = createLabel, .Kind = grantui::Primary, .Btn = &compCreateBtn, .Dim = comp.Busy});
  };
  const grantui::LabelWidget what = style.Question(th, "What may they do?");
  const grantui::LabelWidget howLong = style.Question(th, "How long?");
  const spacer gap14(14), gap8(8), gap10(10);
  auto column = [&](gx::Context& c) {
    std::vector<gx::FlexChild> items{gx::Rigid(topRow), gx::Rigid(gap14), gx::Rigid(what),  gx::Rigid(gap8),
                                     gx::Rigid(levels), gx::Rigid(gap10), gx::Rigid(fineTune), gx::Rigid(gap14),
                                     gx::Rigid(howLong), gx::Rigid(gap8), gx::Rigid(lifespan)};
    // The gap is added together with the error line, so a composer without an error shows no empty
    // band.
    if (!comp.Err.empty()) {
      items.push_back(gx::Rigid(gap10));
      items.push_back(gx::Rigid(errLine));
    }
    items.push_back(gx::Rigid(gap14));
    items.push_back(gx::Rigid(actions));
    gx::Context full = c;
    full.cs.min.x = full.cs.max.x;
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(full, items);
  };
  auto panel = [&](gx::Context& c) {
    // A choice the host marks as wide turns the panel's border to the error colour.
    return zvnHomePanel(c, toGx(h.card), comp.Wide ? error : toGx(h.line), 14, 14, column);
  };
  // The space below belongs to the composer, so a closed one, which returns empty dimensions,
  // leaves no gap above the list.
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(ctx, {gx::Rigid(panel), gx::Rigid(spacer(12))});
}

}  // namespace viewerapp
