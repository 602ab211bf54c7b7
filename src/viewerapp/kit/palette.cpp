/*
 * Keeps the current colours in one global table that is replaced as a whole. ChromePaletteScope
 * saves the table with a text theme's words, installs another and puts both back when it ends, so
 * nested scopes must end in reverse order.
 */
#include "viewerapp/kit/palette.h"

namespace viewerapp {

Palette palette{};
theme::Mode viewerMode = theme::Mode::Nightshine;

void setViewerTheme(theme::Mode mode, theme::ThemeState& state) {
  viewerMode = mode;
  applyPalette(surfacePaletteOf(mode, state));
}

theme::Mode loadViewerTheme(const std::function<std::optional<int>()>& legacyFallback, theme::ThemeState& state) {
  theme::LegacyFallback fallback;
  if (legacyFallback) {
    // Holds the caller's function by reference, so it is valid only until loadViewerTheme returns.
    // An absent legacy value is passed on as absent, not turned into a default mode.
    fallback = [&legacyFallback]() -> std::optional<theme::Mode> {
      const std::optional<int> legacy = legacyFallback();
      if (!legacy) return std::nullopt;
      return theme::normalized(static_cast<theme::Mode>(*legacy));
    };
  }
  const theme::Mode mode = state.Load(fallback);
  setViewerTheme(mode, state);
  return mode;
}

void applyPalette(const Palette& table) { palette = table; }

void applyMaterial(MaterialWords& words) {
  words.background = palette[Role::Panel];
  words.foreground = palette[Role::Text];
  words.contrastBackground = palette[Role::DeepAccent];
  words.contrastForeground = kOpaqueWhite;
}

PaletteSnapshot capture(const MaterialWords& words) { return PaletteSnapshot{palette, words}; }

void restore(const PaletteSnapshot& snapshot, MaterialWords& words) {
  palette = snapshot.palette;
  words = snapshot.words;
}

ChromePaletteScope::ChromePaletteScope(MaterialWords& words, const Palette& chrome)
    : words_(words), saved_(capture(words)) {
  applyPalette(chrome);
  // Must follow applyPalette, because the words are derived from the palette variables; saved_ was
  // captured before either changed.
  applyMaterial(words_);
}

ChromePaletteScope::~ChromePaletteScope() { restore(saved_, words_); }

}  // namespace viewerapp
