// Plain value types of the GUI layer: points, rectangles, colours, the pixel metric, layout
// constraints and dimensions.
//
// Lengths inside gx are whole pixels (int) for layout and floats for drawing. Widgets are
// written in dp (lengths) and sp (text sizes) and convert with the frame's Metric:
//
//   int pad = ctx.dp(8);           // 8 dp in whole pixels, rounded
//   float text = ctx.metric.spf(12.5f);
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace gx {

struct Point {
  int x = 0, y = 0;
  friend constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr bool operator==(Point a, Point b) = default;
};

struct PointF {
  float x = 0, y = 0;
  constexpr PointF() = default;
  constexpr PointF(float x_, float y_) : x(x_), y(y_) {}
  constexpr PointF(Point p) : x(float(p.x)), y(float(p.y)) {}  // NOLINT: widening is intended
  friend constexpr PointF operator+(PointF a, PointF b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr PointF operator-(PointF a, PointF b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr PointF operator*(PointF a, float s) { return {a.x * s, a.y * s}; }
  friend constexpr bool operator==(PointF a, PointF b) = default;
};

// A rectangle from min (inclusive) to max (exclusive), in float pixels.
struct RectF {
  PointF min, max;
  constexpr RectF() = default;
  constexpr RectF(PointF a, PointF b) : min(a), max(b) {}
  constexpr RectF(float x0, float y0, float x1, float y1) : min(x0, y0), max(x1, y1) {}
  static constexpr RectF ofSize(float w, float h) { return {0, 0, w, h}; }
  constexpr float w() const { return max.x - min.x; }
  constexpr float h() const { return max.y - min.y; }
  constexpr bool empty() const { return !(max.x > min.x && max.y > min.y); }
  constexpr bool contains(PointF p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
  constexpr RectF offset(PointF d) const { return {min + d, max + d}; }
  constexpr RectF intersect(const RectF& o) const {
    RectF r{{std::max(min.x, o.min.x), std::max(min.y, o.min.y)}, {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
    if (r.max.x < r.min.x) r.max.x = r.min.x;
    if (r.max.y < r.min.y) r.max.y = r.min.y;
    return r;
  }
  // The smallest rectangle holding both.
  constexpr RectF unite(const RectF& o) const {
    return {{std::min(min.x, o.min.x), std::min(min.y, o.min.y)}, {std::max(max.x, o.max.x), std::max(max.y, o.max.y)}};
  }
  friend constexpr bool operator==(const RectF&, const RectF&) = default;
};

// 8-bit non-premultiplied RGBA.
struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  // 0xRRGGBB, opaque.
  static constexpr Color rgb(uint32_t hex) {
    return {uint8_t(hex >> 16), uint8_t(hex >> 8), uint8_t(hex), 255};
  }
  // 0xRRGGBBAA.
  static constexpr Color rgba(uint32_t hex) {
    return {uint8_t(hex >> 24), uint8_t(hex >> 16), uint8_t(hex >> 8), uint8_t(hex)};
  }
  constexpr Color withAlpha(uint8_t alpha) const { return {r, g, b, alpha}; }
  // Dear ImGui's packed form (IM_COL32 byte order), alpha scaled by `opacity` (0..1).
  constexpr uint32_t packed(float opacity = 1.0f) const {
    auto alpha = uint32_t(opacity >= 1.0f ? a : float(a) * std::max(0.0f, opacity) + 0.5f);
    return (alpha << 24) | (uint32_t(b) << 16) | (uint32_t(g) << 8) | uint32_t(r);
  }
  friend constexpr bool operator==(Color, Color) = default;
};

inline constexpr Color kWhite{255, 255, 255, 255};
inline constexpr Color kBlack{0, 0, 0, 255};
inline constexpr Color kTransparent{0, 0, 0, 0};

// Pixels per dp (lengths) and per sp (text sizes): the window's content scale times the UI scale.
struct Metric {
  float pxPerDp = 1.0f;
  float pxPerSp = 1.0f;
  // Whole pixels, rounded to nearest.
  int dp(float v) const { return int(std::lround(v * pxPerDp)); }
  int sp(float v) const { return int(std::lround(v * pxPerSp)); }
  float dpf(float v) const { return v * pxPerDp; }
  float spf(float v) const { return v * pxPerSp; }
  friend constexpr bool operator==(const Metric&, const Metric&) = default;
};

// Layout bounds in whole pixels. A widget returns a size within [min, max].
struct Constraints {
  Point min, max;
  static constexpr Constraints tight(Point size) { return {size, size}; }
  static constexpr Constraints loose(Point size) { return {{0, 0}, size}; }
  constexpr Point constrain(Point p) const {
    return {std::clamp(p.x, min.x, std::max(min.x, max.x)), std::clamp(p.y, min.y, std::max(min.y, max.y))};
  }
  friend constexpr bool operator==(const Constraints&, const Constraints&) = default;
};

// What a widget took: its size and the distance from its bottom edge up to the baseline of
// its first line of text (0 when it has no text).
struct Dims {
  int w = 0, h = 0;
  int baseline = 0;
  constexpr Point size() const { return {w, h}; }
  friend constexpr bool operator==(const Dims&, const Dims&) = default;
};

enum class Axis : uint8_t { Horizontal, Vertical };

// Cross-axis alignment of Flex children.
enum class Alignment : uint8_t { Start, End, Middle, Baseline };

// Placement of a child inside a larger box (Stack, Center).
enum class Direction : uint8_t { NW, N, NE, E, SE, S, SW, W, Center };

// A large but overflow-safe "unbounded" length.
inline constexpr int kInfinity = 1 << 24;

}  // namespace gx
