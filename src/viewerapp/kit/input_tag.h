// Identities for input events: a tag whose address the pointer events of one target go to (a
// picture, a scroll bar, a slider, a column grip), and a drag gesture on such a tag. Plain records
// kept between frames by whoever draws the target.
//
// Thread: the window task that draws the target; no lock.
#pragma once

#include "gx/ops.h"

namespace viewerapp {

// An identity for input events: its address is the target.
struct inputTag {
  char identity = 0;
  gx::Tag tag() const { return &identity; }
};

// A drag gesture: the tag its pointer events go to and whether a drag is under way.
struct dragGesture {
  inputTag target;
  bool dragging = false;
};

}  // namespace viewerapp
