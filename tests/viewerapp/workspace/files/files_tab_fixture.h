// Shared set-up of the Files tab tests that lay the tab or its workspace out: the host's answer to
// the remote listing, an upload held under way, a frame of the workspace alone, the tab's area in a window of a size at a
// text size, and the lines of text a frame drew whole (not cut by a clip).
#pragma once

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"
#include "support/text_boxes.h"
#include "viewerapp/window/frame_snapshot.h"
#include "viewerapp/window/window_fixture.h"
#include "viewerapp/workspace/files/file_workspace.h"

namespace viewerapp::testing_window {

class FilesTabTest : public WindowTest {
 protected:
  // Answers the remote listing the session asked for on acceptance: `entries` in /srv.
  static void answerListing(testing_support::HostInbox& inbox, App& app, std::vector<wire::DirEntry> entries) {
    wire::Msg listing{.Kind = "fs-listing"};
    ASSERT_TRUE(testing_support::eventually([&] {
      for (const wire::Msg& m : inbox.sent())
        if (m.Kind == "fs-list") listing.ID = m.ID;
      return listing.ID != 0;
    }));
    listing.Path = "/srv";
    listing.Entries = std::move(entries);
    app.onCtrl(listing);
  }
  // The workspace alone over an area of `size` px, as the session layout hands it the stage.
  static void workspaceFrame(gx::Harness& h, ui& view, App& app, gx::Point size) {
    h.frame([&](gx::Frame& f) {
      gx::Context ctx = f.context().withConstraints(gx::Constraints::tight(size));
      frameSnap snap = takeFrameSnapshot(app, view.files, snapPanes::Take);
      zvnFileWorkspace(view, app, snap, {}, ctx);
    });
  }
  // Starts the upload of a 64 KB file made in `folder` to /srv and waits until it is under way;
  // the link's writes are held from then on (the test lets them go), so that it stays at its
  // first message. Empty, the failure added, where it does not get under way.
  xferRow heldUpload(testing_support::KeyedPipe& pipe, const testsupport::TempDir& folder) {
    std::ofstream(folder.file("big.bin")) << std::string(1 << 16, 'x');
    pipe.viewerEnd->holdWrites(true);
    auto row = files_->transfers().enqueueUpload(folder.file("big.bin"), "/srv", "big.bin", true, 0, "");
    if (!row) {
      ADD_FAILURE() << "the upload was not queued: " << row.error().text();
      return nullptr;
    }
    const bool underWay = testing_support::eventually([&] {
      for (const xferView& v : files_->transfers().views())
        if (v.ptr == *row) return v.state == xferState::Active;
      return false;
    });
    if (!underWay) ADD_FAILURE() << "the upload did not get under way";
    return underWay ? *row : nullptr;
  }
  // Where it goes out of scope, lets the link's held writes go and ends the sessions, waiting
  // for their tasks: a transfer worker saves through the saver the test made, so the sessions
  // must end before it does. Declared after that saver and the session.
  class endsSessions {
   public:
    endsSessions(FilesTabTest& test, testing_support::KeyedPipe& pipe) : test_(test), pipe_(pipe) {}
    ~endsSessions() {
      pipe_.viewerEnd->holdWrites(false);
      test_.endSessions();
    }
    endsSessions(const endsSessions&) = delete;
    endsSessions& operator=(const endsSessions&) = delete;

   private:
    FilesTabTest& test_;
    testing_support::KeyedPipe& pipe_;
  };
  // The tab's area in a window `windowPx` big at a text size: the window less its top bar.
  static gx::Point tabArea(gx::Point windowPx, float scale) {
    return {windowPx.x, windowPx.y - int(std::lround(kTopBarDp * scale))};
  }
  static constexpr float kTopBarDp = 40;  // the desk window's own bar, at every text size
  // The text boxes of the last frame that show this text whole: not cut by a clip.
  static size_t wholeLines(gx::Harness& h, const std::function<bool(std::string_view)>& which) {
    const auto all = drawnOps(h);
    size_t count = 0;
    for (const auto& box : testsupport::textBoxes(h.ops())) {
      if (!which(box.text)) continue;
      for (const auto& op : all) {
        if (op.kind != gx::detail::OpKind::Text || op.text != box.text) continue;
        if (box.box.h() >= op.f - 0.5f) ++count;
        break;
      }
    }
    return count;
  }
  static size_t wholeLines(gx::Harness& h, std::string_view text) {
    return wholeLines(h, [text](std::string_view t) { return t == text; });
  }
};

}  // namespace viewerapp::testing_window
