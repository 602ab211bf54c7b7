// paneRowInputs: the input state of a file pane's rows — each row's click target, drag source and
// drop place — held only for the rows that take input or are drawn in a frame, and for a row whose
// press or drag is still under way. A folder of a million entries so costs a few hundred of them,
// as a short folder does, rather than a million made (and freed) on the window's task.
//
//   paneRowInput& row = rows.use(i, ctx);   // made on its first use, then kept from frame to frame
//   while (auto click = row.click.nextClick(ctx)) ...
//   rows.endFrame(ctx);                     // after the rows are drawn: forgets the rest
//
// A held row keeps its address, so its targets stay the same from frame to frame. A row is
// forgotten only at the end of a frame that neither used nor drew it, and input is routed over
// the areas of the frame before: nothing a person does reaches a row after it was forgotten, nor
// a new row made at a forgotten row's address.
//
// Thread: the window task of the tab; `ui` holds one per pane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "gx/clickable.h"
#include "gx/context.h"
#include "gx/drag_drop.h"
#include "viewerapp/kit/input_tag.h"

namespace viewerapp {

struct paneRowInput {
  gx::Clickable click;  // presses and clicks on the row
  gx::Draggable drag;   // the row dragged out, offering the pane's rows
  inputTag drop;        // the row under a drag of the other pane's rows, and its secondary presses
};

class paneRowInputs {
 public:
  // Row `row`'s state, made when it is not held (a new draggable offers `offer`).
  paneRowInput& at(int row);
  // The same, marked as used in the frame of `ctx`, so that the frame's end keeps it.
  paneRowInput& use(int row, const gx::Context& ctx);
  // Row `row`'s state when it is held; null otherwise.
  paneRowInput* find(int row);
  const paneRowInput* find(int row) const;
  // The held row whose click target or drop place is `tag`; -1 when there is none.
  int rowOf(gx::Tag tag) const;
  // Whether a held row is being dragged and has moved past the slop in this frame.
  bool anyDragMoving(const gx::Context& ctx) const;

  // The data type every row's draggable offers; a change retypes the rows held.
  void setOffer(std::string_view type);
  const std::string& offer() const { return offer_; }

  // Forgets the rows the frame of `ctx` neither used nor drew, but for one pressed or dragged.
  void endFrame(gx::Context& ctx);
  // Forgets every row when the pane shows `count` rows now and another number before (they are
  // other rows); true when it did.
  bool showRows(size_t count);
  // How many rows are held.
  size_t size() const { return rows_.size(); }

 private:
  struct held {
    paneRowInput input;
    uint64_t usedFrame = 0;
  };
  std::unordered_map<int, held> rows_;  // node-based: a held row stays at its address
  std::string offer_;
  size_t shown_ = 0;  // the pane's number of rows
};

}  // namespace viewerapp
