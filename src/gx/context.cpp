/*
 * Forwards a widget's requests to the window's core, which holds the input router, fonts, platform
 * and redraw state. Copies of a Context share that core and the operation list. Disabling a copy
 * empties the input looked up by tag but leaves windowKeys(), focused() and pointer() working.
 */
#include "gx/context.h"

#include "gx/core.h"

namespace gx {

Context::Context(WindowCore& core, OpList& ops_, Constraints cs_, Metric metric_, base::SteadyTime now_)
    : cs(cs_), metric(metric_), now(now_), ops(ops_), core_(&core) {}

std::span<const PointerEvent> Context::pointerEvents(Tag tag) const {
  if (disabled_) return {};
  return core_->router().pointerEvents(tag);
}

std::span<const KeyEvent> Context::keyEvents(Tag tag) const {
  if (disabled_) return {};
  return core_->router().keyEvents(tag);
}

std::string_view Context::textEvents(Tag tag) const {
  if (disabled_) return {};
  return core_->router().textEvents(tag);
}

std::span<const KeyEvent> Context::windowKeys() const { return core_->router().windowKeys(); }

bool Context::hovered(Tag tag) const { return !disabled_ && core_->router().hovered(tag); }

void Context::focus(Tag tag) const { core_->focusTag(tag); }

// The router can still name a tag while a text editor is active; the editor has the keys then.
bool Context::focused(Tag tag) const { return core_->router().focus() == tag && core_->activeEditor() == nullptr; }

PointF Context::pointer() const { return core_->router().pointer(); }

// runFrame() clears the request flag before layout, so a request made during layout stands for the
// next frame.
void Context::invalidate() const { core_->requestFrame(); }

FontRef Context::font(const Font& font, float sizePx) const { return core_->fonts().get(font, sizePx); }

TextCache& Context::textCache() const { return core_->textCache(); }

void Context::writeClipboard(std::string_view text, std::string_view mime) const {
  if (!(mime.starts_with("text/") || mime == "application/text")) return;
  core_->platform().setClipboard(text);
}

uint64_t Context::frameNumber() const { return core_->frameNumber(); }

}  // namespace gx
