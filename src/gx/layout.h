// Layouts: Flex (a row or a column), Stack (children over each other), Inset (padding), Wrap
// (a flow of children that breaks into lines), and small helpers.
//
//   gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(ctx, {
//       gx::Flexed(2, left),                           // 2/5 of the room left by rigid children
//       gx::Rigid([&](gx::Context& c) { return gx::spacer(c, 8, 0); }),
//       gx::Flexed(3, right),                          // 3/5
//   });
//   gx::Stack{.alignment = gx::Direction::Center}.layout(ctx, {gx::Expanded(background), gx::Stacked(content)});
//   gx::Inset::uniform(10).layout(ctx, content);
//
// Rigid children are laid out first, each with the room left; flexed children then share what
// remains by weight, each forced to exactly its share on the main axis (fractions carry over, so
// the shares add up exactly). Stacked children get loose constraints; expanded ones at least the
// size of the largest stacked one.
#pragma once

#include <initializer_list>
#include <span>
#include <vector>

#include "gx/context.h"
#include "gx/widget.h"

namespace gx {

enum class Spacing : uint8_t { End, Start, Sides, Around, Between, Evenly };

struct FlexChild {
  bool flexed = false;
  float weight = 0;
  Widget widget;
};
inline FlexChild Rigid(Widget w) { return {false, 0, w}; }
inline FlexChild Flexed(float weight, Widget w) { return {true, weight, w}; }

struct Flex {
  Axis axis = Axis::Horizontal;
  Spacing spacing = Spacing::End;  // where free room goes when the children are smaller than cs.min
  Alignment alignment = Alignment::Start;

  Dims layout(Context& ctx, std::span<const FlexChild> children) const;
  Dims layout(Context& ctx, std::initializer_list<FlexChild> children) const {
    return layout(ctx, std::span<const FlexChild>(children.begin(), children.size()));
  }
};

struct StackChild {
  bool expanded = false;
  Widget widget;
};
inline StackChild Stacked(Widget w) { return {false, w}; }
inline StackChild Expanded(Widget w) { return {true, w}; }

struct Stack {
  Direction alignment = Direction::NW;

  Dims layout(Context& ctx, std::span<const StackChild> children) const;
  Dims layout(Context& ctx, std::initializer_list<StackChild> children) const {
    return layout(ctx, std::span<const StackChild>(children.begin(), children.size()));
  }
};

// Space around a child, in dp.
struct Inset {
  float top = 0, right = 0, bottom = 0, left = 0;
  static constexpr Inset uniform(float v) { return {v, v, v, v}; }
  static constexpr Inset symmetric(float vertical, float horizontal) { return {vertical, horizontal, vertical, horizontal}; }

  Dims layout(Context& ctx, Widget child) const;
};

// Children left to right, a new line when the next one would pass cs.max.x (a child wider than the
// line sits alone on its line); lines `lineGap` pixels apart, each as tall as its tallest child.
// Children of zero size take no place. Returns the widest line and the total height.
struct Wrap {
  int lineGap = 0;

  Dims layout(Context& ctx, std::span<const Widget> children) const;
  Dims layout(Context& ctx, std::initializer_list<Widget> children) const {
    return layout(ctx, std::span<const Widget>(children.begin(), children.size()));
  }
};

// Places the child inside cs.max (where bounded) by `direction`; takes the whole room.
Dims align(Context& ctx, Direction direction, Widget child);
inline Dims center(Context& ctx, Widget child) { return align(ctx, Direction::Center, child); }

// Empty space of w × h dp.
Dims spacer(Context& ctx, float wDp, float hDp);

// Lays out `child` and records it instead of drawing it, for a caller that places it later.
struct Measured {
  Dims dims;
  CallOp call;
};
Measured measure(Context& ctx, Widget child);

}  // namespace gx
