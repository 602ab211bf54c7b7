// The lines of the transfer shelf: the texts and colours of one transfer (xferRowLines, xferHead),
// a single transfer's row (xferSingleRow; xferRow is already the list's row pointer), a batch's
// summary line (xferGroupRow), and the lines the shelf shows for a transfer list (groupXfers, then
// flattenShelf: newest first, a batch as one expandable line, a batch of one row and a transfer
// outside any batch as a plain row). The rows only draw; their controls are clickables and tags
// kept in `ui` and read by the frame controller.
//
// Texts are composed in English and looked up whole where drawn, so they read in English unless
// the whole text is a key; a file's or batch's name is never a format.
//
// Thread: the window's UI thread; everything drawn comes from the frame's copies of the rows.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "gx/clickable.h"
#include "gx/context.h"
#include "gx/input.h"
#include "gx/theme.h"
#include "viewerapp/files/transfer_row.h"
#include "viewerapp/window/ui_records.h"
#include "viewerapp/workspace/files/shelf_state.h"

namespace viewerapp {

// What a row says and how it is coloured.
struct xferLines {
  std::string status;
  std::string detail;  // may be empty
  std::string note;    // may be empty
  float fraction = 0;  // 0..1
  gx::Color statusColor{};
  gx::Color barColor{};
};

// The texts and colours of one transfer at `now` (elapsed time and time left use it).
xferLines xferRowLines(const xferView& view, base::SteadyTime now);

// How much of a transfer is where: "10.0 MB of 40.0 MB on this computer" (a download) or "... on
// the remote machine" (an upload); without " of " and the total when the size is unknown.
std::string xferHead(const xferView& view);

// One batch of the list (or one row outside any batch), summed over its rows.
struct xferGroup {
  int64_t batch = 0;  // 0: a group of one row outside any batch
  std::string name;  // the first batch name among its rows; "" for several items
  std::vector<xferView> rows;  // in list order
  int remaining = 0;    // rows not finished
  int failed = 0;
  int doneCount = 0;
  int interrupted = 0;  // queued rows waiting to continue
  // Over the rows of known size that were not canceled: min(done, size), and size.
  int64_t bytesDone = 0, bytesTotal = 0;
  double rate = 0;      // the unfinished rows' rates added up
  bool verified = true; // every finished row was confirmed
};

// One line of the shelf: a group header (isGroup) or a single row.
struct shelfLine {
  shelfKey key;         // {batch, null} for a header, {0, row} for a row line
  bool isGroup = false;
  xferGroup group;      // a header line
  xferView row;         // a row line
  bool member = false;  // a row shown under its expanded header
};

// The groups of a list in the order of their first rows: one per batch, gathering its rows even
// when other rows lie between them, and one for each row outside a batch.
std::vector<xferGroup> groupXfers(const std::vector<xferView>& views);

// The shelf's lines, newest group first: a group of one row is a plain row line; a larger one is
// a header, followed (when its batch is in `open`) by its rows from the last to the first.
std::vector<shelfLine> flattenShelf(const std::vector<xferGroup>& groups, const std::set<int64_t>& open);

// A single transfer. `ctl` (its "×") and `tag` (its pointer-input area) may be null. Returns the
// row's size across the context's width.
gx::Dims xferSingleRow(const gx::TextTheme& theme, shelfCtl* ctl, gx::Tag tag, bool selected, gx::Context& ctx,
                 const xferView& view);

// A batch's line: expand mark, name (or "%d files"), status and a bar. `body` (a press on the
// line's body), `ctl` and `tag` may each be null.
gx::Dims xferGroupRow(const gx::TextTheme& theme, const xferGroup& group, bool expanded, gx::Clickable* body,
                      shelfCtl* ctl, gx::Tag tag, gx::Context& ctx);

}  // namespace viewerapp
