// Test helper: the lines of text a frame drew, each with the box it covers on the window (its
// width measured with the font it was drawn in, its height the font's size) cut to the clips it
// was drawn inside, in window pixels and drawing order. Lines a clip hides entirely are left out.
// Header-only; the program links the toolkit (Dear ImGui measures the text).
//
//   for (const auto& line : testsupport::textBoxes(window.core().ops())) ... line.text, line.box
//   auto clash = testsupport::firstOverlap(testsupport::textBoxes(ops));   // two lines drawn over each other
#pragma once

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gx/ops.h"

namespace testsupport {

struct TextBox {
  std::string text;
  gx::RectF box;  // what the line covers, cut to its clips
  gx::Color color{};
};

namespace detail {

inline gx::RectF cut(const gx::RectF& a, const gx::RectF& b) {
  return {std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y), std::min(a.max.x, b.max.x),
          std::min(a.max.y, b.max.y)};
}

inline void walkText(const gx::OpList& ops, uint32_t stream, gx::PointF offset, gx::RectF clip,
                     std::vector<TextBox>& out, std::vector<std::pair<uint32_t, gx::PointF>>& deferred,
                     int depth) {
  using gx::detail::OpKind;
  std::vector<gx::PointF> offsets;
  std::vector<gx::RectF> clips;
  for (const gx::detail::Op& op : ops.stream(stream)) {
    switch (op.kind) {
      case OpKind::PushOffset:
        offsets.push_back(offset);
        offset = offset + op.rect.min;
        break;
      case OpKind::PopOffset:
        if (!offsets.empty()) {
          offset = offsets.back();
          offsets.pop_back();
        }
        break;
      case OpKind::PushClip:
        clips.push_back(clip);
        clip = cut(clip, op.rect.offset(offset));
        break;
      case OpKind::PopClip:
        if (!clips.empty()) {
          clip = clips.back();
          clips.pop_back();
        }
        break;
      case OpKind::Call:
        if (depth < 32) walkText(ops, op.a, offset, clip, out, deferred, depth + 1);
        break;
      case OpKind::Defer:
        deferred.push_back({op.a, offset});  // drawn on top of everything, outside every clip
        break;
      case OpKind::Text: {
        const std::string text(ops.text(op.a, op.b));
        const auto* font = static_cast<const ImFont*>(op.ptr);
        const float width = font->CalcTextSizeA(op.f, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
        const gx::PointF at = op.rect.min + offset;
        const gx::RectF box = cut({at.x, at.y, at.x + width, at.y + op.f}, clip);
        if (box.max.x > box.min.x && box.max.y > box.min.y) out.push_back({text, box, op.color});
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace detail

inline std::vector<TextBox> textBoxes(const gx::OpList& ops) {
  std::vector<TextBox> out;
  std::vector<std::pair<uint32_t, gx::PointF>> deferred;
  const gx::RectF everywhere{-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX};
  detail::walkText(ops, 0, {}, everywhere, out, deferred, 0);
  for (size_t i = 0; i < deferred.size() && i < 64; ++i) {
    const auto [stream, offset] = deferred[i];
    detail::walkText(ops, stream, offset, everywhere, out, deferred, 1);
  }
  return out;
}

// The first two lines whose boxes overlap by more than `slack` pixels both ways: text drawn over
// text. Lines of one label never overlap (each starts below the one before).
inline std::optional<std::pair<TextBox, TextBox>> firstOverlap(const std::vector<TextBox>& lines, float slack = 1) {
  for (size_t i = 0; i < lines.size(); ++i) {
    for (size_t j = i + 1; j < lines.size(); ++j) {
      const gx::RectF both = detail::cut(lines[i].box, lines[j].box);
      if (both.max.x - both.min.x > slack && both.max.y - both.min.y > slack) return std::pair{lines[i], lines[j]};
    }
  }
  return std::nullopt;
}

}  // namespace testsupport
