// Input fields: every text field of the home and the session window is a zvnInput — the GUI
// layer's line editor plus a behaviour class (inputKind) that decides Enter, Escape, masking and
// the accepted characters — drawn as a rounded card holding the editor, optionally between a
// leading and a trailing widget.
//
//   viewerapp::zvnInput host;  host.setup(viewerapp::kInputAddress);      // once
//   while (auto e = host.editor.nextEvent()) if (e->kind == gx::EditorEvent::Submit) connect();
//   viewerapp::zvnEditor(th, host, "ID or address", ctx);                  // each frame
//
// Thread: the UI thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "gx/clickable.h"
#include "gx/editor.h"
#include "gx/context.h"
#include "gx/theme.h"
#include "gx/widget.h"

namespace viewerapp {

using inputKind = uint8_t;
inline constexpr inputKind kInputPlain = 0;
inline constexpr inputKind kInputSubmit = 1;       // Enter submits
inline constexpr inputKind kInputSecret = 2;       // masked with "•" until revealed
inline constexpr inputKind kInputAddress = 3;      // what a target can hold; Enter submits
inline constexpr inputKind kInputDigits = 4;       // digits only
inline constexpr inputKind kInputEscapeClears = 6;

inline constexpr std::string_view kInputMask = "\xE2\x80\xA2";  // •
// Every character a target that can be connected to may hold: digits and ASCII letters (host
// names, IPv6 hex digits, the "ws://" prefix the target parser drops), the dot, colon, hyphen and
// underscore of names and addresses, IPv6 brackets and the "%" of a zone ("[fe80::1%eth0]:9150"),
// and the space of a device ID typed in groups. Anything else could never reach a host.
inline constexpr std::string_view kAddressCharacters =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.:-_[]%/ ";
inline constexpr std::string_view kDigitCharacters = "0123456789";

// The colours of a field; the border takes focusBorder while the field is being edited, unless
// focusBorder is fully transparent.
struct inputStyle {
  gx::Color text, hint, fill, border, selection;
  gx::Color focusBorder{};
};
// Home colours (text, muted, field fill and border) with the accent as selection colour and as the
// border of the field being edited.
inputStyle inputStyleHome();
// Palette text and muted text, no fill, a line-coloured outline, the accent as selection colour.
inputStyle inputStyleShell();

// The editor's look inside a field: the theme's typeface at 12 sp, the style's text and hint
// colours, and its selection colour at alpha 64.
gx::EditorStyle zvnEditorStyle(const gx::TextTheme& theme, const inputStyle& style);

struct zvnInput {
  gx::Editor editor{};
  inputKind kind = kInputPlain;
  // The whole card under the editor: a click on its padding edits the field too.
  gx::Clickable frame{};

  // Stores the kind and sets the editor's options from it (single line always; submit for 1 and
  // 3; the mask for 2; the character filter for 3 and 4; everything else off).
  void setup(inputKind k);
  // Kind 2 only: true shows the text, false masks it again.
  void reveal(bool show);
  // Fills the field with text the person did not type (a remembered key). A secret field then
  // selects all of it the first time it takes the focus, and the first key typed there (or paste,
  // or deletion) replaces the dots instead of joining them unseen, also when the field was being
  // edited as the text went in; the eye still shows what is there before that.
  void prefill(std::string_view text);
  // The text stands no longer for what the person meant to type here (a key typed for another
  // machine): a secret field then treats it as filled in, selected as it next takes the focus and
  // replaced by the first edit. Nothing for a field of another kind or an empty one.
  void treatAsFilledIn();
  // Asks for the keyboard focus when the context takes input.
  void focus(gx::Context& ctx);
  // Kind 6 only: each Escape pressed in the focused field clears it (the Escape events are taken).
  void answerRules(gx::Context& ctx);
  // Kind 4 asks on-screen keyboards for digits.
  bool numericHint() const { return kind == kInputDigits; }

  // The field: its rules, then a radius 14, inset 10 dp card in the style's fill and border (the
  // focus border while edited) with the editor (12 sp, translated hint, selection at alpha 64)
  // taking the full width, between the optional leading and trailing widgets (pass an empty
  // gx::Widget for none). A click anywhere on the card that no widget inside takes focuses the
  // editor.
  gx::Dims layout(const gx::TextTheme& theme, std::string_view hint, gx::Widget leading, gx::Widget trailing,
                  const inputStyle& style, gx::Context& ctx);
};

gx::Dims zvnEditor(const gx::TextTheme& theme, zvnInput& input, std::string_view hint, gx::Context& ctx);
inline gx::Dims zvnHomeEditor(const gx::TextTheme& theme, zvnInput& input, std::string_view hint, gx::Context& ctx) {
  return zvnEditor(theme, input, hint, ctx);
}
gx::Dims zvnEditorWith(const gx::TextTheme& theme, zvnInput& input, std::string_view hint, gx::Widget trailing,
                       gx::Context& ctx);

}  // namespace viewerapp
