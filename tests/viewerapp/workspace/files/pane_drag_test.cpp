// Rows dragged between the two file panes of the Files tab, through the tab's frame over a real
// local folder and a remote listing the test's host gave: presses, drags and drops on the drawn
// rows reach the panes as a person's would. A local row dropped on the remote pane uploads into
// its folder, or into the folder row under the pointer (with the drop ring while over it); the
// selection travels whole and its picture reads "2 files"; a remote row dropped on a local
// folder row downloads into it; a document that does not decode does nothing; and the other
// pane's hot border ends one frame after the drag.
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/pane_drag_data.h"
#include "viewerapp/files/sent_wait.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/kit/session_kit.h"
#include "viewerapp/window/window_fixture.h"
#include "viewerapp/workspace/files/file_pane.h"
#include "viewerapp/workspace/files/pane_state.h"

namespace viewerapp::testing_window {
namespace {

namespace fs = std::filesystem;
using testsupport::Drawn;

class PaneDragTest : public WindowTest {
 protected:
  PaneDragTest() {
    for (const char* name : {"alpha.txt", "beta.txt"}) std::ofstream(here_.file(name)) << "12345678";
    fs::create_directories(here_.file("docs"));
  }
  ~PaneDragTest() override { endSessions(); }

  // A linked session with the files object over the test's folder; the remote pane shows the
  // host's C:\Users with a folder Docs and a file notes.txt.
  void SetUp() override {
    app_ = linkedWithFiles(pipe_, saver_);
    wire::Msg listing = msg("fs-listing");
    listing.ID = testing_support::awaitSent(inbox_, "fs-list").ID;
    listing.Path = "C:\\Users";
    listing.Entries = {{.Name = "Docs", .IsDir = true}, {.Name = "notes.txt", .Size = 5}};
    app_->onCtrl(listing);
    app_->files().localBrowse(here_.path(), "");
    view_ = makeUI();
    view_->tab = kTabFiles;
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_EQ(view_->remote->vis.out.size(), 2u) << "the remote listing is shown";
    ASSERT_EQ(view_->local->vis.out.size(), 3u);
  }

  void frame() {
    h_.frame([&](gx::Frame& f) { view_->layout(*app_, f.context()); });
  }
  // The pane's whole area as the last frame drew it.
  gx::RectF paneRect(bool remote) {
    return areaOf(h_, (remote ? view_->remote->dnd : view_->local->dnd).menuTag.tag());
  }
  // A point of the pane below its rows, where a press reaches the pane's drop target.
  gx::PointF belowRows(bool remote) {
    const gx::RectF pane = paneRect(remote);
    const gx::PointF p{pane.min.x + pane.w() / 2, pane.max.y - 20};
    const std::vector<gx::Tag> tags = h_.core().router().tagsAt(p);
    EXPECT_NE(std::find(tags.begin(), tags.end(), &(remote ? view_->remote->dnd : view_->local->dnd)), tags.end());
    return p;
  }
  static int rowNamed(const std::vector<wire::DirEntry>& rows, const std::string& name) {
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].Name == name) return int(i);
    }
    ADD_FAILURE() << name << " is not shown";
    return 0;
  }
  // Where row `name` of a pane was drawn, as a person would point at it.
  gx::PointF rowPoint(bool remote, const std::string& name) {
    const int i = rowNamed(remote ? view_->remote->vis.out : view_->local->vis.out, name);
    const auto p = h_.pointOn(&(remote ? view_->remote->rows : view_->local->rows).at(i).drag);
    EXPECT_TRUE(p) << name << " was not drawn";
    return p.value_or(gx::PointF{});
  }

  // Presses at `from`, moves past the slop, then over `to` (one frame each).
  void dragTo(gx::PointF from, gx::PointF to) {
    h_.press(from);
    frame();
    h_.move(from + gx::PointF{12, 0});
    frame();
    h_.move(to);
    frame();
  }
  void releaseAt(gx::PointF p) {
    h_.release(p);
    frame();  // the drop asks the source
    frame();  // the target takes the document
  }

  // The accent strokes of a width, drawn last frame: the hot border and the drop ring.
  std::vector<Drawn> accentStrokes(float width) {
    std::vector<Drawn> out;
    for (const Drawn& d : testsupport::ofKind(drawnOps(h_), gx::detail::OpKind::StrokeRoundRect)) {
      if (d.color == paletteColor(Role::Accent) && d.f == width) out.push_back(d);
    }
    return out;
  }
  bool hotBorderOn(bool remote) {
    const gx::RectF pane = paneRect(remote);
    for (const Drawn& d : accentStrokes(2)) {
      if (pane.contains(mid(d.rect)) && d.rect.w() > pane.w() / 2 && d.rect.h() > pane.h() / 2) return true;
    }
    return false;
  }
  // The picture that follows the pointer: its white label (the rows' names are never white).
  bool pictureReads(std::string_view text) {
    for (const Drawn& d : drawnOps(h_)) {
      if (d.kind == gx::detail::OpKind::Text && d.text == text && d.color == gx::Color{255, 255, 255, 255}) return true;
    }
    return false;
  }

  // The host's requests to list `folder`: an upload batch lists its destination first. (The path
  // editor's completions list folders too, but only the one holding the pane's folder.)
  std::vector<wire::Msg> listingsOf(const std::string& folder) {
    std::vector<wire::Msg> out;
    for (const wire::Msg& m : inbox_.sent()) {
      if (m.Kind == "fsx-readdir" && m.Path == folder) out.push_back(m);
    }
    return out;
  }
  bool awaitListings(const std::string& folder, size_t count) {
    return testing_support::eventually([&] { return listingsOf(folder).size() >= count; });
  }
  // Answers the host's listing of `folder` with an empty folder.
  void answerEmpty(const std::string& folder) {
    ASSERT_TRUE(awaitListings(folder, 1));
    wire::Msg reply{.Kind = "fsx-r"};
    reply.ID = listingsOf(folder).front().ID;
    pipe_.hostSend(kChannelControl, wire::encode(reply));
  }
  std::vector<xferView> transfers() { return static_cast<Files&>(app_->files()).transfers().views(); }

  testsupport::TempDir here_;
  testsupport::TempDir transfersDir_;
  xferSaver saver_{{.where = [this] { return xferStoreLocation{transfersDir_.file("transfers.json"), false}; }}};
  testing_support::KeyedPipe pipe_;
  testing_support::HostInbox inbox_{pipe_};
  std::shared_ptr<App> app_;
  std::unique_ptr<ui> view_;
  gx::Harness h_{{.size = {1200, 800}}};
};

TEST_F(PaneDragTest, ALocalRowUploadsIntoTheRemoteFolderOrTheFolderRowUnderThePointer) {
  EXPECT_FALSE(hotBorderOn(true));
  dragTo(rowPoint(false, "alpha.txt"), belowRows(true));
  EXPECT_EQ(view_->local->dnd.grabbed, "alpha.txt");
  EXPECT_TRUE(view_->remote->dnd.offered) << "the remote pane takes local rows";
  EXPECT_FALSE(view_->local->dnd.offered) << "a pane never takes its own rows";
  EXPECT_TRUE(hotBorderOn(true));
  EXPECT_FALSE(hotBorderOn(false));
  EXPECT_TRUE(pictureReads("alpha.txt")) << "the picture names the row";
  EXPECT_EQ(h_.cursor(), gx::Cursor::Grabbing);

  releaseAt(belowRows(true));
  EXPECT_FALSE(pictureReads("alpha.txt")) << "the picture goes with the drop";
  EXPECT_TRUE(awaitListings("C:\\Users", 1)) << "into the remote pane's folder";
  // The drag's last frame still reported it; the frame after that has no border.
  EXPECT_TRUE(hotBorderOn(true));
  frame();
  EXPECT_FALSE(hotBorderOn(true)) << "the border ends one frame after the drag";
  EXPECT_TRUE(view_->local->dnd.grabbed.empty());
  EXPECT_FALSE(view_->remote->dnd.offered);

  // Over the folder row Docs the ring shows; the drop goes into Docs.
  const gx::PointF docs = rowPoint(true, "Docs");
  dragTo(rowPoint(false, "beta.txt"), docs);
  h_.move(docs + gx::PointF{3, 1});
  frame();
  EXPECT_EQ(view_->remote->dnd.hoverFolder, "Docs");
  const auto rings = accentStrokes(2);
  const float rowHeight = areaOf(h_, &view_->remote->rows.at(rowNamed(view_->remote->vis.out, "Docs")).click).h();
  const bool ringOnDocs = std::any_of(rings.begin(), rings.end(), [&](const Drawn& d) {
    return d.rect.contains(docs) && d.rect.h() <= rowHeight + 8;
  });
  EXPECT_TRUE(ringOnDocs) << "the drop ring goes round the folder row";
  releaseAt(docs);
  EXPECT_TRUE(awaitListings("C:\\Users\\Docs", 1));
  EXPECT_EQ(listingsOf("C:\\Users").size(), 1u);
  EXPECT_TRUE(view_->remote->dnd.hoverFolder.empty());
}

TEST_F(PaneDragTest, TheSelectionTravelsWholeFromASelectedRow) {
  view_->local->sel = {"alpha.txt", "beta.txt"};
  dragTo(rowPoint(false, "beta.txt"), belowRows(true));
  EXPECT_TRUE(pictureReads("2 files")) << testsupport::joinedText(drawnOps(h_));
  releaseAt(belowRows(true));
  answerEmpty("C:\\Users");
  ASSERT_TRUE(testing_support::eventually([&] { return transfers().size() == 2; }));
  std::vector<std::string> sources;
  for (const xferView& row : transfers()) {
    EXPECT_EQ(row.dir, xferDir::Upload);
    EXPECT_EQ(row.ptr->remoteDir, "C:\\Users");
    sources.push_back(row.ptr->localPath);
  }
  std::sort(sources.begin(), sources.end());
  EXPECT_EQ(sources, (std::vector<std::string>{here_.file("alpha.txt"), here_.file("beta.txt")}));
  EXPECT_EQ(view_->local->sel, (std::set<std::string>{"alpha.txt", "beta.txt"})) << "the drag leaves the selection";
}

TEST_F(PaneDragTest, ARemoteRowDroppedOnALocalFolderRowDownloadsIntoIt) {
  const gx::PointF docs = rowPoint(false, "docs");
  dragTo(rowPoint(true, "notes.txt"), docs);
  EXPECT_TRUE(view_->local->dnd.offered);
  EXPECT_EQ(view_->local->dnd.hoverFolder, "docs");
  EXPECT_TRUE(hotBorderOn(false));
  releaseAt(docs);
  ASSERT_TRUE(testing_support::eventually([&] { return transfers().size() == 1; }));
  const xferView row = transfers().front();
  EXPECT_EQ(row.dir, xferDir::Download);
  EXPECT_EQ(row.name, "notes.txt");
  EXPECT_EQ(row.ptr->localPath, here_.file("docs/notes.txt"));
}

TEST_F(PaneDragTest, ADocumentThatDoesNotDecodeIsIgnored) {
  // Something else in the window offers local rows' type with bytes that are no document.
  gx::Draggable stranger;
  stranger.type = std::string(kLocalRowsType);
  const gx::RectF pane = paneRect(false);
  const gx::PointF strangerAt{pane.min.x + 200, pane.min.y + 8};  // over the pane's title, away from its rows
  auto withStranger = [&] {
    h_.frame([&](gx::Frame& f) {
      gx::Context& ctx = f.context();
      if (auto type = stranger.requested(ctx)) stranger.offer(ctx, *type, "{\"paths\": 7");
      view_->layout(*app_, ctx);
      auto at = ctx.ops.pushOffset(strangerAt);
      gx::Context c = ctx.withConstraints(gx::Constraints::tight({60, 30}));
      stranger.layout(c, [](gx::Context& cc) {
        cc.ops.fillRect(gx::RectF::ofSize(60, 30), gx::Color{200, 60, 60, 255});
        return gx::Dims{60, 30, 0};
      }, {});
    });
  };
  withStranger();
  const auto from = h_.pointOn(&stranger);
  ASSERT_TRUE(from);
  const gx::PointF to = belowRows(true);
  h_.press(*from);
  withStranger();
  h_.move(*from + gx::PointF{20, 0});
  h_.move(to);
  withStranger();
  EXPECT_TRUE(view_->remote->dnd.offered);
  EXPECT_EQ(view_->local->dnd.grabbed, "") << "no row of the pane is dragged";
  h_.release(to);
  for (int i = 0; i < 3; ++i) withStranger();
  EXPECT_FALSE(view_->remote->dnd.offered) << "the drag is over";

  // A real drop after it is the first upload the host is asked about.
  frame();
  EXPECT_EQ(listingsOf("C:\\Users").size(), 0u) << "the stranger's drop sent nothing";
  dragTo(rowPoint(false, "alpha.txt"), belowRows(true));
  releaseAt(belowRows(true));
  EXPECT_TRUE(awaitListings("C:\\Users", 1));
  EXPECT_EQ(listingsOf("C:\\Users").size(), 1u) << "the stranger's drop sent nothing";
}

}  // namespace
}  // namespace viewerapp::testing_window
