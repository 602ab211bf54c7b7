// The file rows, their column titles and the row menu: the texts a row and a title show for the
// columns a pane has room for, the row fills; then through real frames over a local folder: rows
// drawn with their texts, pointer clicks with Shift and Ctrl over rows A to E, title clicks that
// sort and mark the sorted column, a grip drag that widens its column, the row menu's items,
// count and place, and the rows of a long folder that take input.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "base/format.h"
#include "support/temp_dir.h"
#include "uitext/uitext.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/pane_model.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/window/frame_snapshot.h"
#include "viewerapp/window/window_fixture.h"
#include "viewerapp/workspace/files/file_actions.h"
#include "viewerapp/workspace/files/file_row.h"
#include "viewerapp/workspace/files/file_workspace.h"
#include "viewerapp/workspace/files/pane_state.h"
#include "viewerapp/workspace/files/row_menu.h"

namespace viewerapp::testing_window {
namespace {

namespace fs = std::filesystem;

// A local time as Unix seconds (the date cell shows local time).
int64_t localTime(int year, int month, int day, int hour, int minute) {
  // std::tm counts years from 1900 and months from 0, so 7 March 2026 becomes tm_year 126 and
  // tm_mon 2. With tm_isdst at -1 mktime works out daylight saving itself; a fixed 0 would put
  // summer times an hour off in zones that have it. Building the time locally keeps the expected
  // "07 Mar 09:05" the same in each time zone.
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  return int64_t(std::mktime(&t));
}

// The exact product is 2516582.4; the fraction is dropped because a file has whole bytes, and the
// size still rounds to "2.4 MB".
constexpr int64_t kTwoPointFourMB = 2516582;  // 2.4 × 1024 × 1024

// A width of 0 means the pane has no room for that column. W holds type, date and size at 0, 1 and
// 2, while titles count the name as 0, so title n belongs to W[n - 1].
fileLayout layoutShowing(bool type, bool date, bool size) {
  fileLayout l{.Icon = 38, .Name = 200};
  l.W = {type ? 72 : 0, date ? 124 : 0, size ? 88 : 0};
  return l;
}

// The second line gathers just the values whose columns are hidden, in the fixed order type, size,
// date. Nothing is lost when a pane narrows and nothing is shown twice when it widens.
TEST(FileRowTexts, HiddenColumnsMoveUnderTheName) {
  const int64_t march7 = localTime(2026, 3, 7, 9, 5);
  const wire::DirEntry pdf{.Name = "report.pdf", .Size = kTwoPointFourMB, .Mtime = march7};
  const wire::DirEntry folder{.Name = "photos", .IsDir = true, .Items = 12};
  struct kase {
    wire::DirEntry entry;
    fileLayout layout;
    std::string want;
  };
  // With the size column alone in view, "2.4 MB" leaves the line and type and date stay; with all
  // three in view the line is empty. The folder has no time set, so its date is a dash, and its
  // item count stands where a file has its size.
  const kase cases[] = {
      {pdf, layoutShowing(false, false, false), "PDF  ·  2.4 MB  ·  07 Mar 09:05"},
      {folder, layoutShowing(false, false, false), "Folder  ·  12 items  ·  —"},
      {pdf, layoutShowing(false, false, true), "PDF  ·  07 Mar 09:05"},
      {pdf, layoutShowing(false, true, true), "PDF"},
      {pdf, layoutShowing(true, true, true), ""},
  };
  for (const kase& k : cases) {
    EXPECT_EQ(fileRowSecondLine(k.entry, k.layout), k.want) << k.entry.Name;
  }
}

// Titles are numbered 0 name, 1 type, 2 date, 3 size, and the arrow points up for ascending. A
// pane sorted by a column it does not show would give no hint of its order, so the name title then
// names that column.
TEST(FileRowTexts, TheSortedColumnCarriesTheArrowOrTheNameTitleNamesIt) {
  struct kase {
    paneSort sort;
    fileLayout layout;
    int title;
    std::string want;
  };
  // The same sort is tried with its column hidden and shown. Size descending gives "NAME · SIZE ▼"
  // while the size column has no width; once it has one, title 0 is a plain "NAME" and title 3
  // carries "SIZE ▼". Under the name the date is called "DATE", shorter than its own title "DATE
  // MODIFIED".
  const kase cases[] = {
      {{sortKey::Name, true}, layoutShowing(true, true, true), 0, "NAME ▲"},
      {{sortKey::Name, false}, layoutShowing(true, true, true), 3, "SIZE"},
      {{sortKey::Size, false}, layoutShowing(false, false, false), 0, "NAME · SIZE ▼"},
      {{sortKey::Size, false}, layoutShowing(false, false, true), 0, "NAME"},
      {{sortKey::Size, false}, layoutShowing(false, false, true), 3, "SIZE ▼"},
      {{sortKey::Modified, true}, layoutShowing(false, false, true), 0, "NAME · DATE ▲"},
      {{sortKey::Modified, true}, layoutShowing(false, true, true), 2, "DATE MODIFIED ▲"},
      {{sortKey::Type, false}, layoutShowing(false, true, true), 0, "NAME · TYPE ▼"},
      {{sortKey::Type, true}, layoutShowing(true, true, true), 1, "TYPE ▲"},
      // A key from nowhere marks nothing.
      {{static_cast<sortKey>(7), true}, layoutShowing(false, false, false), 0, "NAME"},
  };
  for (const kase& k : cases) {
    EXPECT_EQ(fileColumnTitle(k.title, k.sort, k.layout), k.want)
        << "title " << k.title << " sort " << sortKeyNumber(k.sort.key) << (k.sort.asc ? " asc" : " desc");
  }
}

// In another language the titles, the types and the counts come from the table, each part on
// its own: a title with its arrow, or a line joined from parts, is no text the table knows.
TEST(FileRowTexts, TitlesTypesAndCountsSpeakTheInterfaceLanguage) {
  // The interface language is shared by the whole process, so the destructor puts English back
  // however the test ends; later tests compare English texts.
  struct LanguageGuard {
    ~LanguageGuard() { uitext::Set("en"); }
  } guard;
  uitext::Set("es");
  const wire::DirEntry photos{.Name = "photos", .IsDir = true, .Items = 12};
  const wire::DirEntry single{.Name = "single", .IsDir = true, .Items = 1};
  const wire::DirEntry readme{.Name = "README", .Size = 10};
  struct kase {
    const char* what;
    std::string got, want;
  };
  // The got strings are computed while this array is built, so the language must be set before it.
  // README has no extension to take a type from and reads as a plain file, and the counts 1 and 12
  // cover the singular and the plural.
  const kase cases[] = {
      {"sorted name title", fileColumnTitle(0, {sortKey::Name, true}, layoutShowing(true, true, true)), "NOMBRE ▲"},
      {"name title naming a hidden sort", fileColumnTitle(0, {sortKey::Size, false}, layoutShowing(false, false, false)),
       "NOMBRE · TAMAÑO ▼"},
      {"sorted date title", fileColumnTitle(2, {sortKey::Modified, true}, layoutShowing(false, true, true)),
       "MODIFICADO ▲"},
      {"folder under its name", fileRowSecondLine(photos, layoutShowing(false, false, false)),
       "Carpeta  ·  12 elementos  ·  —"},
      {"file without a type", fileRowSecondLine(readme, layoutShowing(false, true, true)), "Archivo"},
      {"one item", fileItemCount(single), "1 elemento"},
      {"many items", fileItemCount(photos), "12 elementos"},
  };
  for (const kase& k : cases) EXPECT_EQ(k.got, k.want) << k.what;
}

// The alphas 46, 23 and 22 all differ, which lets the pointer test further down recognise a row's
// state from the alpha alone. A hovered row that is not selected is tinted with the text colour,
// not the accent.
TEST(FileRowTexts, SelectedAndHoveredRowsAreFilledByState) {
  struct kase {
    bool selected, hovered;
    gx::Color want;
  };
  const kase cases[] = {
      {true, true, paletteColor(Role::Accent).withAlpha(46)},
      {true, false, paletteColor(Role::Accent).withAlpha(23)},
      {false, true, paletteColor(Role::Text).withAlpha(22)},
      {false, false, gx::kTransparent},
  };
  for (const kase& k : cases) {
    EXPECT_EQ(fileRowFill(k.selected, k.hovered), k.want) << "selected " << k.selected << " hovered " << k.hovered;
  }
}

// Real frames of the Files tab over a local folder the test fills.
class FileRowsTest : public WindowTest {
 protected:
  // Ends the sessions while the saver, the pipe and the directories below still exist; the base
  // class destructor would run after they are gone.
  ~FileRowsTest() override { endSessions(); }

  // localBrowse only asks for the folder. The listing arrives later, so callers go on with
  // untilRows before they touch a row.
  std::shared_ptr<App> withFolder(const std::string& dir) {
    auto app = linkedWithFiles(pipe_, saver_);
    app->files().localBrowse(dir, "");
    return app;
  }
  // Frames until the local pane shows `rows` rows (the listing arrived).
  static void untilRows(gx::Harness& h, ui& view, App& app, size_t rows) {
    // A failed ASSERT leaves this helper but not the test that called it, so the message carries
    // the row count for whatever fails next. The count must match exactly: subfolders count as
    // rows too.
    ASSERT_TRUE(testing_support::eventually([&] {
      frame(h, view, app);
      return view.local->vis.out.size() == rows;
    })) << "the local pane shows " << view.local->vis.out.size() << " rows";
    // One more frame with the listing complete, so that the areas and texts read next belong to
    // the final rows.
    frame(h, view, app);
  }
  // The workspace alone over an area of `size` px, as the session layout hands it the stage.
  static void workspaceFrame(gx::Harness& h, ui& view, App& app, gx::Point size) {
    // Skips the window around the workspace and gives it tight constraints, so the panes get
    // exactly the asked size. The snapshot is taken inside the frame, from the state being drawn.
    h.frame([&](gx::Frame& f) {
      gx::Context ctx = f.context().withConstraints(gx::Constraints::tight(size));
      frameSnap snap = takeFrameSnapshot(app, view.files, snapPanes::Take);
      zvnFileWorkspace(view, app, snap, {}, ctx);
    });
  }
  std::string makeFiles(const std::string& sub, std::initializer_list<const char*> names) {
    const std::string dir = here_.file(sub);
    fs::create_directories(dir);
    // Each temporary stream closes at the end of its statement, so the files are complete, one
    // byte long, before the folder is listed.
    for (const char* n : names) std::ofstream(dir + "/" + n) << "x";
    return dir;
  }
  // A primary click on `tag` with the modifier key held, then the frame that acts on it. Time
  // moves on past a double click's reach first, so each click counts once.
  static void clickWith(gx::Harness& h, ui& view, App& app, gx::Tag tag, gx::Key modifier = gx::Key::Unknown) {
    h.clock().advance(std::chrono::seconds(1));
    if (modifier != gx::Key::Unknown) h.keyDown(modifier);
    clickOn(h, view, app, tag);
    // A move onto another control, the press and the release may each take a frame of their own.
    h.settle([&](gx::Frame& f) { view.layout(app, f.context()); });
    // The key is let go only after the frames have settled: the click may be handled in one of
    // them, and without the key held it would count as a plain click.
    if (modifier != gx::Key::Unknown) h.keyUp(modifier);
  }

  testsupport::TempDir here_;
  // Kept apart from here_, so the transfers file cannot turn up in a folder under test and upset
  // the row counts.
  testsupport::TempDir transfersDir_;
  // The lambda reads transfersDir_, which is why the saver is declared after it and destroyed
  // before it.
  xferSaver saver_{{.where = [this] { return xferStoreLocation{transfersDir_.file("transfers.json"), false}; }}};
  testing_support::KeyedPipe pipe_;
};

TEST_F(FileRowsTest, RowsShowTheirCellsOrASecondLineWhenThePaneIsNarrow) {
  const std::string dir = here_.file("docs");
  fs::create_directories(dir + "/photos");
  const std::string pdf = dir + "/report.pdf";
  std::ofstream(pdf).close();
  // Resizing gives the file its length without writing 2.4 MB of data; the pane shows the length
  // alone.
  fs::resize_file(pdf, kTwoPointFourMB);
  const int64_t march7 = localTime(2026, 3, 7, 9, 5);
  const timespec times[2] = {{march7, 0}, {march7, 0}};
  // Has to follow the resize, which would set the modification time to now. Both entries of times
  // are filled because utimensat takes the access time first and the modification time second.
  ASSERT_EQ(utimensat(AT_FDCWD, pdf.c_str(), times, 0), 0);
  auto app = withFolder(dir);
  auto view = filesUI();

  gx::Harness wide({.size = {1400, 800}});
  untilRows(wide, *view, *app, 2);
  for (const char* text : {"NAME ▲", "TYPE", "DATE MODIFIED", "SIZE", "report.pdf", "PDF", "2.4 MB", "07 Mar 09:05",
                           "photos", "Folder"}) {
    EXPECT_TRUE(shows(wide, text)) << text << " in " << testsupport::joinedText(drawnOps(wide));
  }
  EXPECT_FALSE(shows(wide, "PDF  ·  2.4 MB  ·  07 Mar 09:05"));
  // Titles and cells line up: each data title starts where its column's text does.
  const auto all = drawnOps(wide);
  struct column {
    int title;
    const char* cellText;
  };
  // Pairs each data title with the one cell text of its column. The left edge of the title's
  // button must equal that of the cell's text exactly, so an inset changed on one side alone fails
  // here.
  for (const column& c : {column{1, "PDF"}, column{2, "07 Mar 09:05"}, column{3, "2.4 MB"}}) {
    const auto text = textOp(all, c.cellText);
    ASSERT_TRUE(text) << c.cellText;
    EXPECT_EQ(areaOf(wide, &view->local->hdrBtns[size_t(c.title)]).min.x, text->second.rect.min.x) << c.cellText;
  }

  // Stacked panes 260 px wide leave room for the name column alone.
  gx::Harness narrow({.size = {260, 900}});
  // The same view is drawn in a second, narrower harness: which columns show depends on the width
  // at hand, so "report.pdf" now carries its type, size and date on the second line.
  workspaceFrame(narrow, *view, *app, {260, 900});
  workspaceFrame(narrow, *view, *app, {260, 900});
  EXPECT_TRUE(shows(narrow, "PDF  ·  2.4 MB  ·  07 Mar 09:05")) << testsupport::joinedText(drawnOps(narrow));
  EXPECT_FALSE(shows(narrow, "DATE MODIFIED"));
  EXPECT_TRUE(shows(narrow, "NAME ▲"));
}

TEST_F(FileRowsTest, ACutFolderShowsItsNameMutedAndKeepsItsAmberTile) {
  const std::string dir = makeFiles("cut", {"a.txt"});
  fs::create_directories(dir + "/photos");
  auto app = withFolder(dir);
  auto view = filesUI();
  gx::Harness h({.size = {1400, 800}});
  untilRows(h, *view, *app, 2);
  Files* engine = files_;
  ASSERT_NE(engine, nullptr);
  // The cut is set on the Files object and not on the view, so the muted name also shows that a
  // frame picks the cut up. a.txt lies in the same folder but is not in the cut, and keeps the
  // normal colour.
  engine->setCut(false, dir, {wire::DirEntry{.Name = "photos", .IsDir = true}});
  frame(h, *view, *app);
  const auto all = drawnOps(h);
  const auto photos = textOp(all, "photos"), file = textOp(all, "a.txt");
  ASSERT_TRUE(photos && file);
  EXPECT_EQ(photos->second.color, paletteColor(Role::MutedText)) << "marked for a move";
  EXPECT_EQ(file->second.color, paletteColor(Role::Text));
  int amberTiles = 0, fileTiles = 0;
  // Tiles are recognised by their exact fill, amber for a folder and the accent at alpha 22 for a
  // file. Row fills cannot be mistaken for them: nothing is selected here, and a hovered row uses
  // the text colour.
  for (const auto& d : testsupport::ofKind(all, gx::detail::OpKind::FillRoundRect)) {
    if (d.color == gx::Color{231, 185, 0, 22}) ++amberTiles;
    if (d.color == paletteColor(Role::Accent).withAlpha(22)) ++fileTiles;
  }
  EXPECT_EQ(amberTiles, 1) << "the cut folder keeps its tint";
  EXPECT_EQ(fileTiles, 1);
}

TEST_F(FileRowsTest, PointerClicksOnDrawnRowsSelectWithShiftAndCtrl) {
  auto app = withFolder(makeFiles("five", {"A", "B", "C", "D", "E"}));
  auto view = filesUI();
  gx::Harness h({.size = {1400, 800}});
  untilRows(h, *view, *app, 5);
  constexpr int A = 0, B = 1, C = 2, D = 3, E = 4;
  struct step {
    int row;
    gx::Key modifier;
    std::set<std::string> want;
    int wantAnchor;
  };
  // The steps build on each other. Shift selects from the anchor to the clicked row, replaces the
  // earlier range and leaves the anchor: from C, a click on A gives A to C, then one on E gives C
  // to E. Ctrl on D takes D out and makes it the anchor, so Shift on B then gives B to D and drops
  // E. A plain click starts over with its own row.
  const step steps[] = {
      {C, gx::Key::LeftShift, {"C"}, C},  // no anchor yet: a plain click
      {A, gx::Key::LeftShift, {"A", "B", "C"}, C},
      {E, gx::Key::LeftShift, {"C", "D", "E"}, C},
      {D, gx::Key::LeftControl, {"C", "E"}, D},
      {B, gx::Key::LeftShift, {"B", "C", "D"}, D},
      {A, gx::Key::Unknown, {"A"}, A},
  };
  for (const step& s : steps) {
    clickWith(h, *view, *app, &view->local->rows.at(s.row).click, s.modifier);
    EXPECT_EQ(view->local->sel, s.want) << "click on row " << s.row;
    EXPECT_EQ(view->local->anchor, s.wantAnchor) << "click on row " << s.row;
  }
  // The selected row is drawn on the selected fill.
  frame(h, *view, *app);
  // The last step clicked A, so the pointer still rests on it and the row is both selected and
  // hovered.
  const auto fill = fillBehind(h, "A");
  ASSERT_TRUE(fill);
  EXPECT_EQ(fill->a, 46) << "selected and under the pointer";
  // This point lies away from the rows. Two frames follow each move because the move may take one
  // of its own before the fill changes.
  h.move({5, 5});
  frame(h, *view, *app);
  frame(h, *view, *app);
  EXPECT_EQ(fillBehind(h, "A")->a, 23) << "selected";
  h.move(mid(areaOf(h, &view->local->rows.at(B).click)));
  frame(h, *view, *app);
  frame(h, *view, *app);
  EXPECT_EQ(fillBehind(h, "B")->a, 22) << "under the pointer";
}

TEST_F(FileRowsTest, ADoubleClickOnAFolderRowListsItWithNothingSelected) {
  const std::string dir = makeFiles("outer", {"z.txt"});
  fs::create_directories(dir + "/docs");
  std::ofstream(dir + "/docs/inner.txt") << "x";
  auto app = withFolder(dir);
  auto view = filesUI();
  gx::Harness h({.size = {1400, 800}});
  untilRows(h, *view, *app, 2);
  ASSERT_TRUE(shows(h, "docs"));
  const auto at = h.pointOn(&view->local->rows.at(0).click);  // folders come first
  ASSERT_TRUE(at);
  // Two clicks at the same point with no clock advance between them make the double click;
  // clickWith cannot be used, as it moves the clock on by a second each time.
  h.click(*at);
  h.click(*at);  // the clock stands still: well inside a double click
  h.settle([&](gx::Frame& f) { view->layout(*app, f.context()); });
  ASSERT_TRUE(testing_support::eventually([&] {
    frame(h, *view, *app);
    return shows(h, "inner.txt");
  })) << testsupport::joinedText(drawnOps(h));
  EXPECT_EQ(app->files().view().local.path, dir + "/docs");
  // The selection holds names, and a name from the outer folder would mean nothing in the new
  // listing, so it has to be empty after the change of folder.
  EXPECT_TRUE(view->local->sel.empty());
}

TEST_F(FileRowsTest, TitleClicksSortAndMarkTheSortedColumn) {
  const std::string dir = makeFiles("sizes", {"small"});
  // 4096 bytes against the one byte of "small". "big" also comes first by name, so it is the
  // ascending size sort that turns the drawn order round.
  std::ofstream(dir + "/big") << std::string(4096, 'x');
  auto app = withFolder(dir);
  auto view = filesUI();
  gx::Harness h({.size = {1400, 800}});
  untilRows(h, *view, *app, 2);
  // Takes the order from where the names are drawn, not from the pane's list, so it tests what the
  // user sees.
  auto nameOrder = [&] {
    const auto all = drawnOps(h);
    const auto big = textOp(all, "big"), small = textOp(all, "small");
    return big && small && big->second.rect.min.y < small->second.rect.min.y ? "big first" : "small first";
  };
  EXPECT_STREQ(nameOrder(), "big first");
  // Planted by hand, and again after each step, so that the reset to -1 can be seen. The anchor is
  // a row index and would point at another file once the rows are reordered.
  view->local->anchor = 1;
  struct step {
    int title;
    paneSort want;
    const char* shown;
    const char* order;
  };
  // The first click on SIZE sorts descending, so the largest file leads; the second click on the
  // same title reverses it. NAME starts ascending, whatever direction the sort before it had.
  const step steps[] = {
      {3, {sortKey::Size, false}, "SIZE ▼", "big first"},
      {3, {sortKey::Size, true}, "SIZE ▲", "small first"},
      {0, {sortKey::Name, true}, "NAME ▲", "big first"},
  };
  for (const step& s : steps) {
    clickWith(h, *view, *app, &view->local->hdrBtns[size_t(s.title)]);
    EXPECT_EQ(view->local->sort, s.want) << s.shown;
    EXPECT_EQ(view->local->anchor, -1) << "a title click drops the anchor";
    frame(h, *view, *app);
    EXPECT_TRUE(shows(h, s.shown)) << s.shown << " in " << testsupport::joinedText(drawnOps(h));
    EXPECT_STREQ(nameOrder(), s.order) << s.shown;
    view->local->anchor = 1;
  }
  // Titles of other columns are muted until the pointer is over them.
  auto typeColor = [&] { return textOp(drawnOps(h), "TYPE")->second.color; };
  h.move({5, 5});
  frame(h, *view, *app);
  frame(h, *view, *app);
  EXPECT_EQ(typeColor(), paletteColor(Role::MutedText));
  h.move(mid(areaOf(h, &view->local->hdrBtns[1])));
  frame(h, *view, *app);
  frame(h, *view, *app);
  EXPECT_EQ(typeColor(), paletteColor(Role::Text));
  // The pointer is over TYPE at this moment, so the sorted title owes its full colour to the sort
  // and not to hovering.
  EXPECT_EQ(textOp(drawnOps(h), "NAME ▲")->second.color, paletteColor(Role::Text)) << "the sorted column";

  // Sorted by size in a pane with no room for the size column: the name title says so.
  view->local->sort = {sortKey::Size, false};
  gx::Harness narrow({.size = {260, 900}});
  workspaceFrame(narrow, *view, *app, {260, 900});
  workspaceFrame(narrow, *view, *app, {260, 900});
  EXPECT_TRUE(shows(narrow, "NAME · SIZE ▼")) << testsupport::joinedText(drawnOps(narrow));
}

TEST_F(FileRowsTest, DraggingAGripLeftWidensItsColumnWithinItsLimits) {
  auto app = withFolder(makeFiles("one", {"a.txt"}));
  auto view = filesUI();
  gx::Harness h({.size = {2000, 800}});  // room for the widest column
  untilRows(h, *view, *app, 1);
  // The grip at index 2 goes with W[2] and with title 3, the size column. It sits on the column's
  // left edge, which is why dragging to the left widens it.
  const gx::Tag sizeGrip = view->local->cols.grip[2].target.tag();
  const auto at = h.pointOn(sizeGrip);
  ASSERT_TRUE(at) << "the size column's grip is drawn over the titles";
  const gx::RectF sizeTitle = areaOf(h, &view->local->hdrBtns[3]);
  EXPECT_NEAR(mid(areaOf(h, sizeGrip)).x, sizeTitle.min.x, 1) << "centred on the column's left edge";

  // The press gets a frame of its own, so the grip is held before the pointer starts to move.
  h.press(*at);
  frame(h, *view, *app);
  h.move(*at - gx::PointF{30, 0});
  frame(h, *view, *app);
  // 88 is the width the column starts with; 30 px to the left make it 118.
  EXPECT_EQ(view->local->cols.W[2], 88 + 30);
  // The distance counts from the press and not from the last move: 88 + 900 = 988 is held at the
  // upper limit, and the next move, 900 px to the right of the press, would give a negative width
  // and is held at the lower one.
  h.move(*at - gx::PointF{900, 0});
  frame(h, *view, *app);
  EXPECT_EQ(view->local->cols.W[2], kMaxDataColumnDp);
  h.move(*at + gx::PointF{900, 0});
  frame(h, *view, *app);
  EXPECT_EQ(view->local->cols.W[2], kMinDataColumnDp);
  h.release(*at + gx::PointF{900, 0});
  frame(h, *view, *app);
  EXPECT_EQ(view->local->cols.held, -1);
  // The release changes no width; this frame draws the titles and the grip at the width the drag
  // ended with.
  frame(h, *view, *app);
  EXPECT_NEAR(mid(areaOf(h, sizeGrip)).x, areaOf(h, &view->local->hdrBtns[3]).min.x, 1) << "the grip moved with it";
  EXPECT_EQ(areaOf(h, &view->local->hdrBtns[3]).w(), float(kMinDataColumnDp));
}

TEST_F(FileRowsTest, TheRowMenuOffersItsItemsForTheSelectionAndCopiesPaths) {
  const std::string dir = makeFiles("menu", {"a.txt", "b.txt", "c.txt", "d.txt"});
  auto app = withFolder(dir);
  auto view = filesUI();
  gx::Harness h({.size = {1400, 800}});
  untilRows(h, *view, *app, 4);
  // Press and release each get a frame, and the last one draws the menu they opened, so callers
  // can look for its items straight away.
  auto rightPressOnRow = [&](size_t row) {
    const gx::PointF p = mid(areaOf(h, &view->local->rows.at(int(row)).click));
    h.press(p, gx::kButtonSecondary);
    frame(h, *view, *app);
    h.release(p, gx::kButtonSecondary);
    frame(h, *view, *app);
    frame(h, *view, *app);
  };

  // The press lands on b.txt, which is one of the three selected rows, so the menu serves the
  // whole selection instead of replacing it with one row.
  view->local->sel = {"a.txt", "b.txt", "c.txt"};
  rightPressOnRow(1);
  ASSERT_TRUE(view->rowMenuOpen);
  EXPECT_TRUE(shows(h, "3 selected"));
  for (const char* item : {"Upload", "Delete", "Copy path"}) EXPECT_TRUE(shows(h, item)) << item;
  // Open and Rename make sense for a single entry, so they are absent for three and present
  // further down for one.
  EXPECT_FALSE(shows(h, "Open"));
  EXPECT_FALSE(shows(h, "Rename"));

  tap(h, *view, *app, &view->rmCopy);
  EXPECT_FALSE(view->rowMenuOpen);
  // Full paths, one to a line in row order and with no line break after the last, ready to paste.
  EXPECT_EQ(h.clipboardText, dir + "/a.txt\n" + dir + "/b.txt\n" + dir + "/c.txt");
  frame(h, *view, *app);
  EXPECT_FALSE(shows(h, "3 selected")) << "a used menu is gone";

  view->local->sel = {"d.txt"};
  rightPressOnRow(3);
  ASSERT_TRUE(view->rowMenuOpen);
  for (const char* item : {"1 selected", "Open", "Upload", "Rename", "Delete", "Copy path"}) {
    EXPECT_TRUE(shows(h, item)) << item;
  }
  EXPECT_FALSE(shows(h, "Download")) << "only the remote pane downloads";
}

TEST_F(FileRowsTest, TheRemotePanesMenuDownloads) {
  auto view = makeUI();
  std::vector<std::string_view> labels;
  // The item list is asked for directly, with the pane's side and the number selected, so no
  // session or frame is needed.
  for (const rowMenuItem& item : rowMenuItems(*view, true, 2)) labels.push_back(item.label);
  EXPECT_EQ(labels, (std::vector<std::string_view>{"Download", "Delete", "Copy path"}));
  // With one entry selected the transfer is the second item, at index 1; with two selected it
  // comes first. The click it carries must be rmXfer, the one the view acts on.
  EXPECT_EQ(rowMenuItems(*view, true, 1)[1].click, &view->rmXfer);
}

TEST_F(FileRowsTest, AMenuAskedNearTheBottomRightCornerEndsOnIt) {
  auto app = withFolder(makeFiles("corner", {"a.txt", "b.txt"}));
  auto view = filesUI();
  gx::Harness h({.size = {1400, 800}});
  untilRows(h, *view, *app, 2);
  view->local->sel = {"a.txt", "b.txt"};
  // menuTag marks the area the menu is placed in. The asked position is relative to its top left
  // corner, not to the window.
  const gx::RectF pane = areaOf(h, view->local->dnd.menuTag.tag());
  ASSERT_FALSE(pane.empty());
  struct kase {
    gx::PointF asked;
    bool atCorner;
  };
  // Ten pixels from the far corner the card has no room, so it is moved back until its right and
  // bottom edges meet the pane's. At (40, 50) it fits and its top left corner stays where it was
  // asked for.
  for (const kase& k : {kase{{pane.w() - 10, pane.h() - 10}, true}, kase{{40, 50}, false}}) {
    // Setting the three fields by hand stands in for a right press and allows positions where no
    // row lies.
    view->rowMenuOpen = true;
    view->rowMenuRemote = false;
    view->rowMenuAt = k.asked;
    frame(h, *view, *app);
    // The card is tagged with the address of rowMenuAt, which is how its drawn area is found.
    const gx::RectF card = areaOf(h, &view->rowMenuAt);
    ASSERT_FALSE(card.empty()) << "the card is drawn";
    if (k.atCorner) {
      EXPECT_EQ(card.max.x, pane.max.x);
      EXPECT_EQ(card.max.y, pane.max.y);
    } else {
      EXPECT_EQ(card.min.x, pane.min.x + 40);
      EXPECT_EQ(card.min.y, pane.min.y + 50);
    }
  }
  // Only the pane the menu belongs to draws it.
  view->rowMenuRemote = true;
  // The menu is still open and only its side has changed. The position is kept and now counts from
  // the remote pane's corner.
  frame(h, *view, *app);
  const gx::RectF remotePane = areaOf(h, view->remote->dnd.menuTag.tag());
  const gx::RectF card = areaOf(h, &view->rowMenuAt);
  EXPECT_TRUE(remotePane.contains(card.min) && !pane.contains(card.min)) << "the card moved to the remote pane";
}

TEST_F(FileRowsTest, InALongFolderOnlyRowsNearTheShownOnesTakeInput) {
  const std::string dir = here_.file("long");
  fs::create_directories(dir);
  // The numbers are padded to four digits, so name order is number order and row n holds the file
  // numbered n.
  for (int i = 0; i < 1000; ++i) std::ofstream(dir + "/" + base::format("f%04d", i)).close();
  auto app = withFolder(dir);
  auto view = filesUI();
  gx::Harness h({.size = {1400, 1117}});
  untilRows(h, *view, *app, 1000);
  view->local->list.list.scrollTo(500);
  frame(h, *view, *app);
  // The rows expected below depend on 500 being the first shown row and 20 the count. The window
  // height of 1117 is what gives 20, so a changed row height stops the test here instead of
  // failing further on.
  ASSERT_EQ(view->local->list.list.position.first, 500);
  ASSERT_EQ(view->local->list.list.position.count, 20) << "the window shows 20 rows";
  struct kase {
    int row;
    std::set<std::string> want;
  };
  // Rows 500 to 519 are shown, and 32 more on each side take input: 500 - 32 = 468 is the first
  // and 519 + 32 = 551 the last. A click on 467 therefore selects nothing, and those on 552 and
  // 600 leave f0551 selected from the step before.
  const kase cases[] = {
      {467, {}},
      {468, {"f0468"}},
      {551, {"f0551"}},
      {552, {"f0551"}},
      {600, {"f0551"}},
  };
  for (const kase& k : cases) {
    view->local->rows.at(k.row).click.click();  // as a key would press it: the row need not be drawn
    // The click is only queued by the line above; the frame hands it to the row, provided the row
    // lies within the range that takes input.
    frame(h, *view, *app);
    EXPECT_EQ(view->local->sel, k.want) << "row " << k.row;
  }
}

}  // namespace
}  // namespace viewerapp::testing_window
