#include "gx/editor.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/text.h"
#include "base/utf8.h"
#include "gx/context.h"
#include "gx/core.h"
#include "gx/editor_state.h"
#include "gx/text.h"

namespace gx {

namespace {

std::u32string decodeUtf8(std::string_view s) {
  std::u32string out;
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6 && i + 1 < s.size()) {
      cp = char32_t(c & 0x1F) << 6 | char32_t(s[i + 1] & 0x3F);
      n = 2;
    } else if ((c >> 4) == 0xE && i + 2 < s.size()) {
      cp = char32_t(c & 0x0F) << 12 | char32_t(s[i + 1] & 0x3F) << 6 | char32_t(s[i + 2] & 0x3F);
      n = 3;
    } else if ((c >> 3) == 0x1E && i + 3 < s.size()) {
      cp = char32_t(c & 0x07) << 18 | char32_t(s[i + 1] & 0x3F) << 12 | char32_t(s[i + 2] & 0x3F) << 6 |
           char32_t(s[i + 3] & 0x3F);
      n = 4;
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

// Dear ImGui draws a password field with the font's '*' glyph; for the time of one call the
// font maps '*' to the mask character instead.
class MaskGlyph {
 public:
  MaskGlyph(ImFont* font, char32_t mask) : font_(font) {
    if (font_ == nullptr || mask == 0 || mask > 0xFFFF || font_->FindGlyphNoFallback(ImWchar(mask)) == nullptr) return;
    if (font_->IndexLookup.Size <= '*' || font_->IndexAdvanceX.Size <= '*') return;
    savedLookup_ = font_->IndexLookup['*'];
    savedAdvance_ = font_->IndexAdvanceX['*'];
    font_->AddRemapChar('*', ImWchar(mask), true);
    remapped_ = true;
  }
  ~MaskGlyph() {
    if (!remapped_) return;
    font_->IndexLookup['*'] = savedLookup_;
    font_->IndexAdvanceX['*'] = savedAdvance_;
  }
  MaskGlyph(const MaskGlyph&) = delete;
  MaskGlyph& operator=(const MaskGlyph&) = delete;

 private:
  ImFont* font_;
  bool remapped_ = false;
  ImWchar savedLookup_ = 0;
  float savedAdvance_ = 0;
};

int editCallback(ImGuiInputTextCallbackData* data) {
  auto* state = static_cast<EditorState*>(data->UserData);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter) {
    if (!state->accepts(char32_t(data->EventChar))) return 1;
    // The live length while editing is Dear ImGui's, not our buffer's.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    size_t length = g.InputTextState.ID == g.ActiveId ? size_t(g.InputTextState.CurLenA) : state->text.size();
    if (length + 4 > state->options.maxBytes) return 1;
    state->typed = true;  // typed or pasted: Dear ImGui filters both through here
    if (state->replaceOnEdit) base::appendUtf8(state->typedThisFrame, char32_t(data->EventChar));
    return 0;
  }
  if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
    if (state->pendingText) {
      data->DeleteChars(0, data->BufTextLen);
      data->InsertChars(0, state->pendingText->data(), state->pendingText->data() + state->pendingText->size());
      state->pendingText.reset();
      state->typedThisFrame.clear();  // the text set over it wins, and is replaced by a later edit
    } else if (state->replaceOnEdit) {
      state->replaceIfEdited(data);
    }
    if (state->selectAllRequested) {
      data->SelectAll();
      state->selectAllRequested = false;
    }
  }
  return 0;
}

}  // namespace

void EditorState::push(EditorEvent::Kind kind) {
  if (events.size() >= kMaxEvents) events.pop_front();
  events.push_back({kind, text});
}

bool EditorState::accepts(char32_t c) {
  if (c == '\n' || c == '\r') return false;
  if (options.filter.empty()) return true;
  if (allowedSource != options.filter) {
    allowed = decodeUtf8(options.filter);
    allowedSource = options.filter;
  }
  return allowed.find(c) != std::u32string::npos;
}

void EditorState::replaceIfEdited(ImGuiInputTextCallbackData* data) {
  // `text` still holds what the field held before this frame: Dear ImGui copies its buffer back
  // after the callback.
  const std::string_view now(data->Buf, size_t(std::max(0, data->BufTextLen)));
  if (typedThisFrame.empty() && now == text) return;  // no edit yet (a click, a caret move)
  // The program's text is gone: a later focus has nothing of it to select.
  replaceOnEdit = false;
  selectOnNextFocus = false;
  if (!options.mask.empty()) {
    data->DeleteChars(0, data->BufTextLen);
    if (!typedThisFrame.empty()) {
      data->InsertChars(0, typedThisFrame.data(), typedThisFrame.data() + typedThisFrame.size());
    }
  }
  typedThisFrame.clear();
}

// Where and how Dear ImGui draws a hint: from the frame's padding, in the disabled-text colour,
// clipped to the field.
void EditorState::drawHint(ImVec2 min, ImVec2 max) const {
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  const ImVec4 clip(min.x, min.y, max.x, max.y);
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(min.x + padding.x, min.y + padding.y),
                                      ImGui::GetColorU32(ImGuiCol_TextDisabled), hint.data(), hint.data() + hint.size(),
                                      0.0f, &clip);
}

void EditorState::draw(WindowCore& core, RectF rect, bool pointerAllowed) {
  ImGuiIO& io = ImGui::GetIO();
  if (font.font == nullptr) return;
  ImGui::PushID(this);
  ImGui::PushFont(font.font);
  float scale = font.size / font.font->FontSize;
  ImGui::SetWindowFontScale(scale);
  ImGui::PushStyleColor(ImGuiCol_Text, style.text.packed());
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, style.hint.packed());
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, style.selection.packed());
  ImGui::PushStyleColor(ImGuiCol_FrameBg, 0u);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, 0u);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, 0u);

  if (pendingText && !active) {
    text = std::move(*pendingText);
    pendingText.reset();
  }
  if (focusRequested || refocus) {
    ImGui::SetKeyboardFocusHere();
    focusRequested = false;
    refocus = false;
    core.requestFrame();  // Dear ImGui moves the focus on the next frame
  }

  typedThisFrame.clear();
  ImVec2 savedMouse = io.MousePos;
  if (!pointerAllowed) io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);

  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackCharFilter | ImGuiInputTextFlags_CallbackAlways;
  std::u32string mask = decodeUtf8(options.mask);
  if (!mask.empty()) flags |= ImGuiInputTextFlags_Password;
  if (options.readOnly) flags |= ImGuiInputTextFlags_ReadOnly;
  // Dear ImGui selects at the moment it activates the field, before it inserts what was typed in
  // the same frame.
  if (selectOnNextFocus && !active) flags |= ImGuiInputTextFlags_AutoSelectAll;

  ImGui::SetCursorScreenPos(ImVec2(rect.min.x, rect.min.y));
  ImGui::SetNextItemWidth(std::max(1.0f, rect.w()));
  std::string before = text;
  // Dear ImGui draws a masked field's hint with the mask as well, so an empty key field would look
  // filled in: a masked field's hint is drawn below, as text.
  const bool masked = !mask.empty();
  {
    MaskGlyph maskGlyph(masked ? font.font : nullptr, masked ? mask[0] : 0);
    ImGui::InputTextWithHint("##edit", masked ? nullptr : hint.c_str(), &text, flags, editCallback, this);
  }
  if (masked && text.empty() && !hint.empty()) drawHint(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  bool nowActive = ImGui::IsItemActive();
  io.MousePos = savedMouse;
  if (nowActive && !active) selectOnNextFocus = false;

  if (text.size() > options.maxBytes) text.resize(base::utf8Floor(text, options.maxBytes));
  if (text != before) push(EditorEvent::Change);
  if (pendingSubmit) {
    pendingSubmit = false;
    if (options.submit) push(EditorEvent::Submit);
  }
  // A focus Dear ImGui moved (Tab) is seen by the layout only in the next frame (a focus border,
  // a form scrolling the field into view): ask for it.
  if (nowActive != active) core.requestFrame();
  active = nowActive;
  if (active) core.setActiveEditor(shared_from_this());
  if (!events.empty()) core.requestFrame();

  ImGui::PopStyleColor(6);
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
  ImGui::PopID();
}

// [SECTION] Editor

Editor::Editor() : Editor(EditorOptions{}) {}
Editor::Editor(EditorOptions options) : state_(std::make_shared<EditorState>()) { state_->options = std::move(options); }

EditorOptions& Editor::options() { return state_->options; }
const EditorOptions& Editor::options() const { return state_->options; }

const std::string& Editor::text() const { return state_->pendingText ? *state_->pendingText : state_->text; }

void Editor::setText(std::string_view text) {
  std::string value(text.substr(0, base::utf8Floor(text, state_->options.maxBytes)));
  state_->typed = false;
  state_->replaceOnEdit = false;
  if (state_->active) {
    state_->pendingText = std::move(value);
    return;
  }
  state_->text = std::move(value);
  state_->pendingText.reset();
}

void Editor::focus() { state_->focusRequested = true; }
bool Editor::focused() const { return state_->active || state_->focusRequested; }
void Editor::selectAll() { state_->selectAllRequested = true; }
void Editor::selectAllOnNextFocus() { state_->selectOnNextFocus = true; }
void Editor::replaceOnFirstEdit() { state_->replaceOnEdit = true; }
bool Editor::typedSinceSet() const { return state_->typed; }

std::optional<EditorEvent> Editor::nextEvent() {
  if (state_->events.empty()) return std::nullopt;
  EditorEvent e = std::move(state_->events.front());
  state_->events.pop_front();
  return e;
}

int Editor::takeEvents(EditorEvent::Kind kind) {
  auto& events = state_->events;
  auto kept = std::remove_if(events.begin(), events.end(), [kind](const EditorEvent& e) { return e.kind == kind; });
  int taken = int(events.end() - kept);
  events.erase(kept, events.end());
  return taken;
}

Tag Editor::tag() const { return state_.get(); }

Dims Editor::layout(Context& ctx, const EditorStyle& style, std::string_view hint) {
  EditorState& s = *state_;
  s.style = style;
  s.hint.assign(hint);
  s.font = ctx.font(style.font, ctx.metric.spf(style.sizeSp));
  if (!s.font) return {};
  const std::string& shown = text().empty() ? s.hint : text();
  const TextLayout& tl = ctx.textCache().layout(s.font.font, s.font.size, kInfinity, 1, shown);
  // Room for the caret after the last character.
  int width = int(std::ceil(tl.width)) + ctx.dp(2);
  Point size = ctx.cs.constrain({width, int(std::ceil(s.font.size))});
  ctx.core().keepEditor(state_);
  ctx.ops.placeEditor(state_.get(), RectF::ofSize(float(size.x), float(size.y)), ctx.inputDisabled());
  return {size.x, size.y, size.y - int(std::lround(tl.ascent))};
}

}  // namespace gx
