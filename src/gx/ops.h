// The operation list: what a frame draws and which areas take input, recorded during layout
// and turned into Dear ImGui draw commands at the end of the frame.
//
// Coordinates are pixels relative to the current offset. Offsets, clips and opacity are
// scopes that end when the returned object goes out of scope:
//
//   {
//     auto at = ctx.ops.pushOffset({x, y});
//     auto clip = ctx.ops.pushClip(gx::RectF::ofSize(w, h));
//     ctx.ops.fillRoundRect(gx::RectF::ofSize(w, h), gx::Corners::all(ctx.dp(9)), fill);
//     ctx.ops.hitArea(gx::RectF::ofSize(w, h), &myTag, {.cursor = gx::Cursor::Pointer});
//   }
//
// Macros record operations for later replay, at any offset and any number of times (a child
// measured first and drawn afterwards, a tooltip drawn on top of everything):
//
//   gx::Recording rec = ctx.ops.record();
//   gx::Dims d = child(ctx);
//   gx::CallOp call = rec.stop();
//   { auto at = ctx.ops.pushOffset({dx, 0}); ctx.ops.call(call); }
//   ctx.ops.defer(call);   // replayed after everything else, above it, with the current offset
//
// Hit areas registered by a frame are what the next frame's input is routed over; the last
// one registered (deferred ones after all others) lies on top. Areas are clipped by the clip
// scopes around them.
//
// Thread: one window's UI thread. A list is reused frame after frame (reset() keeps capacity).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "gx/geom.h"
#include "gx/image.h"

struct ImFont;

namespace gx {

// Any stable address identifies an input target (a Clickable, a widget's state, a field).
using Tag = const void*;

enum class Cursor : uint8_t {
  Default,
  Pointer,       // the pointing hand over things that click
  Text,          // the I-beam over editable text
  ResizeColumn,  // left-right arrows
  ResizeRow,     // up-down arrows
  ResizeCorner,  // diagonal resize, top-left to bottom-right (our own image: GLFW 3.3 has none)
  Crosshair,
  Grab,
  Grabbing,      // the closed hand while something is dragged (our own image)
  None,          // hidden
};

// Corner radii in pixels: top-left, top-right, bottom-right, bottom-left.
struct Corners {
  float tl = 0, tr = 0, br = 0, bl = 0;
  static constexpr Corners all(float r) { return {r, r, r, r}; }
  static constexpr Corners top(float r) { return {r, r, 0, 0}; }
  static constexpr Corners bottom(float r) { return {0, 0, r, r}; }
};

// An outline made of lines, cubic curves and circular arcs, in pixels.
class Path {
 public:
  Path& moveTo(PointF p);
  Path& lineTo(PointF p);
  Path& cubicTo(PointF c1, PointF c2, PointF p);
  // An arc of the circle around `center` from angle a0 to a1 (radians, clockwise on screen as
  // y grows downwards); a line joins the current point to the arc's start.
  Path& arc(PointF center, float radius, float a0, float a1);
  Path& close();
  bool empty() const { return cmds_.empty(); }

  struct Cmd {
    enum Kind : uint8_t { Move, Line, Cubic, Arc, Close } kind;
    PointF p[3];  // Move/Line: p[0]; Cubic: c1, c2, end; Arc: center, {radius, 0}, {a0, a1}
  };
  const std::vector<Cmd>& cmds() const { return cmds_; }

 private:
  std::vector<Cmd> cmds_;
  PointF current_{};
};

struct HitOptions {
  // Events also reach the areas underneath.
  bool passThrough = false;
  Cursor cursor = Cursor::Default;
  // The area takes scroll (wheel) events.
  bool scroll = false;
};

class OpList;

// A recorded macro, replayable with OpList::call and OpList::defer during the same frame.
class CallOp {
 public:
  bool valid() const { return stream_ != 0; }

 private:
  friend class OpList;
  friend class Recording;
  uint32_t stream_ = 0;
};

class Recording {
 public:
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
  Recording(Recording&& o) noexcept : ops_(o.ops_), stream_(o.stream_) { o.ops_ = nullptr; }
  ~Recording();
  // Ends the recording; later operations go where they went before record().
  CallOp stop();

 private:
  friend class OpList;
  Recording(OpList* ops, uint32_t stream) : ops_(ops), stream_(stream) {}
  OpList* ops_;
  uint32_t stream_;
};

namespace detail {
enum class OpKind : uint8_t {
  PushOffset, PopOffset, PushClip, PopClip, PushOpacity, PopOpacity,
  FillRect, FillRoundRect, StrokeRoundRect, FillEllipse, FillPath, StrokePath,
  Image, Text, HitArea, Editor, Call, Defer, InvalidateAt, InvalidateArea,
};
struct Op {
  OpKind kind;
  uint8_t flags = 0;   // HitArea: bit0 pass-through, bit1 scroll
  Cursor cursor = Cursor::Default;
  Color color{};
  float f = 0;         // stroke width, opacity, font size
  RectF rect{};          // shape bounds, clip, image target; offset in rect.min
  Corners corners{};     // round rects; image uv in (tl,tr)-(br,bl)
  uint32_t a = 0, b = 0;  // ranges into the list's side tables
  const void* ptr = nullptr;  // tag, font, editor
};
}  // namespace detail

class OpList {
 public:
  OpList();

  // Ends a scope opened by pushOffset, pushClip or pushOpacity when destroyed.
  class [[nodiscard]] Scope {
   public:
    Scope(Scope&& o) noexcept : ops_(o.ops_), kind_(o.kind_) { o.ops_ = nullptr; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() { pop(); }
    void pop();

   private:
    friend class OpList;
    Scope(OpList* ops, detail::OpKind kind) : ops_(ops), kind_(kind) {}
    OpList* ops_;
    detail::OpKind kind_;
  };

  Scope pushOffset(PointF d);
  Scope pushClip(RectF r);
  // Multiplies the alpha of everything drawn inside (nested groups multiply). Overlapping
  // shapes inside the group are each faded, not composited as one layer.
  Scope pushOpacity(float opacity);

  void fillRect(RectF r, Color c);
  void fillRoundRect(RectF r, Corners radii, Color c);
  // A stroke of `width` centred on the outline of the rounded rectangle.
  void strokeRoundRect(RectF r, Corners radii, float width, Color c);
  void fillEllipse(RectF bounds, Color c);
  // Fills each sub-path of the outline; every sub-path must be convex.
  void fillPath(const Path& path, Color c);
  void strokePath(const Path& path, float width, Color c);
  void line(PointF a, PointF b, float width, Color c);
  void drawImage(const Image& image, RectF target, Color tint = kWhite, RectF uv = {0, 0, 1, 1});
  // One line of text at `origin` (the top-left of the line box). Widgets draw text through
  // gx::Label; this is the primitive it uses.
  void drawText(const ImFont* font, float sizePx, PointF origin, Color c, std::string_view text);

  // Input goes to `tag` over this rectangle from the next frame on.
  void hitArea(RectF r, Tag tag, HitOptions options = {});
  // Shows `cursor` over the rectangle without taking any input.
  void cursorArea(RectF r, Cursor cursor) { hitArea(r, nullptr, {.passThrough = true, .cursor = cursor}); }

  // Asks for a frame at `when` (only when this operation is replayed in the frame).
  void invalidateAt(base::SteadyTime when);
  // Asks for a frame at `when` in which only `area` changes (an animation's own rectangle): a
  // window that can show part of a frame redraws just that area; any other reason for a frame
  // by then draws the whole of it.
  void invalidateAreaAt(RectF area, base::SteadyTime when);

  Recording record();
  void call(CallOp macro);
  void defer(CallOp macro);

  // Drops everything; keeps the allocations for the next frame.
  void reset();

  // For the renderer and the harness.
  const std::vector<detail::Op>& stream(uint32_t index) const { return streams_[index]; }
  const std::vector<Path::Cmd>& pathCmds() const { return pathCmds_; }
  std::string_view text(uint32_t begin, uint32_t size) const { return std::string_view(textArena_).substr(begin, size); }
  const Image& image(uint32_t index) const { return images_[index]; }
  base::SteadyTime time(uint32_t index) const { return times_[index]; }
  // Used by gx::Editor to place the editor's text field.
  void placeEditor(const void* editor, RectF r, bool inputDisabled);

 private:
  friend class Recording;
  friend class Scope;
  std::vector<detail::Op>& current() { return streams_[stack_.back()]; }
  void push(const detail::Op& op) { current().push_back(op); }
  uint32_t storePath(const Path& path);

  std::vector<std::vector<detail::Op>> streams_;
  uint32_t streamsUsed_ = 1;
  std::vector<uint32_t> stack_;
  std::vector<Path::Cmd> pathCmds_;
  std::string textArena_{};
  std::vector<Image> images_;
  std::vector<base::SteadyTime> times_;
};

}  // namespace gx
