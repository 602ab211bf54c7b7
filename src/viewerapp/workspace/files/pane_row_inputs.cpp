/*
 * Keeps per-row input state in a map that fills on demand and is swept once a frame. A call to use
 * stamps a row with the frame number, and endFrame drops idle rows with another stamp, so it has
 * to run after the frame's last use. The offered type is set on a draggable when its row is made
 * and again when the type changes.
 */
#include "viewerapp/workspace/files/pane_row_inputs.h"

#include <iterator>

namespace viewerapp {

paneRowInput& paneRowInputs::at(int row) {
  auto [it, made] = rows_.try_emplace(row);
  if (made) it->second.input.drag.type = offer_;
  return it->second.input;
}

paneRowInput& paneRowInputs::use(int row, const gx::Context& ctx) {
  paneRowInput& input = at(row);
  // The call to at has just found or made this row, so the lookup cannot miss.
  rows_.find(row)->second.usedFrame = ctx.frameNumber();
  return input;
}

paneRowInput* paneRowInputs::find(int row) {
  auto it = rows_.find(row);
  return it == rows_.end() ? nullptr : &it->second.input;
}

const paneRowInput* paneRowInputs::find(int row) const {
  auto it = rows_.find(row);
  return it == rows_.end() ? nullptr : &it->second.input;
}

int paneRowInputs::rowOf(gx::Tag tag) const {
  for (const auto& [row, h] : rows_) {
    if (tag == &h.input.click || tag == h.input.drop.tag()) return row;
  }
  return -1;
}

bool paneRowInputs::anyDragMoving(const gx::Context& ctx) const {
  for (const auto& [row, h] : rows_) {
    if (h.input.drag.dragging(ctx) && h.input.drag.moved(ctx)) return true;
  }
  return false;
}

void paneRowInputs::setOffer(std::string_view type) {
  if (offer_ == type) return;
  offer_ = std::string(type);
  for (auto& [row, h] : rows_) h.input.drag.type = offer_;
}

bool paneRowInputs::showRows(size_t count) {
  if (count == shown_) return false;
  shown_ = count;
  // Pressed and dragged rows go too, unlike in endFrame, so references obtained from at or use
  // dangle after a true return.
  rows_.clear();
  return true;
}

void paneRowInputs::endFrame(gx::Context& ctx) {
  const uint64_t frame = ctx.frameNumber();
  for (auto it = rows_.begin(); it != rows_.end();) {
    paneRowInput& input = it->second.input;
    // A row pressed or dragged stays: the press's release and the drag's drop still come to it.
    const bool keep = it->second.usedFrame == frame || input.drag.dragging(ctx) || input.click.pressed(ctx);
    it = keep ? std::next(it) : rows_.erase(it);
  }
}

}  // namespace viewerapp
