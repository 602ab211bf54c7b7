// Test helper: the operations a headless frame recorded, with macros replayed and offsets applied,
// in drawing order (deferred macros last), so tests can assert on shapes in window pixels.
#pragma once

#include <string>
#include <vector>

#include "gx/ops.h"

namespace testsupport {

// One recorded operation with its surroundings resolved, so it can be checked without knowing
// which macro or offset it came from.
struct Drawn {
  gx::detail::OpKind kind{};
  gx::Color color{};
  gx::RectF rect{};        // offset applied; for text, rect.min is the origin
  gx::Corners corners{};
  float f = 0;             // stroke width or font size
  std::vector<gx::Path::Cmd> path{};  // offset applied (arc centres)
  std::string text{};
  const void* tag = nullptr;
  float opacity = 1;
};

namespace detail {

// Replays one stream into out, calling itself for macros. Offset and opacity come in by value and
// their stacks are local, so a push left open inside a macro does not leak into its caller.
inline void walk(const gx::OpList& ops, uint32_t stream, gx::PointF offset, float opacity, std::vector<Drawn>& out,
                 std::vector<std::pair<uint32_t, gx::PointF>>& deferred, int depth) {
  using gx::detail::OpKind;
  std::vector<gx::PointF> offsets;
  std::vector<float> opacities;
  for (const gx::detail::Op& op : ops.stream(stream)) {
    switch (op.kind) {
      case OpKind::PushOffset:
        offsets.push_back(offset);
        // Offsets add up: at (10, 20), a push of (5, 5) draws at (15, 25) until its pop.
        offset = offset + op.rect.min;
        continue;
      case OpKind::PopOffset:
        // A pop without a push in this stream is ignored; back() on an empty vector would be
        // undefined.
        if (!offsets.empty()) {
          offset = offsets.back();
          offsets.pop_back();
        }
        continue;
      case OpKind::PushOpacity:
        opacities.push_back(opacity);
        // Nested opacities multiply: 0.5 inside 0.5 gives 0.25.
        opacity *= op.f;
        continue;
      case OpKind::PopOpacity:
        if (!opacities.empty()) {
          opacity = opacities.back();
          opacities.pop_back();
        }
        continue;
      case OpKind::Call:
        // The depth limit ends the recursion even if a macro calls itself; calls found at depth 32
        // are skipped.
        if (depth < 32) walk(ops, op.a, offset, opacity, out, deferred, depth + 1);
        continue;
      case OpKind::Defer:
        // Only the stream and the offset in force here are kept; flatten replays it later,
        // starting at opacity 1.
        deferred.push_back({op.a, offset});
        continue;
      default:
        break;
    }
    Drawn d{.kind = op.kind, .color = op.color, .rect = op.rect.offset(offset), .corners = op.corners, .f = op.f,
            .tag = op.ptr, .opacity = opacity};
    if (op.kind == OpKind::FillPath || op.kind == OpKind::StrokePath) {
      // For paths, a is the first command's index in the shared command list and b the number of
      // commands.
      for (uint32_t i = op.a; i < op.a + op.b; ++i) {
        gx::Path::Cmd c = ops.pathCmds()[i];
        if (c.kind == gx::Path::Cmd::Arc) {
          // Only the centre is a position; shifting an arc's other values would change its shape.
          c.p[0] = c.p[0] + offset;
        } else if (c.kind != gx::Path::Cmd::Close) {
          for (auto& p : c.p) p = p + offset;
        }
        d.path.push_back(c);
      }
    }
    if (op.kind == OpKind::Text) d.text = std::string(ops.text(op.a, op.b));
    out.push_back(std::move(d));
  }
}

}  // namespace detail

inline std::vector<Drawn> flatten(const gx::OpList& ops) {
  std::vector<Drawn> out;
  std::vector<std::pair<uint32_t, gx::PointF>> deferred;
  detail::walk(ops, 0, {}, 1, out, deferred, 0);
  // The list grows during the loop, hence the index and the size read again each time. Macros
  // deferred by a deferred one go to the end: if A and B are queued and A defers C, the order is
  // A, B, C. At most 64 are replayed, which also stops one that keeps deferring itself.
  for (size_t i = 0; i < deferred.size() && i < 64; ++i) {
    std::vector<std::pair<uint32_t, gx::PointF>> more;
    detail::walk(ops, deferred[i].first, deferred[i].second, 1, out, more, 1);
    deferred.insert(deferred.end(), more.begin(), more.end());
  }
  return out;
}

inline std::vector<Drawn> ofKind(const std::vector<Drawn>& all, gx::detail::OpKind kind) {
  std::vector<Drawn> out;
  for (const Drawn& d : all) {
    if (d.kind == kind) out.push_back(d);
  }
  return out;
}

// Whether `inner` lies inside `outer`, edges `slackPx` past it allowed (rounding of placed areas).
inline bool within(const gx::RectF& outer, const gx::RectF& inner, float slackPx = 0) {
  // With a slack of 0.5, an outer right edge at 100 accepts an inner one at 100.4 but not at
  // 100.6.
  return inner.min.x >= outer.min.x - slackPx && inner.min.y >= outer.min.y - slackPx &&
         inner.max.x <= outer.max.x + slackPx && inner.max.y <= outer.max.y + slackPx;
}

// Pieces are joined in drawing order with nothing between them: "Save" and "As" give "SaveAs".
inline std::string joinedText(const std::vector<Drawn>& all) {
  std::string out;
  for (const Drawn& d : all) {
    if (d.kind == gx::detail::OpKind::Text) out += d.text;
  }
  return out;
}

}  // namespace testsupport
