/*
 * Turns a cursor name into a shape and the shape into rectangles or polygons placed around the
 * pointer position. Beam, hand and crosshair are rectangles snapped to whole pixels; the arrows
 * are polygons that keep the fraction. Each shape has both black and white, so it shows on light
 * and dark pictures alike.
 */
#include "viewerapp/screen/cursor_shape.h"

#include <cmath>
#include <numbers>
#include <string_view>

namespace viewerapp {

namespace {

constexpr rgba kWhite{255, 255, 255, 255};
constexpr rgba kBlack{0, 0, 0, 255};
constexpr std::string_view kResize = "-resize";

bool oneOf(std::string_view text, std::initializer_list<std::string_view> options) {
  for (auto option : options) {
    if (text == option) return true;
  }
  return false;
}

struct offsetRect {
  int64_t x0, y0, x1, y1;
};

// All white goes in before any black: where two parts of a shape overlap, the white border of one
// would otherwise cut across the black of the other, as at the crosshair's centre.
void addRects(cursorDrawing& drawing, int64_t x, int64_t y, std::initializer_list<offsetRect> white,
              std::initializer_list<offsetRect> black) {
  for (const auto& r : white) drawing.rects.push_back({{x + r.x0, y + r.y0, x + r.x1, y + r.y1}, kWhite});
  for (const auto& r : black) drawing.rects.push_back({{x + r.x0, y + r.y0, x + r.x1, y + r.y1}, kBlack});
}

}  // namespace

cursorKind cursorShape(std::string_view name) {
  if (oneOf(name, {"text", "vertical-text"})) return cursorKind::textBeam;
  if (oneOf(name, {"pointer", "grab", "grabbing"})) return cursorKind::hand;
  if (oneOf(name, {"crosshair", "cell"})) return cursorKind::crosshair;
  if (oneOf(name, {"move", "all-scroll"})) return cursorKind::fourWay;
  // The strict > leaves a bare "-resize" without a direction as the plain arrow, like any name not
  // matched here.
  if (name.size() > kResize.size() && name.substr(name.size() - kResize.size()) == kResize) {
    const auto direction = name.substr(0, name.size() - kResize.size());
    if (oneOf(direction, {"e", "w", "ew", "col"})) return cursorKind::horizontalArrow;
    if (oneOf(direction, {"n", "s", "ns", "row"})) return cursorKind::verticalArrow;
    if (oneOf(direction, {"ne", "sw", "nesw"})) return cursorKind::risingArrow;
    if (oneOf(direction, {"nw", "se", "nwse"})) return cursorKind::fallingArrow;
  }
  return cursorKind::arrow;
}

// Rotates an arrow 22 pixels long about its centre and moves it to (x, y). With y growing downward
// a positive angle turns clockwise: at 90° the tip (11, 0) lands at (0, 11), below the centre.
cursorPolygon drawDoubleArrow(rgba fill, rgba outline, float x, float y, double angleDegrees) {
  static constexpr point kShape[] = {{-11, 0}, {-5, -5}, {-5, -2}, {5, -2}, {5, -5},
                                     {11, 0},  {5, 5},   {5, 2},   {-5, 2}, {-5, 5}};
  const double radians = angleDegrees * std::numbers::pi / 180;
  const double c = std::cos(radians), s = std::sin(radians);
  cursorPolygon polygon{{}, fill, outline, 3};
  for (const point& p : kShape) {
    polygon.points.push_back(point{static_cast<float>(p.x * c - p.y * s + x), static_cast<float>(p.x * s + p.y * c + y)});
  }
  return polygon;
}

cursorDrawing drawPrecisionCursor(std::string_view name, float x, float y) {
  cursorDrawing drawing;
  const auto ix = static_cast<int64_t>(x);
  const auto iy = static_cast<int64_t>(y);
  switch (cursorShape(name)) {
    case cursorKind::textBeam:
      addRects(drawing, ix, iy, {{-2, -10, 2, 10}}, {{-1, -9, 1, 9}, {-3, -9, 3, -7}, {-3, 7, 3, 9}});
      break;
    case cursorKind::hand:
      // The pointer position is at the top of the black finger; finger and palm overlap from y 7
      // to 9 and so join up.
      addRects(drawing, ix, iy, {{-2, -1, 3, 10}, {-6, 6, 7, 17}}, {{-1, 0, 2, 9}, {-5, 7, 6, 16}});
      break;
    case cursorKind::crosshair:
      addRects(drawing, ix, iy, {{-10, -2, 10, 2}, {-2, -10, 2, 10}}, {{-9, -1, 9, 1}, {-1, -9, 1, 9}});
      break;
    case cursorKind::fourWay:
      drawing.polygons.push_back(drawDoubleArrow(kBlack, kWhite, x, y, 0));
      drawing.polygons.push_back(drawDoubleArrow(kBlack, kWhite, x, y, 90));
      break;
    case cursorKind::horizontalArrow:
      drawing.polygons.push_back(drawDoubleArrow(kBlack, kWhite, x, y, 0));
      break;
    case cursorKind::verticalArrow:
      drawing.polygons.push_back(drawDoubleArrow(kBlack, kWhite, x, y, 90));
      break;
    case cursorKind::risingArrow:
      // The tip (11, 0) goes to about (7.8, -7.8), up and to the right.
      drawing.polygons.push_back(drawDoubleArrow(kBlack, kWhite, x, y, -45));
      break;
    case cursorKind::fallingArrow:
      drawing.polygons.push_back(drawDoubleArrow(kBlack, kWhite, x, y, 45));
      break;
    case cursorKind::arrow: {
      // The first point is the tip and sits exactly on the pointer position.
      static constexpr point kArrow[] = {{0, 0}, {0, 17}, {4.5f, 12.5f}, {7.5f, 19}, {9.5f, 18}, {6.5f, 11.5f}, {11.5f, 11.5f}};
      cursorPolygon polygon{{}, kBlack, kWhite, 3};
      for (const point& p : kArrow) polygon.points.push_back(point{x + p.x, y + p.y});
      drawing.polygons.push_back(std::move(polygon));
      break;
    }
  }
  return drawing;
}

}  // namespace viewerapp
