// Widgets are callables `gx::Dims(gx::Context&)`, evaluated once per frame: a widget lays
// itself out within ctx.cs, records what it draws into ctx.ops and returns its size.
//
// gx::Widget is a borrowed reference to such a callable, cheap to pass (no allocation). It is
// valid only while the callable it was made from lives, so build it inline in the call:
//
//   gx::Flex{}.layout(ctx, {gx::Rigid(icon), gx::Flexed(1, [&](gx::Context& c) { return title.layout(c); })});
//
// Never return a Widget made from a local lambda; keep callables you store in std::function.
#pragma once

#include <concepts>
#include <memory>
#include <type_traits>

#include "gx/geom.h"

namespace gx {

class Context;

class Widget {
 public:
  Widget() = default;
  template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, Widget> && std::invocable<F&, Context&>)
  Widget(F&& f)  // NOLINT: implicit by design, like a function pointer
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, Context& ctx) -> Dims {
          return (*static_cast<std::remove_reference_t<F>*>(object))(ctx);
        }) {}

  explicit operator bool() const { return call_ != nullptr; }
  // An empty widget takes no space.
  Dims operator()(Context& ctx) const { return call_ ? call_(object_, ctx) : Dims{}; }

 private:
  void* object_ = nullptr;
  Dims (*call_)(void*, Context&) = nullptr;
};

// The same, for list elements: `gx::Dims(gx::Context&, int index)`.
class ElementWidget {
 public:
  template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, ElementWidget> && std::invocable<F&, Context&, int>)
  ElementWidget(F&& f)  // NOLINT
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, Context& ctx, int index) -> Dims {
          return (*static_cast<std::remove_reference_t<F>*>(object))(ctx, index);
        }) {}
  Dims operator()(Context& ctx, int index) const { return call_(object_, ctx, index); }

 private:
  void* object_;
  Dims (*call_)(void*, Context&, int);
};

}  // namespace gx
