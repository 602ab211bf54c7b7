// A row or column of the home's cards whose items are chosen at run time (rows of a list, an
// optional dot or line). gx::Widget only borrows its callable, so the items are kept here, each in
// a std::function that owns its callable, until the row or column is laid out.
//
//   keptFlex column;
//   column.rigid(zvnLabel(th, title, ink, gx::Weight::Bold, 11));
//   if (lines) column.flexed(1, [&](gx::Context& c) { return list(c); });
//   return column.layout(ctx, {.axis = gx::Axis::Vertical});
//
// Thread: the window's task, within one frame.
#pragma once

#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "gx/layout.h"

namespace viewerapp {

class keptFlex {
 public:
  using Item = std::function<gx::Dims(gx::Context&)>;
  void rigid(Item item) { items_.push_back({0, std::move(item)}); }
  void flexed(float weight, Item item) { items_.push_back({weight, std::move(item)}); }
  gx::Dims layout(gx::Context& ctx, const gx::Flex& flex) const {
    std::vector<gx::FlexChild> children;
    children.reserve(items_.size());
    for (const auto& [weight, item] : items_) children.push_back(weight > 0 ? gx::Flexed(weight, item) : gx::Rigid(item));
    return flex.layout(ctx, children);
  }

 private:
  std::deque<std::pair<float, Item>> items_;  // addresses stay put while more are added
};

}  // namespace viewerapp
