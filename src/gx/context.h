// The frame context every widget receives: its constraints, the pixel metric, the frame time,
// the operation list to record into, and the window's input, fonts, clipboard and redraw.
//
//   gx::Dims myWidget(gx::Context& ctx) {
//     int h = ctx.dp(38);
//     gx::Context inner = ctx.withConstraints(gx::Constraints::tight({ctx.cs.max.x, h}));
//     ...
//     return {ctx.cs.max.x, h};
//   }
//
// A Context is a small value: copy it to give a child other constraints, another metric (a UI
// scale) or disabled input. It is only valid during the frame that made it.
//
// Thread: the window's UI thread.
#pragma once

#include <span>
#include <string_view>

#include "base/clock.h"
#include "gx/fonts.h"
#include "gx/geom.h"
#include "gx/input.h"
#include "gx/ops.h"

namespace gx {

class WindowCore;
class TextCache;

class Context {
 public:
  Context(WindowCore& core, OpList& ops, Constraints cs, Metric metric, base::SteadyTime now);

  Constraints cs{};
  Metric metric{};
  base::SteadyTime now;
  OpList& ops;

  int dp(float v) const { return metric.dp(v); }
  int sp(float v) const { return metric.sp(v); }

  Context withConstraints(Constraints c) const {
    Context copy = *this;
    copy.cs = c;
    return copy;
  }
  // The same context whose widgets see no input (clickables report nothing, editors ignore
  // the pointer).
  Context disabled() const {
    Context copy = *this;
    copy.disabled_ = true;
    return copy;
  }
  bool inputDisabled() const { return disabled_; }

  // [SECTION] what a list shows of its element
  // The rows of this context's area, counted from its top, that the vertical list laying it out
  // as an element shows: [top, bottom) in pixels, which may reach past either end of the element.
  // Without a list around it, every row. An element whose drawing is costly in its length (a
  // label of a hundred thousand characters) draws only these (gx::Label's shown rows); asking
  // tells the list so, and the list lays the element out again should the rows it shows change
  // once every element has its place.
  struct ShownRows {
    int top = -kInfinity, bottom = kInfinity;
    friend constexpr bool operator==(const ShownRows&, const ShownRows&) = default;
  };
  ShownRows shownRows() const {
    if (shownAsked_ != nullptr) *shownAsked_ = true;
    return shown_;
  }
  // The context of a list's element: `rows` are shown, and `asked` is set when a widget asks.
  Context showing(ShownRows rows, bool* asked) const {
    Context copy = *this;
    copy.shown_ = rows;
    copy.shownAsked_ = asked;
    return copy;
  }

  // [SECTION] input of this frame (empty when disabled)
  std::span<const PointerEvent> pointerEvents(Tag tag) const;
  // Key events and typed text for `tag` while it holds the key focus.
  std::span<const KeyEvent> keyEvents(Tag tag) const;
  std::string_view textEvents(Tag tag) const;
  // Every key event that reached the window in this frame (shortcuts), also while disabled.
  std::span<const KeyEvent> windowKeys() const;
  bool hovered(Tag tag) const;
  // Gives the key focus to `tag` (nullptr: to nobody); ends editing in any text editor.
  void focus(Tag tag) const;
  bool focused(Tag tag) const;
  PointF pointer() const;

  // [SECTION] redraw
  // Asks for another frame as soon as possible.
  void invalidate() const;
  // Asks for a frame at `when` (recorded as an operation: a macro never replayed asks nothing).
  void invalidateAt(base::SteadyTime when) const { ops.invalidateAt(when); }

  // [SECTION] text
  FontRef font(const Font& font, float sizePx) const;
  TextCache& textCache() const;

  // Puts text on the clipboard. The platform clipboard holds text only; any text MIME type
  // ("text/plain", "application/text") is accepted, others are ignored.
  void writeClipboard(std::string_view text, std::string_view mime = "text/plain") const;

  // The frame's serial number (starts at 1).
  uint64_t frameNumber() const;
  WindowCore& core() const { return *core_; }

 private:
  WindowCore* core_;
  bool disabled_ = false;
  ShownRows shown_{};
  bool* shownAsked_ = nullptr;
};

}  // namespace gx
