/*
 * Answers a widget's questions about its tag from the context's input router; only the input list
 * is withheld while input is disabled.
 */
#include "gx/ordered_input.h"

#include "gx/context.h"
#include "gx/core.h"

namespace gx {

std::span<const InputEvent> inputEvents(const Context& ctx, Tag tag) {
  if (ctx.inputDisabled()) return {};
  return ctx.core().router().inputEvents(tag);
}

bool drawnLastFrame(const Context& ctx, Tag tag) { return ctx.core().router().hasArea(tag); }

bool holdsKeys(const Context& ctx, Tag tag) { return ctx.core().router().keyTarget() == tag; }

}  // namespace gx
