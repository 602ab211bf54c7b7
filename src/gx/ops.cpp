/*
 * Records drawing, input areas and wake-up times as a flat list of ops, split into numbered
 * streams. Stream 0 is the root; record() opens another and stop() turns it into a CallOp, which
 * call() or defer() refers to by number. Paths, text, images and times go into shared side arrays,
 * and their ops hold indices into them. reset() starts all of this over, so a CallOp is meant for
 * use before the next reset.
 */
#include "gx/ops.h"

#include <cmath>

namespace gx {

using detail::Op;
using detail::OpKind;

// [SECTION] Path

Path& Path::moveTo(PointF p) {
  cmds_.push_back({Cmd::Move, {p, {}, {}}});
  current_ = p;
  return *this;
}

Path& Path::lineTo(PointF p) {
  cmds_.push_back({Cmd::Line, {p, {}, {}}});
  current_ = p;
  return *this;
}

Path& Path::cubicTo(PointF c1, PointF c2, PointF p) {
  cmds_.push_back({Cmd::Cubic, {c1, c2, p}});
  current_ = p;
  return *this;
}

Path& Path::arc(PointF center, float radius, float a0, float a1) {
  // The three point slots are reused here: centre, then the radius in x, then the start and end
  // angles.
  cmds_.push_back({Cmd::Arc, {center, {radius, 0}, {a0, a1}}});
  // The current point becomes the arc's end: centre (10, 10), radius 5 and a1 = 0 give (15, 10).
  current_ = center + PointF(std::cos(a1) * radius, std::sin(a1) * radius);
  return *this;
}

Path& Path::close() {
  cmds_.push_back({Cmd::Close, {}});
  return *this;
}

// [SECTION] Recording

Recording::~Recording() {
  // Leaving a scope early still closes the recording, so later ops don't land in its stream.
  if (ops_ != nullptr) stop();
}

CallOp Recording::stop() {
  CallOp call;
  if (ops_ == nullptr) return call;
  // Pop back to (and including) our stream even if an inner recording was left open.
  while (ops_->stack_.size() > 1) {
    // With streams 0, 1, 2 on the stack, stopping 1 pops 2 and then 1. The size test in the loop
    // keeps the root in place.
    uint32_t top = ops_->stack_.back();
    ops_->stack_.pop_back();
    if (top == stream_) break;
  }
  call.stream_ = stream_;
  ops_ = nullptr;
  return call;
}

// [SECTION] OpList

OpList::OpList() {
  streams_.resize(1);
  stack_.push_back(0);
}

void OpList::Scope::pop() {
  if (ops_ == nullptr) return;
  OpKind popKind = kind_ == OpKind::PushOffset ? OpKind::PopOffset
                   : kind_ == OpKind::PushClip ? OpKind::PopClip
                                                : OpKind::PopOpacity;
  ops_->push(Op{.kind = popKind});
  // Forgetting the list makes a second pop() do nothing, so each push gets at most one matching
  // pop op.
  ops_ = nullptr;
}

OpList::Scope OpList::pushOffset(PointF d) {
  // An offset has no field of its own; it travels as both corners of the rect.
  push(Op{.kind = OpKind::PushOffset, .rect = RectF(d, d)});
  return Scope(this, OpKind::PushOffset);
}

OpList::Scope OpList::pushClip(RectF r) {
  push(Op{.kind = OpKind::PushClip, .rect = r});
  return Scope(this, OpKind::PushClip);
}

OpList::Scope OpList::pushOpacity(float opacity) {
  push(Op{.kind = OpKind::PushOpacity, .f = std::clamp(opacity, 0.0f, 1.0f)});
  return Scope(this, OpKind::PushOpacity);
}

void OpList::fillRect(RectF r, Color c) {
  if (c.a == 0 || r.empty()) return;
  push(Op{.kind = OpKind::FillRect, .color = c, .rect = r});
}

void OpList::fillRoundRect(RectF r, Corners radii, Color c) {
  if (c.a == 0 || r.empty()) return;
  push(Op{.kind = OpKind::FillRoundRect, .color = c, .rect = r, .corners = radii});
}

void OpList::strokeRoundRect(RectF r, Corners radii, float width, Color c) {
  // Unlike the fills, this doesn't reject an empty rect, only a stroke without width or colour.
  if (c.a == 0 || width <= 0) return;
  push(Op{.kind = OpKind::StrokeRoundRect, .color = c, .f = width, .rect = r, .corners = radii});
}

void OpList::fillEllipse(RectF bounds, Color c) {
  if (c.a == 0 || bounds.empty()) return;
  push(Op{.kind = OpKind::FillEllipse, .color = c, .rect = bounds});
}

uint32_t OpList::storePath(const Path& path) {
  // Taken before the insert, the old size is where this path starts: after 10 stored commands, a
  // path of 4 gets a = 10 and b = 4.
  auto begin = uint32_t(pathCmds_.size());
  pathCmds_.insert(pathCmds_.end(), path.cmds().begin(), path.cmds().end());
  return begin;
}

void OpList::fillPath(const Path& path, Color c) {
  if (c.a == 0 || path.empty()) return;
  uint32_t begin = storePath(path);
  push(Op{.kind = OpKind::FillPath, .color = c, .a = begin, .b = uint32_t(path.cmds().size())});
}

void OpList::strokePath(const Path& path, float width, Color c) {
  if (c.a == 0 || path.empty() || width <= 0) return;
  uint32_t begin = storePath(path);
  push(Op{.kind = OpKind::StrokePath, .color = c, .f = width, .a = begin, .b = uint32_t(path.cmds().size())});
}

void OpList::line(PointF a, PointF b, float width, Color c) {
  Path p;
  p.moveTo(a).lineTo(b);
  strokePath(p, width, c);
}

void OpList::drawImage(const Image& image, RectF target, Color tint, RectF uv) {
  if (!image.valid() || target.empty() || tint.a == 0) return;
  images_.push_back(image);
  // The source rectangle uv rides in the corner radii fields, as min x, min y, max x, max y.
  push(Op{.kind = OpKind::Image,
          .color = tint,
          .rect = target,
          .corners = {uv.min.x, uv.min.y, uv.max.x, uv.max.y},
          .a = uint32_t(images_.size() - 1)});
}

void OpList::drawText(const ImFont* font, float sizePx, PointF origin, Color c, std::string_view text) {
  if (font == nullptr || text.empty() || c.a == 0) return;
  auto begin = uint32_t(textArena_.size());
  // The characters are copied, so the caller's string may go away after the call. The op keeps an
  // offset because the arena can move as it grows; the font is kept by pointer and must outlive
  // the op.
  textArena_.append(text);
  push(Op{.kind = OpKind::Text,
          .color = c,
          .f = sizePx,
          .rect = RectF(origin, origin),
          .a = begin,
          .b = uint32_t(text.size()),
          .ptr = font});
}

void OpList::hitArea(RectF r, Tag tag, HitOptions options) {
  if (r.empty()) return;
  // Bit 0 is passThrough and bit 1 is scroll; a list's area sets both, giving 3.
  uint8_t flags = (options.passThrough ? 1 : 0) | (options.scroll ? 2 : 0);
  push(Op{.kind = OpKind::HitArea, .flags = flags, .cursor = options.cursor, .rect = r, .ptr = tag});
}

void OpList::placeEditor(const void* editor, RectF r, bool inputDisabled) {
  push(Op{.kind = OpKind::Editor, .flags = uint8_t(inputDisabled ? 1 : 0), .rect = r, .ptr = editor});
}

void OpList::invalidateAt(base::SteadyTime when) {
  times_.push_back(when);
  push(Op{.kind = OpKind::InvalidateAt, .a = uint32_t(times_.size() - 1)});
}

void OpList::invalidateAreaAt(RectF area, base::SteadyTime when) {
  if (area.empty()) return;
  times_.push_back(when);
  push(Op{.kind = OpKind::InvalidateArea, .rect = area, .a = uint32_t(times_.size() - 1)});
}

Recording OpList::record() {
  if (streamsUsed_ == streams_.size()) streams_.emplace_back();
  uint32_t index = streamsUsed_++;
  // Streams are reused after a reset, which clears only the root, so old ops must be dropped here.
  streams_[index].clear();
  stack_.push_back(index);
  return Recording(this, index);
}

void OpList::call(CallOp macro) {
  // Only the stream's number is stored, so one recording can be called several times. Numbers not
  // handed out since the last reset are ignored.
  if (!macro.valid() || macro.stream_ >= streamsUsed_) return;
  push(Op{.kind = OpKind::Call, .a = macro.stream_});
}

void OpList::defer(CallOp macro) {
  if (!macro.valid() || macro.stream_ >= streamsUsed_) return;
  push(Op{.kind = OpKind::Defer, .a = macro.stream_});
}

void OpList::reset() {
  streams_[0].clear();
  // Numbering restarts, so the next record() takes stream 1 again; the stream objects stay
  // allocated for reuse.
  streamsUsed_ = 1;
  stack_.assign(1, 0);
  pathCmds_.clear();
  textArena_.clear();
  images_.clear();
  times_.clear();
}

}  // namespace gx
