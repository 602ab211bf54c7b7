// A tag's input of one frame as one list in the order the window system delivered it: pointer,
// key and text events as ctx.pointerEvents, ctx.keyEvents and ctx.textEvents give them apart,
// and the tag's key focus changes among them. For a widget that passes its input on (the remote
// picture): a Shift press must stay between the characters typed before and after it, a click
// before the text typed after it.
//
//   for (const gx::InputEvent& e : gx::inputEvents(ctx, &tag)) {
//     if (e.kind == gx::InputEvent::Text) send(e.text);
//     ...
//   }
//
// Text stays in pieces between the key events around it. The key focus moves between frames (a
// press asks for it in the layout, an editor takes the keys), so a gain or loss stands at the
// start of the next frame's list: after the input that led to it, before any that followed; the
// window draws that frame at once. The window losing the keyboard (another program in front) is
// a loss where it came among the input, after the keys before it; getting it back, a gain. A
// widget not drawn in a frame misses that frame's list, focus changes included: drawnLastFrame
// tells it so.
//
// Thread: the window's UI thread, during the frame.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "gx/input.h"
#include "gx/ops.h"

namespace gx {

class Context;

struct InputEvent {
  enum Kind : uint8_t { Pointer, Key, Text, Focus };
  Kind kind = Pointer;
  PointerEvent pointer{};  // Pointer
  KeyEvent key{};          // Key
  std::string text{};      // Text: the characters typed between the key events around them
  bool focused = false;    // Focus: the tag gained (true) or lost the key focus
};

// The tag's input of this frame in arrival order; empty while the context's input is disabled.
std::span<const InputEvent> inputEvents(const Context& ctx, Tag tag);
// Whether the frame before this one drew a hit area for the tag, and so read its input then.
bool drawnLastFrame(const Context& ctx, Tag tag);
// Whether the tag has the key focus as this frame's list leaves it (the window has the keyboard
// and gives the tag its keys).
bool holdsKeys(const Context& ctx, Tag tag);

}  // namespace gx
