// Drag and drop inside one window, with typed data: a draggable offers data of one type, drop
// targets accept one type each, and the data moves only at the drop, when the target under the
// pointer asks the source for it.
//
//   // the source, kept across frames (one per row):
//   gx::Draggable drag;  drag.type = "application/x-notes";
//   if (auto type = drag.requested(ctx)) drag.offer(ctx, *type, encodeSelection());
//   drag.layout(ctx, [&](gx::Context& c) { return row(c); }, [&](gx::Context& c) { return picture(c); });
//
//   // a target: an area that takes the type; its events arrive from the next frame on
//   gx::dropTarget(ctx, gx::RectF::ofSize(w, h), &pane, "application/x-notes");
//   for (const gx::DropTargetEvent& e : gx::dropTargetEvents(ctx, &pane)) {
//     if (e.kind == gx::DropTargetEvent::Data) paste(e.data);
//   }
//
// A press on a draggable becomes a drag once the pointer has moved more than kDragSlopDp from
// it; the drag picture then follows the pointer and the cursor is the closed hand. Targets
// accepting the drag's type get Initiate when the drag begins (or when they appear during it).
// At the release the topmost accepting target under the pointer asks the source: requested()
// names the type in that frame and offer() answers; the target gets Data in the next frame and
// every other initiated target Cancel. A drop on no accepting target, a drag cut off (the window
// lost the focus) or a request left unanswered cancels every initiated target. A target learns
// that the pointer is over it from its area's ordinary pointer Enter and Leave; the pointer's
// moves over it arrive as Over (the drag's own pointer events go only to the source, which
// holds the press), so a list that takes drops can scroll near its edges.
//
// A drag reports dragging() and moved() up to and including the frame whose input released it,
// so the source can tell which of its items the drop is asking for in that frame.
//
// Thread: the window's UI thread. The window's core owns one DragDrop; widgets reach it
// through the context.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gx/context.h"
#include "gx/widget.h"

namespace gx {

class Router;

// A press that moves no further than this from where it began stays a press (6 dp is no drag,
// 7 dp is).
inline constexpr float kDragSlopDp = 6;

struct DropTargetEvent {
  enum Kind : uint8_t {
    Initiate,  // a drag of the accepted type began
    Over,      // it moved over this target: `pos` is the pointer in the target's area
    Cancel,    // it ended without giving this target its data
    Data,      // it was dropped here: `data` holds what the source offered
  };
  Kind kind = Initiate;
  std::string type;
  std::string data;
  PointF pos{};
};

// The source side of a drag: kept in the widget's state across frames, laid out every frame.
class Draggable {
 public:
  // The data type this draggable offers.
  std::string type;

  // A press on it is held (and through the frame that released it).
  bool dragging(const Context& ctx) const;
  // ...and the pointer went further than kDragSlopDp from the press: a real drag.
  bool moved(const Context& ctx) const;
  // The type a drop target asks for in this frame; nothing before the drop.
  std::optional<std::string> requested(const Context& ctx) const;
  // Answers this frame's request with `data` (ignored when nothing asked, or for another type).
  void offer(const Context& ctx, std::string_view type, std::string data);

  // Lays `content` out and takes presses over it (letting them through to what it holds);
  // while dragging, `picture` is drawn above everything with its top-left at the pointer.
  Dims layout(Context& ctx, Widget content, Widget picture);
};

// Registers `rect` as the area of drop target `tag` for data of `type` (also an ordinary
// pass-through hit area, so the target sees pointer Enter and Leave).
void dropTarget(Context& ctx, RectF rect, Tag tag, std::string_view type);
// The drop events of `tag` in this frame (none while input is disabled).
std::span<const DropTargetEvent> dropTargetEvents(const Context& ctx, Tag tag);

// The broker of one window: registered sources and targets, the drag under way, the request
// of a drop and the events waiting for the next frame.
class DragDrop {
 public:
  // After the frame's input is routed, before layout: rolls last frame's registrations over,
  // delivers what the last frame offered and runs the drag from the routed pointer events.
  void beginFrame(const Router& router, const Metric& metric);
  // Whether a drag is under way (moved, not yet released): the closed-hand cursor.
  bool dragging() const { return session_ && session_->phase == Phase::Dragging; }
  // Another frame is wanted (an offer waits to be delivered).
  bool wantsFrame() const { return !pending_.empty() || request_.has_value(); }

 private:
  friend class Draggable;
  friend void dropTarget(Context&, RectF, Tag, std::string_view);
  friend std::span<const DropTargetEvent> dropTargetEvents(const Context&, Tag);

  enum class Phase : uint8_t { Pressed, Dragging, Released };
  struct Session {
    Tag source = nullptr;
    std::string type;
    PointF start{};   // window pixels
    PointF local{};   // the pointer in the source's area
    Phase phase = Phase::Pressed;
    bool moved = false;
    std::vector<Tag> initiated;  // targets told that this drag began
  };
  struct Request {
    Tag source = nullptr;
    Tag target = nullptr;
    std::string type;
    std::vector<Tag> others;
    bool answered = false;
  };
  struct Registered {
    Tag tag = nullptr;
    std::string type;
  };

  const Session* sessionOf(Tag source) const;
  void startFrom(const Router& router);
  void follow(std::span<const PointerEvent> events, bool afterPress, const Router& router, float slopPx);
  void initiateTargets();
  void overTargets(PointF at, const Router& router);
  void drop(PointF at, const Router& router);
  void cancelAll(const std::vector<Tag>& tags, const std::string& type);
  void addSource(Tag tag, std::string_view type);
  void addTarget(Tag tag, std::string_view type);
  const Registered* targetAccepting(Tag tag, std::string_view type) const;

  std::vector<Registered> sources_, lastSources_;
  std::vector<Registered> targets_, lastTargets_;
  std::optional<Session> session_;
  std::optional<Request> request_;
  std::unordered_map<Tag, std::vector<DropTargetEvent>> events_, pending_;
};

}  // namespace gx
