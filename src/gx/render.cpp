// The end of a frame: the operation list is walked once and turned into Dear ImGui draw
// commands inside one borderless host window that covers the whole window. Editors are drawn
// in place (Dear ImGui's InputText draws into the same draw list, so the order of operations
// holds); hit areas are collected for the next frame's input; deferred macros follow everything
// else, unclipped, so they lie on top.
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <numbers>

#include "gx/core.h"
#include "gx/editor_state.h"

namespace gx {

namespace {

using detail::Op;
using detail::OpKind;

// A Call at this depth draws nothing and a Defer is dropped, so a macro that reaches itself again
// ends instead of exhausting the stack.
constexpr int kMaxCallDepth = 32;
constexpr float kPi = std::numbers::pi_v<float>;

ImVec2 im(PointF p) { return {p.x, p.y}; }

// Appends the outline to the draw list's current path, clockwise from the top-left corner; the
// caller must fill or stroke it, which also empties the path. Radii are cut to half the shorter
// side: in a 40 by 10 rectangle a radius of 8 becomes 5, so two arcs meet at one point instead of
// crossing.
void roundRectPath(ImDrawList* dl, RectF r, Corners c) {
  // The lower bound of 0 matters for an inverted rectangle: std::clamp is undefined when its upper
  // limit lies below its lower one.
  float limit = std::max(0.0f, std::min(r.w(), r.h()) / 2);
  auto clampRadius = [&](float v) { return std::clamp(v, 0.0f, limit); };
  float tl = clampRadius(c.tl), tr = clampRadius(c.tr), br = clampRadius(c.br), bl = clampRadius(c.bl);
  if (tl > 0) dl->PathArcTo({r.min.x + tl, r.min.y + tl}, tl, kPi, 1.5f * kPi);
  else dl->PathLineTo({r.min.x, r.min.y});
  if (tr > 0) dl->PathArcTo({r.max.x - tr, r.min.y + tr}, tr, 1.5f * kPi, 2 * kPi);
  else dl->PathLineTo({r.max.x, r.min.y});
  if (br > 0) dl->PathArcTo({r.max.x - br, r.max.y - br}, br, 0, 0.5f * kPi);
  else dl->PathLineTo({r.max.x, r.max.y});
  if (bl > 0) dl->PathArcTo({r.min.x + bl, r.max.y - bl}, bl, 0.5f * kPi, kPi);
  else dl->PathLineTo({r.min.x, r.max.y});
}

// Drops points that repeat the one before them (the ends of adjoining corner arcs, a closing
// point on the start). Dear ImGui's anti-aliased fill draws a fringe per edge, and a zero-length
// edge folds that fringe over the shape: visible as light seams in translucent fills.
void dropRepeatedPoints(ImDrawList* dl) {
  ImVector<ImVec2>& path = dl->_Path;
  int kept = 0;
  for (int i = 0; i < path.Size; ++i) {
    // The comparison is with the last point kept, not the last one seen, so tiny steps cannot add
    // up unnoticed: of x = 0, 0.006 and 0.012 the second goes and the third stays.
    if (kept > 0 && std::fabs(path[i].x - path[kept - 1].x) < 0.01f && std::fabs(path[i].y - path[kept - 1].y) < 0.01f) {
      continue;
    }
    path[kept++] = path[i];
  }
  // Closed shapes join the last point to the first by themselves, so points at the end that lie on
  // the start go too. One point is left at the least.
  while (kept > 1 && std::fabs(path[kept - 1].x - path[0].x) < 0.01f && std::fabs(path[kept - 1].y - path[0].y) < 0.01f) {
    --kept;
  }
  path.Size = kept;
}

// Uses about one segment per 3 pixels of the larger radius' circumference, between 12 and 128: a
// radius of 30 gives 62. The loop stops one step short of the full turn, so the start is not
// repeated.
void ellipsePath(ImDrawList* dl, RectF r) {
  float rx = r.w() / 2, ry = r.h() / 2;
  PointF c{r.min.x + rx, r.min.y + ry};
  int segments = std::clamp(int(2 * kPi * std::max(rx, ry) / 3), 12, 128);
  for (int i = 0; i < segments; ++i) {
    float a = 2 * kPi * float(i) / float(segments);
    dl->PathLineTo({c.x + std::cos(a) * rx, c.y + std::sin(a) * ry});
  }
}

// Carries the offset, opacity and clip through one pass over the operations, and gathers the hit
// areas and wake-up times that flush hands on afterwards. clips_ mirrors Dear ImGui's own clip
// stack, so the two must be pushed and popped together.
class Walker {
 public:
  Walker(WindowCore& core, const OpList& ops, ImDrawList* dl, RectF window, Renderer* renderer)
      : core_(core), ops_(ops), dl_(dl), renderer_(renderer) {
    // This base entry stays for the walker's whole life, which keeps clips_.back() valid. It has
    // no PushClipRect of its own, hence the one that is added or subtracted wherever clips are
    // counted.
    clips_.push_back(window);
  }

  void walk(uint32_t stream, int depth) {
    for (const Op& op : ops_.stream(stream)) apply(op, depth);
  }

  // Expects the main walk's clips to be unwound already. What the fourth round queues is not
  // drawn, which bounds macros that keep deferring themselves.
  void runDeferred() {
    // Deferred macros may defer again; each round runs what the previous one queued.
    for (int round = 0; round < 4 && !deferred_.empty(); ++round) {
      // Taken out of the member first, because the walks below may append to deferred_ and would
      // invalidate the iteration.
      std::vector<Deferred> batch = std::move(deferred_);
      deferred_.clear();
      for (const Deferred& d : batch) {
        offset_ = d.offset;
        opacity_ = d.opacity;
        walk(d.stream, 1);
        // A clip left open by one macro would otherwise cut the next one in the batch.
        unwindTo(0, 0, 0);
      }
    }
  }

  void finish() { unwindTo(0, 0, 0); }

  // In drawing order, bottom first. Deferred macros add theirs last, so they win hit tests just as
  // they lie on top.
  std::vector<HitArea> areas;
  std::optional<base::SteadyTime> wakeAt;
  std::vector<AreaWake> areaWakes;  // in window pixels, cut to what the clip lets show

 private:
  struct Deferred {
    uint32_t stream;
    PointF offset;
    float opacity;
  };

  // Whether a shape with these bounds (grown by a stroke's width) can show inside the current
  // clip. Shapes wholly outside it add no vertices: a long page in a scrolled list would
  // otherwise fill the draw list past its 65,536-vertex limit with what nobody sees.
  bool visible(RectF bounds, float stroke) const {
    // Bounds that merely touch the clip count as visible.
    const RectF& clip = clips_.back();
    return bounds.max.x + stroke >= clip.min.x && bounds.min.x - stroke <= clip.max.x &&
           bounds.max.y + stroke >= clip.min.y && bounds.min.y - stroke <= clip.max.y;
  }

  // Pops each stack down to the given size, restoring the values saved there. The clip count
  // leaves out the window's base entry, so 0 means that just the base remains.
  void unwindTo(size_t offsets, size_t opacities, size_t clips) {
    while (offsetStack_.size() > offsets) {
      offset_ = offsetStack_.back();
      offsetStack_.pop_back();
    }
    while (opacityStack_.size() > opacities) {
      opacity_ = opacityStack_.back();
      opacityStack_.pop_back();
    }
    while (clips_.size() > clips + 1) {
      clips_.pop_back();
      ImGui::PopClipRect();
    }
  }

  uint32_t color(const Op& op) const { return op.color.packed(opacity_); }

  // The fields of an operation change meaning with its kind: op.f is an opacity factor, a stroke
  // width or a font size, and op.a an index into whichever table the kind uses. Rectangles are
  // local until offset_ is added.
  void apply(const Op& op, int depth) {
    switch (op.kind) {
      case OpKind::PushOffset:
        offsetStack_.push_back(offset_);
        // Offsets add up: (10, 0) pushed inside (5, 20) gives (15, 20).
        offset_ = offset_ + op.rect.min;
        return;
      case OpKind::PopOffset:
        // A pop without a push is ignored, here and for clips and opacity.
        if (!offsetStack_.empty()) {
          offset_ = offsetStack_.back();
          offsetStack_.pop_back();
        }
        return;
      case OpKind::PushClip: {
        // Cut to the enclosing clip here, as Dear ImGui does on its side through the last argument
        // below. Culling and hit areas read clips_, so both must describe the same region.
        RectF r = op.rect.offset(offset_).intersect(clips_.back());
        clips_.push_back(r);
        ImGui::PushClipRect(im(r.min), im(r.max), true);
        return;
      }
      case OpKind::PopClip:
        if (clips_.size() > 1) {
          clips_.pop_back();
          ImGui::PopClipRect();
        }
        return;
      case OpKind::PushOpacity:
        opacityStack_.push_back(opacity_);
        // Nested opacities multiply: 0.5 inside 0.5 draws at 0.25.
        opacity_ *= op.f;
        return;
      case OpKind::PopOpacity:
        if (!opacityStack_.empty()) {
          opacity_ = opacityStack_.back();
          opacityStack_.pop_back();
        }
        return;
      case OpKind::FillRect: {
        RectF r = op.rect.offset(offset_);
        if (!visible(r, 0)) return;
        dl_->AddRectFilled(im(r.min), im(r.max), color(op));
        return;
      }
      case OpKind::FillRoundRect:
        if (!visible(op.rect.offset(offset_), 0)) return;
        roundRectPath(dl_, op.rect.offset(offset_), op.corners);
        dropRepeatedPoints(dl_);
        dl_->PathFillConvex(color(op));
        return;
      case OpKind::StrokeRoundRect:
        if (!visible(op.rect.offset(offset_), op.f)) return;
        roundRectPath(dl_, op.rect.offset(offset_), op.corners);
        dropRepeatedPoints(dl_);
        dl_->PathStroke(color(op), ImDrawFlags_Closed, op.f);
        return;
      case OpKind::FillEllipse:
        if (!visible(op.rect.offset(offset_), 0)) return;
        ellipsePath(dl_, op.rect.offset(offset_));
        dl_->PathFillConvex(color(op));
        return;
      case OpKind::FillPath:
      case OpKind::StrokePath:
        path(op);
        return;
      case OpKind::Image: {
        const Image& image = ops_.image(op.a);
        // Without a renderer the image's id itself serves as the texture handle.
        ImTextureID texture = renderer_ != nullptr ? renderer_->textureFor(image) : const_cast<void*>(image.id());
        if (texture == nullptr) return;
        RectF r = op.rect.offset(offset_);
        // For images the corner fields hold texture coordinates: tl and tr are the upper-left u
        // and v, br and bl the lower-right ones. The colour tints the image.
        dl_->AddImage(texture, im(r.min), im(r.max), {op.corners.tl, op.corners.tr}, {op.corners.br, op.corners.bl},
                      color(op));
        return;
      }
      case OpKind::Text: {
        std::string_view text = ops_.text(op.a, op.b);
        PointF p = op.rect.min + offset_;
        // Whole pixels keep glyphs crisp.
        dl_->AddText(static_cast<const ImFont*>(op.ptr), op.f, {std::round(p.x), std::round(p.y)}, color(op),
                     text.data(), text.data() + text.size());
        return;
      }
      case OpKind::HitArea: {
        // Clipping keeps scrolled-away parts from being hit, while the origin stays unclipped so
        // local positions remain right: with an offset of y = -30, a pointer at window y 10 is at
        // local y 40.
        RectF r = op.rect.offset(offset_).intersect(clips_.back());
        if (r.empty()) return;
        areas.push_back({.rect = r,
                         .origin = offset_,
                         .tag = op.ptr,
                         .passThrough = (op.flags & 1) != 0,
                         .scroll = (op.flags & 2) != 0,
                         .cursor = op.cursor});
        return;
      }
      case OpKind::Editor: {
        auto* editor = const_cast<EditorState*>(static_cast<const EditorState*>(op.ptr));
        if (editor->drawnFrame == core_.frameNumber()) return;  // drawn once per frame
        editor->drawnFrame = core_.frameNumber();
        RectF r = op.rect.offset(offset_);
        RectF visible = r.intersect(clips_.back());
        if (!visible.empty()) {
          areas.push_back({.rect = visible, .origin = offset_, .tag = editor, .cursor = Cursor::Text});
        }
        // The router still works from the previous frame's areas here; those gathered in this walk
        // reach it after the walk.
        bool pointerAllowed = (op.flags & 1) == 0 && core_.router().pointerTarget() == editor;
        editor->draw(core_, r, pointerAllowed);
        return;
      }
      case OpKind::Call: {
        if (depth >= kMaxCallDepth) return;
        // The base clip is left out of the count, as unwindTo expects.
        size_t offsets = offsetStack_.size(), opacities = opacityStack_.size(), clips = clips_.size() - 1;
        PointF savedOffset = offset_;
        float savedOpacity = opacity_;
        walk(op.a, depth + 1);
        unwindTo(offsets, opacities, clips);
        // Restored from copies as well, since a macro that popped more than it pushed leaves
        // nothing on the stacks for unwindTo to bring back.
        offset_ = savedOffset;
        opacity_ = savedOpacity;
        return;
      }
      case OpKind::Defer:
        // Keeps the offset and opacity of this moment, but not the clip.
        if (depth < kMaxCallDepth) deferred_.push_back({op.a, offset_, opacity_});
        return;
      case OpKind::InvalidateAt: {
        base::SteadyTime t = ops_.time(op.a);
        // The earliest request wins. Unlike the area requests below, it counts even where the clip
        // hides everything.
        if (!wakeAt || t < *wakeAt) wakeAt = t;
        return;
      }
      case OpKind::InvalidateArea: {
        const RectF shown = op.rect.offset(offset_).intersect(clips_.back());
        if (!shown.empty()) areaWakes.push_back({shown, ops_.time(op.a)});
        return;
      }
    }
  }

  // Runs the op.b commands from index op.a. Points collect in the draw list's path, and a subpath
  // is drawn once a Move, a Close or the end of the range finishes it.
  void path(const Op& op) {
    const auto& cmds = ops_.pathCmds();
    bool fill = op.kind == OpKind::FillPath;
    uint32_t col = color(op);
    // True while the current subpath has points, so a leading Move or a Move right after a Close
    // draws nothing empty.
    bool open = false;
    auto finish = [&](bool closed) {
      if (!open) return;
      // An open stroke keeps its repeated points: the clean-up also removes an end lying on the
      // start, and a triangle led back to its start without a Close would lose its last side.
      if (fill || closed) dropRepeatedPoints(dl_);
      if (fill) dl_->PathFillConvex(col);
      else dl_->PathStroke(col, closed ? ImDrawFlags_Closed : 0, op.f);
      open = false;
    };
    for (uint32_t i = op.a; i < op.a + op.b && i < cmds.size(); ++i) {
      const Path::Cmd& c = cmds[i];
      switch (c.kind) {
        case Path::Cmd::Move:
          finish(false);
          dl_->PathLineTo(im(c.p[0] + offset_));
          open = true;
          break;
        case Path::Cmd::Line:
          dl_->PathLineTo(im(c.p[0] + offset_));
          open = true;
          break;
        case Path::Cmd::Cubic:
          // Zero segments lets Dear ImGui pick the subdivision from its curve tolerance.
          dl_->PathBezierCubicCurveTo(im(c.p[0] + offset_), im(c.p[1] + offset_), im(c.p[2] + offset_), 0);
          open = true;
          break;
        case Path::Cmd::Arc:
          // The second point's x is the radius; the third point holds the start and end angles in
          // radians.
          dl_->PathArcTo(im(c.p[0] + offset_), c.p[1].x, c.p[2].x, c.p[2].y, 0);
          open = true;
          break;
        case Path::Cmd::Close:
          finish(true);
          break;
      }
    }
    finish(false);
  }

  WindowCore& core_;
  const OpList& ops_;
  ImDrawList* dl_;
  Renderer* renderer_;
  PointF offset_;
  float opacity_ = 1;
  std::vector<PointF> offsetStack_;
  std::vector<float> opacityStack_;
  std::vector<RectF> clips_;
  std::vector<Deferred> deferred_;
};

}  // namespace

// Everything must be drawn between Begin and End, since the draw list belongs to the host window.
void WindowCore::flush(const FrameInfo& info, Color background, bool onlyBackground) {
  (void)background;
  (void)onlyBackground;
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize({float(info.size.x), float(info.size.y)});
  // These six pushes must match the count given to PopStyleVar below.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
  ImGui::Begin("##gx", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoFocusOnAppearing);
  Walker walker(*this, ops_, ImGui::GetWindowDrawList(), RectF::ofSize(float(info.size.x), float(info.size.y)),
                renderer_);
  walker.walk(0, 0);
  // Closes whatever clips the main stream left open, so that deferred macros start with the
  // window's clip alone.
  walker.finish();
  walker.runDeferred();
  walker.finish();
  ImGui::End();
  ImGui::PopStyleVar(6);
  // Replaces the router's areas only now, because editors ask it for the pointer target during the
  // walk.
  router_.setAreas(std::move(walker.areas));
  wakeAt_ = walker.wakeAt;
  areaWakes_ = std::move(walker.areaWakes);
}

}  // namespace gx
