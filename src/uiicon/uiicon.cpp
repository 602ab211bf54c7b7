/*
 * Turns an icon number into stroked paths and filled discs recorded in the context's operation
 * list. Draw fixes the side in whole pixels and builds a Pen for it; draw then picks the case of
 * the kind, which calls the Pen's primitives with fractions of the side. The Pen scales these to
 * pixels and passes outlines through its one stroke function, so an icon has a single line width
 * and colour. Shapes that two kinds share, such as the padlock, the eye and the star, are helper
 * functions. y grows downwards, so a positive sweep turns clockwise on the screen.
 */
#include "uiicon/uiicon.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace uiicon {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Control points of a quarter circle drawn as one cubic lie this share of the radius from its ends.
constexpr float kKappa = 0.5523f;

// A point before scaling: {0.5, 0.5} is the middle of the icon at any size.
struct P {
  float x, y;
};

// Draws the primitives of one icon: coordinates are fractions of the side.
class Pen {
 public:
  // Holds the context by reference, so a Pen lives no longer than the Draw call that made it. The
  // line width is worked out once here, from the side in pixels.
  Pen(gx::Context& ctx, float side, gx::Color color) : ctx_(ctx), side_(side), width_(strokeWidth(side)), color_(color) {}

  // Scales without rounding: at a side of 24, {0.208, 0.458} becomes (4.99, 10.99), so outlines
  // may fall between pixels, unlike disc.
  gx::PointF at(P p) const { return {p.x * side_, p.y * side_}; }

  void segment(P a, P b) {
    gx::Path path;
    path.moveTo(at(a)).lineTo(at(b));
    stroke(path);
  }
  // The first point moves and the later ones draw lines. With closed set, close() adds the edge
  // back to the first point, so callers don't repeat it.
  void polyline(bool closed, std::initializer_list<P> points) {
    gx::Path path;
    bool first = true;
    for (P p : points) {
      if (first) path.moveTo(at(p));
      else path.lineTo(at(p));
      first = false;
    }
    if (closed) path.close();
    stroke(path);
  }
  // A filled circle whose centre and radius are cut to whole pixels first.
  void disc(P c, float r) {
    // Example at a side of 24 for the padlock's dot: centre (12, 16.5) is cut to (12, 16) and
    // radius 1.15 to 1, which gives the box 11 to 13 by 15 to 17. A radius below one pixel is cut
    // to 0.
    float cx = std::trunc(c.x * side_), cy = std::trunc(c.y * side_), rr = std::trunc(r * side_);
    ctx_.ops.fillEllipse(gx::RectF(cx - rr, cy - rr, cx + rr, cy + rr), color_);
  }
  void ring(P c, float r) { arc(c, r, 0, 2 * kPi, true); }
  // Angles are in radians from the positive x axis, and sweep is the signed turn, not the end
  // angle. The path first moves to the arc's own start point, so no line leads in from elsewhere.
  void arc(P c, float r, float start, float sweep, bool closed = false) {
    gx::Path path;
    gx::PointF centre = at(c);
    float radius = r * side_;
    path.moveTo({centre.x + radius * std::cos(start), centre.y + radius * std::sin(start)});
    path.arc(centre, radius, start, start + sweep);
    if (closed) path.close();
    stroke(path);
  }
  // a is the upper left corner and b the lower right one. The outline starts after the upper left
  // corner and runs clockwise, each corner being one cubic whose control points lie k from its
  // ends. r may be at most half the shorter side, else the straight edges would run backwards.
  void roundBox(P a, P b, float r) {
    gx::Path path;
    float x1 = a.x * side_, y1 = a.y * side_, x2 = b.x * side_, y2 = b.y * side_, rr = r * side_, k = kKappa * rr;
    path.moveTo({x1 + rr, y1});
    path.lineTo({x2 - rr, y1});
    path.cubicTo({x2 - rr + k, y1}, {x2, y1 + rr - k}, {x2, y1 + rr});
    path.lineTo({x2, y2 - rr});
    path.cubicTo({x2, y2 - rr + k}, {x2 - rr + k, y2}, {x2 - rr, y2});
    path.lineTo({x1 + rr, y2});
    path.cubicTo({x1 + rr - k, y2}, {x1, y2 - rr + k}, {x1, y2 - rr});
    path.lineTo({x1, y1 + rr});
    path.cubicTo({x1, y1 + rr - k}, {x1 + rr - k, y1}, {x1 + rr, y1});
    path.close();
    stroke(path);
  }

  // A free path: M, L, C, A (an arc around a centre at the current point's distance) and Z.
  class Free {
   public:
    // Gathers elements in pixels, and each step returns the builder so that calls chain. Nothing
    // reaches the operation list until stroke(). It refers to the Pen, which has to outlive it.
    explicit Free(Pen& pen) : pen_(pen) {}
    Free& M(P p) {
      path_.moveTo(pen_.at(p));
      // The start is kept for Z, and the current point for A, which derives its radius from it.
      start_ = current_ = pen_.at(p);
      return *this;
    }
    Free& L(P p) {
      path_.lineTo(pen_.at(p));
      current_ = pen_.at(p);
      return *this;
    }
    Free& C(P c1, P c2, P p) {
      path_.cubicTo(pen_.at(c1), pen_.at(c2), pen_.at(p));
      current_ = pen_.at(p);
      return *this;
    }
    // Only the centre and the turn are given; radius and start angle follow from the current
    // point. For Moon, (0.708, 0.196) seen from (0.5, 0.5) is (0.208, -0.304) away, so the radius
    // is 0.368 of the side and the start angle -0.97.
    Free& A(P centre, float sweep) {
      gx::PointF c = pen_.at(centre);
      float dx = current_.x - c.x, dy = current_.y - c.y;
      float radius = std::hypot(dx, dy), start = std::atan2(dy, dx);
      path_.arc(c, radius, start, start + sweep);
      // The end point is computed here so that another A after this one would measure from where
      // the arc stopped.
      current_ = {c.x + radius * std::cos(start + sweep), c.y + radius * std::sin(start + sweep)};
      return *this;
    }
    Free& Z() {
      path_.close();
      // Closing takes the path back to its first point, so the tracked point has to follow.
      current_ = start_;
      return *this;
    }
    void stroke() { pen_.stroke(path_); }

   private:
    Pen& pen_;
    gx::Path path_;
    gx::PointF start_{}, current_{};
  };
  Free free() { return Free(*this); }

  void stroke(const gx::Path& path) { ctx_.ops.strokePath(path, width_, color_); }

 private:
  gx::Context& ctx_;
  float side_, width_;
  gx::Color color_;
};

// Both padlocks share the body, the dot and a shackle that rises from the body at the left.
// Closed, its right leg comes down to the body's top at 0.458; open, it stops at 0.333 and leaves
// a gap. The curve peaks near 0.23, since a cubic does not reach its control points at 0.196.
void padlockBody(Pen& pen, bool closed) {
  pen.roundBox({0.208f, 0.458f}, {0.792f, 0.917f}, 0.083f);
  auto shackle = pen.free();
  shackle.M({0.333f, 0.458f}).L({0.333f, 0.333f}).C({0.333f, 0.196f}, {0.667f, 0.196f}, {0.667f, 0.333f});
  if (closed) shackle.L({0.667f, 0.458f});
  shackle.stroke();
  pen.disc({0.5f, 0.688f}, 0.048f);
}

// Two cubics meet in the corners at x 0.083 and 0.917; the lids reach y 0.297 and 0.703, which
// leaves room around the ring of radius 0.125.
void eye(Pen& pen) {
  pen.free()
      .M({0.083f, 0.5f})
      .C({0.25f, 0.229f}, {0.75f, 0.229f}, {0.917f, 0.5f})
      .C({0.75f, 0.771f}, {0.25f, 0.771f}, {0.083f, 0.5f})
      .Z()
      .stroke();
  pen.ring({0.5f, 0.5f}, 0.125f);
}

// Corners lie 36 degrees apart, starting straight up at (0.5, 0.083). Even ones are tips at radius
// 0.417 and odd ones notches at 0.167; the step i = 10 comes back to the first tip before Z closes
// the path.
void star(Pen& pen) {
  auto path = pen.free();
  for (int i = 0; i <= 10; ++i) {
    float theta = float(i) * kPi / 5 - kPi / 2;
    float radius = i % 2 == 0 ? 0.417f : 0.167f;
    P p{0.5f + radius * std::cos(theta), 0.5f + radius * std::sin(theta)};
    if (i == 0) path.M(p);
    else path.L(p);
  }
  path.Z().stroke();
}

// Ends at x 0.5, so that the right half stays free for the sound wave or the cross.
void speakerBody(Pen& pen) {
  pen.polyline(true, {{0.125f, 0.417f}, {0.292f, 0.417f}, {0.5f, 0.25f}, {0.5f, 0.75f}, {0.292f, 0.583f}, {0.125f, 0.583f}});
}

void crossOut(Pen& pen) { pen.segment({0.167f, 0.833f}, {0.833f, 0.167f}); }

// A new kind needs a case here; without one it falls to the default and stays blank, though Draw
// still reports its square.
void draw(Pen& pen, Kind kind) {
  switch (kind) {
    case Lock: padlockBody(pen, true); return;
    case Unlock: padlockBody(pen, false); return;
    case Screen:
      pen.roundBox({0.083f, 0.167f}, {0.917f, 0.667f}, 0.083f);
      pen.segment({0.5f, 0.667f}, {0.5f, 0.833f});
      pen.segment({0.333f, 0.833f}, {0.667f, 0.833f});
      return;
    case Chat:
      // Written out instead of using roundBox because the bottom edge is broken by the tail: it
      // stops at x 0.458, runs to the tip at (0.292, 0.875), and Z draws the tail's upright edge.
      // The corner offsets of 0.069 are kKappa times the corner radius 0.125.
      pen.free()
          .M({0.292f, 0.708f}).L({0.208f, 0.708f})
          .C({0.139f, 0.708f}, {0.083f, 0.652f}, {0.083f, 0.583f}).L({0.083f, 0.292f})
          .C({0.083f, 0.223f}, {0.139f, 0.167f}, {0.208f, 0.167f}).L({0.792f, 0.167f})
          .C({0.861f, 0.167f}, {0.917f, 0.223f}, {0.917f, 0.292f}).L({0.917f, 0.583f})
          .C({0.917f, 0.652f}, {0.861f, 0.708f}, {0.792f, 0.708f}).L({0.458f, 0.708f}).L({0.292f, 0.875f})
          .Z()
          .stroke();
      return;
    case AppWindow:
      pen.roundBox({0.083f, 0.167f}, {0.917f, 0.833f}, 0.083f);
      pen.segment({0.083f, 0.375f}, {0.917f, 0.375f});
      pen.disc({0.208f, 0.271f}, 0.027f);
      pen.disc({0.333f, 0.271f}, 0.027f);
      return;
    case Sun:
      pen.ring({0.5f, 0.5f}, 0.167f);
      // Eight rays, 45 degrees apart, from radius 0.271 to 0.375, clear of the ring at 0.167. The
      // first runs from (0.771, 0.5) to (0.875, 0.5).
      for (int i = 0; i < 8; ++i) {
        float t = float(i) * kPi / 4;
        pen.segment({0.5f + 0.271f * std::cos(t), 0.5f + 0.271f * std::sin(t)},
                    {0.5f + 0.375f * std::cos(t), 0.5f + 0.375f * std::sin(t)});
      }
      return;
    case Moon:
      // The arc passes the right, the bottom and the left side and ends near (0.133, 0.471); the
      // cubic then bends back through the inside to the starting tip.
      pen.free().M({0.708f, 0.196f}).A({0.5f, 0.5f}, 4.19f).C({0.633f, 0.775f}, {0.633f, 0.225f}, {0.708f, 0.196f}).Z().stroke();
      return;
    case Horizon:
      // Half a turn from angle pi passes over the top, so the half disc stands on the line at y
      // 0.708.
      pen.arc({0.5f, 0.708f}, 0.208f, kPi, kPi);
      pen.segment({0.125f, 0.708f}, {0.875f, 0.708f});
      pen.segment({0.5f, 0.292f}, {0.5f, 0.125f});
      pen.segment({0.208f, 0.417f}, {0.292f, 0.5f});
      pen.segment({0.792f, 0.417f}, {0.708f, 0.5f});
      return;
    case Speaker:
      speakerBody(pen);
      pen.arc({0.5f, 0.5f}, 0.208f, -0.9f, 1.8f);
      return;
    case SpeakerOff:
      speakerBody(pen);
      pen.segment({0.625f, 0.417f}, {0.875f, 0.583f});
      pen.segment({0.875f, 0.417f}, {0.625f, 0.583f});
      return;
    case Minimize:
      pen.polyline(false, {{0.333f, 0.375f}, {0.5f, 0.542f}, {0.667f, 0.375f}});
      pen.segment({0.292f, 0.75f}, {0.708f, 0.75f});
      return;
    case People:
      pen.ring({0.375f, 0.333f}, 0.125f);
      pen.free().M({0.125f, 0.833f}).L({0.125f, 0.75f}).C({0.125f, 0.583f}, {0.625f, 0.583f}, {0.625f, 0.75f}).L({0.625f, 0.833f}).stroke();
      // Only part of the second head is drawn, from its top round the right side to about 59
      // degrees below the x axis, so it seems to stand behind the first.
      pen.arc({0.646f, 0.333f}, 0.125f, -1.57f, 2.6f);
      pen.free().M({0.75f, 0.583f}).C({0.854f, 0.625f}, {0.875f, 0.688f}, {0.875f, 0.833f}).stroke();
      return;
    case Refresh:
      // The second arc and arrow head are the first pair turned by half a circle: -2.62 + pi is
      // 0.52, and the head's point (0.771, 0.208) becomes (0.229, 0.792). A change to one pair
      // needs the same turn in the other.
      pen.arc({0.5f, 0.5f}, 0.333f, -2.62f, 2.1f);
      pen.polyline(false, {{0.771f, 0.208f}, {0.792f, 0.375f}, {0.625f, 0.396f}});
      pen.arc({0.5f, 0.5f}, 0.333f, 0.52f, 2.1f);
      pen.polyline(false, {{0.229f, 0.792f}, {0.208f, 0.625f}, {0.375f, 0.604f}});
      return;
    case Eye: eye(pen); return;
    case EyeOff:
      eye(pen);
      crossOut(pen);
      return;
    case Check: pen.polyline(false, {{0.208f, 0.542f}, {0.417f, 0.75f}, {0.792f, 0.292f}}); return;
    case CircleCross:
      pen.ring({0.5f, 0.5f}, 0.375f);
      pen.segment({0.375f, 0.375f}, {0.625f, 0.625f});
      pen.segment({0.625f, 0.375f}, {0.375f, 0.625f});
      return;
    case Cross:
      pen.segment({0.25f, 0.25f}, {0.75f, 0.75f});
      pen.segment({0.75f, 0.25f}, {0.25f, 0.75f});
      return;
    case Warning:
      pen.polyline(true, {{0.5f, 0.125f}, {0.917f, 0.833f}, {0.083f, 0.833f}});
      pen.segment({0.5f, 0.417f}, {0.5f, 0.625f});
      pen.disc({0.5f, 0.729f}, 0.031f);
      return;
    case Star: star(pen); return;
    case StarOff:
      star(pen);
      crossOut(pen);
      return;
    case Pencil:
      pen.polyline(true, {{0.708f, 0.167f}, {0.833f, 0.292f}, {0.333f, 0.792f}, {0.167f, 0.833f}, {0.208f, 0.667f}});
      pen.segment({0.583f, 0.292f}, {0.708f, 0.417f});
      return;
    case Clock:
      pen.ring({0.5f, 0.5f}, 0.375f);
      pen.polyline(false, {{0.5f, 0.292f}, {0.5f, 0.5f}, {0.646f, 0.583f}});
      return;
    case OpenExternal:
      // Left open, without Z: the missing upper right corner makes room for the arrow.
      pen.free()
          .M({0.5f, 0.208f}).L({0.292f, 0.208f})
          .C({0.223f, 0.208f}, {0.167f, 0.264f}, {0.167f, 0.333f}).L({0.167f, 0.708f})
          .C({0.167f, 0.777f}, {0.223f, 0.833f}, {0.292f, 0.833f}).L({0.667f, 0.833f})
          .C({0.736f, 0.833f}, {0.792f, 0.777f}, {0.792f, 0.708f}).L({0.792f, 0.5f})
          .stroke();
      pen.segment({0.542f, 0.458f}, {0.875f, 0.125f});
      pen.polyline(false, {{0.667f, 0.125f}, {0.875f, 0.125f}, {0.875f, 0.333f}});
      return;
    case ArrowLeft:
      pen.segment({0.833f, 0.5f}, {0.167f, 0.5f});
      pen.polyline(false, {{0.417f, 0.25f}, {0.167f, 0.5f}, {0.417f, 0.75f}});
      return;
    case Key:
      pen.ring({0.333f, 0.667f}, 0.146f);
      // The shaft starts on the ring: 0.146 at 45 degrees is 0.103 along each axis, so (0.333,
      // 0.667) leads to about (0.437, 0.563).
      pen.segment({0.437f, 0.563f}, {0.833f, 0.167f});
      pen.segment({0.708f, 0.292f}, {0.833f, 0.417f});
      pen.segment({0.583f, 0.417f}, {0.667f, 0.5f});
      return;
    case ArrowRight:
      pen.segment({0.167f, 0.5f}, {0.833f, 0.5f});
      pen.polyline(false, {{0.583f, 0.25f}, {0.833f, 0.5f}, {0.583f, 0.75f}});
      return;
    case Network:
      pen.roundBox({0.417f, 0.083f}, {0.583f, 0.25f}, 0.042f);
      pen.roundBox({0.083f, 0.667f}, {0.25f, 0.833f}, 0.042f);
      pen.roundBox({0.75f, 0.667f}, {0.917f, 0.833f}, 0.042f);
      pen.segment({0.5f, 0.25f}, {0.5f, 0.458f});
      pen.polyline(false, {{0.167f, 0.667f}, {0.167f, 0.458f}, {0.833f, 0.458f}, {0.833f, 0.667f}});
      return;
    case Pulse:
      pen.polyline(false, {{0.083f, 0.5f}, {0.292f, 0.5f}, {0.417f, 0.208f}, {0.583f, 0.792f}, {0.708f, 0.5f}, {0.917f, 0.5f}});
      return;
    case ThreeCircles:
      pen.ring({0.375f, 0.406f}, 0.177f);
      pen.ring({0.625f, 0.406f}, 0.177f);
      pen.ring({0.5f, 0.625f}, 0.177f);
      return;
    case Aperture:
      pen.ring({0.5f, 0.5f}, 0.375f);
      // Six blades, 60 degrees apart, each from the inner radius 0.19 to a point on the ring 1.68
      // radians further round. The first runs from (0.69, 0.5) to about (0.459, 0.873).
      for (int i = 0; i < 6; ++i) {
        float a = float(i) * kPi / 3;
        pen.segment({0.5f + 0.19f * std::cos(a), 0.5f + 0.19f * std::sin(a)},
                    {0.5f + 0.375f * std::cos(a + 1.68f), 0.5f + 0.375f * std::sin(a + 1.68f)});
      }
      return;
    case Power:
      // A sweep of 5.1 leaves about 1.18 radians open. The gap lies evenly around the top, where
      // the upright line passes through it.
      pen.arc({0.5f, 0.542f}, 0.333f, -0.98f, 5.1f);
      pen.segment({0.5f, 0.125f}, {0.5f, 0.458f});
      return;
    case DockBar:
      pen.roundBox({0.125f, 0.167f}, {0.875f, 0.833f}, 0.083f);
      pen.segment({0.125f, 0.375f}, {0.875f, 0.375f});
      return;
    case DockSide:
      pen.roundBox({0.125f, 0.167f}, {0.875f, 0.833f}, 0.083f);
      pen.segment({0.375f, 0.167f}, {0.375f, 0.833f});
      return;
    case Keyboard:
      pen.roundBox({0.083f, 0.292f}, {0.917f, 0.75f}, 0.083f);
      for (float x : {0.229f, 0.396f, 0.563f, 0.729f}) pen.segment({x, 0.437f}, {x + 0.042f, 0.437f});
      pen.segment({0.333f, 0.604f}, {0.667f, 0.604f});
      return;
    case FileFolder:
      pen.free()
          .M({0.917f, 0.75f}).L({0.917f, 0.333f})
          .C({0.917f, 0.287f}, {0.879f, 0.25f}, {0.833f, 0.25f}).L({0.458f, 0.25f}).L({0.375f, 0.167f}).L({0.167f, 0.167f})
          .C({0.121f, 0.167f}, {0.083f, 0.204f}, {0.083f, 0.25f}).L({0.083f, 0.75f})
          .C({0.083f, 0.796f}, {0.121f, 0.833f}, {0.167f, 0.833f}).L({0.833f, 0.833f})
          .C({0.879f, 0.833f}, {0.917f, 0.796f}, {0.917f, 0.75f})
          .Z()
          .stroke();
      return;
    case Save:
      pen.roundBox({0.167f, 0.167f}, {0.833f, 0.833f}, 0.083f);
      pen.polyline(false, {{0.333f, 0.167f}, {0.333f, 0.375f}, {0.667f, 0.375f}, {0.667f, 0.167f}});
      pen.polyline(false, {{0.292f, 0.833f}, {0.292f, 0.583f}, {0.708f, 0.583f}, {0.708f, 0.833f}});
      return;
    case Language:
      pen.segment({0.458f, 0.083f}, {0.542f, 0.175f});
      pen.segment({0.167f, 0.292f}, {0.833f, 0.292f});
      pen.segment({0.708f, 0.292f}, {0.167f, 0.917f});
      pen.segment({0.292f, 0.292f}, {0.833f, 0.917f});
      return;
    default:
      return;  // None and unknown kinds draw nothing
  }
}

}  // namespace

// At 16 px the line is 1.44 px wide; below about 11 px the lower limit of 1 px takes over.
float strokeWidth(float sidePx) { return std::max(1.0f, 0.09f * sidePx); }

gx::Dims Draw(gx::Context& ctx, Kind kind, gx::Color color, float sizeDp) {
  // A negative size counts as 0: no Pen is made, nothing is recorded and the returned square is
  // empty.
  const int side = std::max(0, ctx.dp(sizeDp));
  if (side > 0) {
    Pen pen(ctx, float(side), color);
    draw(pen, kind);
  }
  return {side, side, 0};
}

Kind themeModeKind(int mode) {
  switch (mode) {
    case 0: return Moon;
    case 1: return Sun;
    case 2: return Horizon;
    case 3: return Screen;
    default: return Sun;
  }
}

Kind accessLevelKind(int level) {
  switch (level) {
    case 0: return Eye;
    case 1: return Keyboard;
    case 2: return Key;
    default: return None;
  }
}

}  // namespace uiicon
