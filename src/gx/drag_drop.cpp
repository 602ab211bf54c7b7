/*
 * Runs a drag as a state machine that advances once a frame, between input routing and layout.
 * beginFrame reads the routed pointer events of the source, moves the session through pressed,
 * dragging and released, and fills events_ for the targets. The layout that follows reads events_,
 * answers an open request and registers sources and targets anew. Input is therefore matched
 * against the registrations of the previous layout, and an offered answer waits in pending_ until
 * the next beginFrame.
 */
#include "gx/drag_drop.h"

#include <algorithm>
#include <cmath>

#include "gx/core.h"
#include "gx/router.h"

namespace gx {

namespace {

bool contains(const std::vector<Tag>& tags, Tag tag) { return std::find(tags.begin(), tags.end(), tag) != tags.end(); }

// Room the drag picture may take, whatever the size of the widget it stands for.
constexpr float kPictureMaxWidthDp = 360;
constexpr float kPictureMaxHeightDp = 120;

}  // namespace

// [SECTION] Draggable

bool Draggable::dragging(const Context& ctx) const { return ctx.core().dragDrop().sessionOf(this) != nullptr; }

bool Draggable::moved(const Context& ctx) const {
  // The session is looked up by the address of this object, so a Draggable must stay at the same
  // address for as long as its drag lasts.
  const auto* session = ctx.core().dragDrop().sessionOf(this);
  return session != nullptr && session->moved;
}

std::optional<std::string> Draggable::requested(const Context& ctx) const {
  const auto& request = ctx.core().dragDrop().request_;
  if (!request || request->source != this || request->answered) return std::nullopt;
  return request->type;
}

void Draggable::offer(const Context& ctx, std::string_view offeredType, std::string data) {
  DragDrop& broker = ctx.core().dragDrop();
  auto& request = broker.request_;
  if (!request || request->source != this || request->answered || request->type != offeredType) return;
  // The request stays in place, marked, until the next beginFrame: the mark makes a second offer
  // do nothing and keeps beginFrame from cancelling the targets.
  request->answered = true;
  auto& pending = broker.pending_;
  pending[request->target].push_back({.kind = DropTargetEvent::Data, .type = request->type, .data = std::move(data)});
  for (Tag other : request->others) pending[other].push_back({.kind = DropTargetEvent::Cancel, .type = request->type});
  ctx.core().requestFrame();
}

Dims Draggable::layout(Context& ctx, Widget content, Widget picture) {
  DragDrop& broker = ctx.core().dragDrop();
  const Dims d = content(ctx);
  // On top of the content, letting presses through: a row's own clickable still gets its click.
  ctx.ops.hitArea(RectF::ofSize(float(d.w), float(d.h)), this, {.passThrough = true});
  // Registered after the content was laid out, so a draggable nested in the content comes earlier
  // in the list, and startFrom picks it first if both received the press.
  broker.addSource(this, type);
  const auto* session = broker.sessionOf(this);
  if (session == nullptr || session->phase != DragDrop::Phase::Dragging || !picture) return d;
  // `local` is the pointer in this widget's own coordinates, so the offset puts the picture's
  // top-left corner at the pointer.
  auto at = ctx.ops.pushOffset(session->local);
  Recording recording = ctx.ops.record();
  Context pictureCtx = ctx.withConstraints(Constraints::loose(
      {std::max(d.w, ctx.dp(kPictureMaxWidthDp)), std::max(d.h, ctx.dp(kPictureMaxHeightDp))}));
  picture(pictureCtx);
  ctx.ops.defer(recording.stop());
  return d;
}

// [SECTION] Targets

void dropTarget(Context& ctx, RectF rect, Tag tag, std::string_view type) {
  ctx.ops.hitArea(rect, tag, {.passThrough = true});
  ctx.core().dragDrop().addTarget(tag, type);
}

// The span points into events_ and holds until the next beginFrame replaces the map; an offer made
// meanwhile writes to pending_ and leaves it intact. Events not read in their frame are gone.
std::span<const DropTargetEvent> dropTargetEvents(const Context& ctx, Tag tag) {
  if (ctx.inputDisabled()) return {};
  const auto& events = ctx.core().dragDrop().events_;
  auto it = events.find(tag);
  if (it == events.end()) return {};
  return it->second;
}

// [SECTION] The broker

const DragDrop::Session* DragDrop::sessionOf(Tag source) const {
  return session_ && session_->source == source ? &*session_ : nullptr;
}

void DragDrop::addSource(Tag tag, std::string_view type) { sources_.push_back({tag, std::string(type)}); }

void DragDrop::addTarget(Tag tag, std::string_view type) { targets_.push_back({tag, std::string(type)}); }

const DragDrop::Registered* DragDrop::targetAccepting(Tag tag, std::string_view type) const {
  for (const Registered& target : lastTargets_) {
    if (target.tag == tag && target.type == type) return &target;
  }
  return nullptr;
}

void DragDrop::beginFrame(const Router& router, const Metric& metric) {
  events_ = std::move(pending_);
  pending_.clear();
  // Must come after events_ took over pending_, or the cancels written here would be overwritten.
  if (request_ && !request_->answered) {
    // Nobody offered anything for the drop: it ends as a cancelled drag.
    cancelAll(request_->others, request_->type);
    cancelAll({request_->target}, request_->type);
  }
  request_.reset();
  // A released session outlives the layout of its frame, so the source can still ask moved() while
  // it answers; it ends here, before a new press is looked for.
  if (session_ && session_->phase == Phase::Released) session_.reset();
  lastSources_ = std::move(sources_);
  sources_.clear();
  lastTargets_ = std::move(targets_);
  targets_.clear();

  const float slop = metric.dpf(kDragSlopDp);
  bool started = false;
  if (!session_) {
    startFrom(router);
    if (!session_) return;
    started = true;
  } else if (session_->phase == Phase::Dragging) {
    // Runs before follow so that a new target gets its Initiate ahead of any Over.
    initiateTargets();  // targets that came into view since
  }
  follow(router.pointerEvents(session_->source), started, router, slop);
}

void DragDrop::startFrom(const Router& router) {
  for (const Registered& source : lastSources_) {
    for (const PointerEvent& e : router.pointerEvents(source.tag)) {
      // A press made while another button is held starts no session.
      if (e.kind != PointerKind::Press || e.button != kButtonPrimary || e.buttons != kButtonPrimary) continue;
      session_ = Session{.source = source.tag, .type = source.type, .start = e.windowPos, .local = e.pos};
      return;
    }
  }
}

void DragDrop::follow(std::span<const PointerEvent> events, bool afterPress, const Router& router, float slopPx) {
  // A session started this frame follows the events after the press that started it.
  bool skipping = afterPress;
  for (const PointerEvent& e : events) {
    if (skipping) {
      skipping = !(e.kind == PointerKind::Press && e.button == kButtonPrimary);
      continue;
    }
    switch (e.kind) {
      case PointerKind::Drag: {
        session_->local = e.pos;
        if (!session_->moved) {
          const PointF d = e.windowPos - session_->start;
          // The distance is measured from the press, not from the last event. At one pixel per dp,
          // a move of (4, 4) is about 5.7 and stays a press, while (5, 4) is about 6.4 and becomes
          // a drag. Once `moved` is set, coming back to the start does not undo it.
          if (std::hypot(d.x, d.y) <= slopPx) break;
          session_->moved = true;
          session_->phase = Phase::Dragging;
          initiateTargets();
        }
        overTargets(e.windowPos, router);
        break;
      }
      case PointerKind::Release:
        if (e.button != kButtonPrimary) break;
        session_->local = e.pos;
        if (session_->moved) drop(e.windowPos, router);
        session_->phase = Phase::Released;
        return;
      case PointerKind::Cancel:
        // For a press that never became a drag the list is empty, so no target hears of it.
        cancelAll(session_->initiated, session_->type);
        session_->phase = Phase::Released;
        return;
      default:
        break;
    }
  }
}

void DragDrop::initiateTargets() {
  for (const Registered& target : lastTargets_) {
    // Skipping tags already told makes repeated calls harmless and gives each target one Initiate
    // per drag, even if it registered twice.
    if (target.type != session_->type || contains(session_->initiated, target.tag)) continue;
    session_->initiated.push_back(target.tag);
    events_[target.tag].push_back({.kind = DropTargetEvent::Initiate, .type = session_->type});
  }
}

void DragDrop::overTargets(PointF at, const Router& router) {
  const std::vector<HitArea>& areas = router.areas();
  for (Tag tag : session_->initiated) {
    // Searched from the back, so of several areas with the same tag the one recorded last supplies
    // the origin, and a target gets at most one Over per move. Overlapping targets with different
    // tags each get their own.
    for (auto area = areas.rbegin(); area != areas.rend(); ++area) {
      if (area->tag != tag || !area->rect.contains(at)) continue;
      events_[tag].push_back({.kind = DropTargetEvent::Over, .type = session_->type, .pos = at - area->origin});
      break;
    }
  }
}

void DragDrop::drop(PointF at, const Router& router) {
  // The topmost target under the pointer that takes the type, as a press there would reach it.
  for (Tag tag : router.tagsAt(at)) {
    if (targetAccepting(tag, session_->type) == nullptr) continue;
    Request request{.source = session_->source, .target = tag, .type = session_->type};
    // The others are only noted here; they get their Cancel along with the answer, or in the next
    // beginFrame if none comes.
    for (Tag other : session_->initiated) {
      if (other != tag) request.others.push_back(other);
    }
    request_ = std::move(request);
    return;
  }
  cancelAll(session_->initiated, session_->type);
}

void DragDrop::cancelAll(const std::vector<Tag>& tags, const std::string& type) {
  for (Tag tag : tags) events_[tag].push_back({.kind = DropTargetEvent::Cancel, .type = type});
}

}  // namespace gx
