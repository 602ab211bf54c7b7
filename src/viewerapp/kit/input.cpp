/*
 * Wraps a text editor in a rounded card and adjusts it to the kind of input: masked, filtered,
 * submitting or cleared by Escape. setup chooses the kind, which the later calls consult, so it
 * comes before prefill and reveal. On each frame layout first answers pending keys, then handles
 * clicks on the frame, then draws the card with the editor inside.
 */
#include "viewerapp/kit/input.h"

#include "gx/layout.h"
#include "uikit/card.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"

namespace viewerapp {

namespace {
constexpr float kInputInsetDp = 10;  // between the card's edge and the editor
}  // namespace

inputStyle inputStyleHome() {
  const HomeColors& h = homeColors;
  const gx::Color accent = paletteColor(Role::Accent);
  return {toGx(h.text), toGx(h.muted), toGx(h.fieldFill), toGx(h.fieldBorder), accent, accent};
}

// Gives one colour fewer than inputStyleHome, so the last one set there keeps its default here.
inputStyle inputStyleShell() {
  return {paletteColor(Role::Text), paletteColor(Role::MutedText), gx::kTransparent, paletteColor(Role::Line),
          paletteColor(Role::Accent)};
}

gx::EditorStyle zvnEditorStyle(const gx::TextTheme& theme, const inputStyle& style) {
  // Replaces the selection's own alpha with 64 of 255, about a quarter, so a solid accent can be
  // passed in.
  return {.font = theme.font(),
          .sizeSp = 12,
          .text = style.text,
          .hint = style.hint,
          .selection = style.selection.withAlpha(64)};
}

// Writes every option it manages, empty ones included, so changing the kind leaves no mask or
// filter behind. The text already in the editor is not touched.
void zvnInput::setup(inputKind k) {
  kind = k;
  gx::EditorOptions& o = editor.options();
  o.submit = k == kInputSubmit || k == kInputAddress;
  o.mask = k == kInputSecret ? std::string(kInputMask) : std::string();
  o.filter = k == kInputAddress ? std::string(kAddressCharacters)
             : k == kInputDigits ? std::string(kDigitCharacters)
                                 : std::string();
  o.readOnly = false;
}

// Does nothing for other kinds, so they can never gain a mask through this call.
void zvnInput::reveal(bool show) {
  if (kind != kInputSecret) return;
  editor.options().mask = show ? std::string() : std::string(kInputMask);
}

void zvnInput::prefill(std::string_view text) {
  // The text has to be set first, because treatAsFilledIn ignores an empty editor.
  editor.setText(text);
  treatAsFilledIn();
}

// Makes typing replace a filled-in secret as a whole instead of adding to characters the user
// cannot see.
void zvnInput::treatAsFilledIn() {
  if (kind != kInputSecret || editor.text().empty()) return;
  editor.selectAllOnNextFocus();
  editor.replaceOnFirstEdit();  // also when the field has the focus already
}

void zvnInput::focus(gx::Context& ctx) {
  if (!ctx.inputDisabled()) editor.focus();
}

void zvnInput::answerRules(gx::Context& ctx) {
  if (kind != kInputEscapeClears || ctx.inputDisabled()) return;
  // Several Escapes in one frame clear the text once. For other kinds the events are not taken
  // here.
  if (editor.takeEvents(gx::EditorEvent::Escape) > 0) editor.setText("");
}

gx::Dims zvnInput::layout(const gx::TextTheme& theme, std::string_view hint, gx::Widget leading, gx::Widget trailing,
                          const inputStyle& style, gx::Context& ctx) {
  // Runs before the editor is laid out, so a cleared text is already gone in this frame.
  answerRules(ctx);
  const gx::EditorStyle editorStyle = zvnEditorStyle(theme, style);
  const std::string_view shownHint = uitext::T(hint);
  auto field = [&](gx::Context& c) { return editor.layout(c, editorStyle, shownHint); };
  auto content = [&](gx::Context& c) -> gx::Dims {
    gx::Context full = c;
    full.cs.min.x = full.cs.max.x;
    if (!leading && !trailing) return field(full);
    // The editor is the flexed child and takes the width that leading and trailing leave over.
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        full, {gx::Rigid(leading), gx::Flexed(1, field), gx::Rigid(trailing)});
  };
  // A focus border with alpha 0 means the style has none, so the ordinary border stays while
  // editing.
  const bool edited = style.focusBorder.a != 0 && editor.focused();
  frame.cursor = gx::Cursor::Text;
  // Makes a click on the card's inset, outside the editor itself, focus the editor too.
  if (frame.clicked(ctx)) focus(ctx);
  return frame.layout(ctx, [&](gx::Context& c) {
    return uikit::Card{.Bg = style.fill, .Border = edited ? style.focusBorder : style.border, .Radius = 14,
                       .Inset = kInputInsetDp}
        .Layout(c, content);
  });
}

gx::Dims zvnEditor(const gx::TextTheme& theme, zvnInput& input, std::string_view hint, gx::Context& ctx) {
  return input.layout(theme, hint, {}, {}, inputStyleHome(), ctx);
}

gx::Dims zvnEditorWith(const gx::TextTheme& theme, zvnInput& input, std::string_view hint, gx::Widget trailing,
                       gx::Context& ctx) {
  return input.layout(theme, hint, {}, trailing, inputStyleHome(), ctx);
}

}  // namespace viewerapp
