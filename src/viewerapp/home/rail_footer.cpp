// The rail footer: the bottom block of the navigation rail. From the top: an 18 dp gap, the host
// card (only where there is a host: the program was found or runs inside this process, and left
// out of a rail too short to keep its Connect entry above the footer otherwise), a 15 dp
// gap, a divider with 12 dp below it, then, while there is one, the update note on a line of its
// own, as wide as the rail (between the controls a sentence broke after every word), and last one
// row of small controls — "Licences", the update check, and the text-size, theme and language
// buttons. The footer stands at the rail's foot, so a note coming or going moves what lies above
// it, never the controls under the pointer. Each of the last three buttons is the anchor of a
// pop-over (uikit::Reveal) holding a column of equally wide chips.
//
// The footer only draws; handle (home_handle.cpp, footer_actions.cpp) acts on its clicks. Every
// control here carries a light shade while the pointer is over it and a deeper one while pressed.
// The chips show the stored text size, theme mode and language as they are in effect now.
#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gx/layout.h"
#include "gx/text.h"
#include "uiicon/uiicon.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/kit/viewer_marks.h"

namespace viewerapp {

namespace {

constexpr float kFooterTopGapDp = 18;
constexpr float kHostCardGapDp = 15;
constexpr float kDividerBelowDp = 12;
constexpr uint8_t kDividerAlpha = 85;
constexpr float kControlInsetDp = 4;
constexpr float kControlGapDp = 2;
constexpr float kChipGapDp = 4;
constexpr float kChipRadiusDp = 8;
constexpr float kNoteBelowDp = 6;  // between the update note and the row of controls
// The shade over a footer control: hovered, pressed.
constexpr uint8_t kHoverShadeAlpha = 26;
constexpr uint8_t kPressShadeAlpha = 51;

// The "A" of each text-size chip, in the order of kUIScaleChoices.
constexpr std::array<float, 5> kScaleChipSp = {8, 11, 13, 15, 17};

// The theme chips, in order: Nightshine, Sunshine, Sunrise, follow the system.
constexpr std::array<theme::Mode, 4> kThemeChoices = {theme::Mode::Nightshine, theme::Mode::Sunshine,
                                                      theme::Mode::Sunrise, theme::Mode::System};

// The clickable around its content, shaded in `ink` while hovered or pressed.
gx::Dims decorated(gx::Clickable& click, gx::Color ink, float radiusDp, gx::Context& ctx, gx::Widget content) {
  const gx::Dims d = click.layout(ctx, content);
  const uint8_t alpha = click.pressed(ctx) ? kPressShadeAlpha : click.hovered(ctx) ? kHoverShadeAlpha : 0;
  if (alpha > 0) {
    ctx.ops.fillRoundRect(gx::RectF::ofSize(float(d.w), float(d.h)), gx::Corners::all(float(ctx.dp(radiusDp))),
                          ink.withAlpha(alpha));
  }
  return d;
}

// The content at its own size, centred in at least the minimum size.
gx::Dims centred(gx::Context& ctx, gx::Widget content) {
  gx::Context loose = ctx;
  loose.cs.min = {0, 0};
  const gx::Measured m = gx::measure(loose, content);
  const int w = std::max(ctx.cs.min.x, m.dims.w), h = std::max(ctx.cs.min.y, m.dims.h);
  auto at = ctx.ops.pushOffset({float((w - m.dims.w) / 2), float((h - m.dims.h) / 2)});
  ctx.ops.call(m.call);
  return {w, h, m.dims.baseline};
}

// A label drawn as given: the language names read the same in every language.
struct plainLabel {
  const gx::TextTheme& theme;
  std::string_view text;
  gx::Color color;
  gx::Weight weight;
  float sizeSp;
  gx::Dims operator()(gx::Context& ctx) const {
    return gx::Label{.font = theme.font(weight), .sizeSp = sizeSp, .color = color}.layout(ctx, text);
  }
};

std::string upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

int zvnCurrentThemeIcon(theme::Mode current) { return uiicon::themeModeKind(int(current)); }

gx::Dims zvnHome::railFooter(gx::Context& ctx, int roomAbove) {
  const HomeColors& h = homeColors;
  auto divider = [&](gx::Context& c) {
    const int w = c.cs.max.x;
    const gx::Color line = toGx(h.railGold).withAlpha(kDividerAlpha);
    c.ops.fillRect(gx::RectF::ofSize(float(w), float(c.dp(1))), line);
    return gx::Dims{w, c.dp(1) + c.dp(kDividerBelowDp), 0};
  };
  auto controls = [&](gx::Context& c) { return footerControls(c); };
  const spacer top(kFooterTopGapDp), gap(kHostCardGapDp);
  // The part under the host's line is laid out once (its pop-overs step with the pointer).
  gx::Context loose = ctx;
  loose.cs.min.y = 0;
  const gx::Measured lower = gx::measure(loose, [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, {gx::Rigid(gap), gx::Rigid(divider), gx::Rigid(controls)});
  });
  // In a rail too short for its Connect entry the host's line gives way: the text size, which
  // makes room again, stays under the pointer.
  std::optional<gx::Measured> host;
  if (canShare()) {
    host = gx::measure(loose, [&](gx::Context& c) { return hostLine(c); });
    if (ctx.cs.max.y - ctx.dp(kFooterTopGapDp) - host->dims.h - lower.dims.h < roomAbove) host.reset();
  }
  auto hostPart = [&](gx::Context& c) {
    if (host) c.ops.call(host->call);
    return host ? host->dims : gx::Dims{};
  };
  auto lowerPart = [&](gx::Context& c) {
    c.ops.call(lower.call);
    return lower.dims;
  };
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(ctx, {gx::Rigid(top), gx::Rigid(hostPart), gx::Rigid(lowerPart)});
}

// The host program's state in one line: a dot and its text.
gx::Dims zvnHome::hostLine(gx::Context& ctx) {
  const HomeColors& h = homeColors;
  gx::Color dot = toGx(h.railGold);
  std::string text = fs.starting ? "Starting secure Host\u2026" : "Host component offline";
  if (fs.online) {
    dot = paletteColor(Role::Success);
    text = fs.host.Viewers < 1 ? "Ready for support" : "Session active";
  }
  if (fs.share.State == "off") {
    dot = paletteColor(Role::Error);
    text = fs.share.Text;
  }
  const zvnLabel label(th, text, toGx(h.railText), gx::Weight::SemiBold, 10);
  auto dotWidget = [&](gx::Context& c) { return statusDotViewer(c, dot, 8); };
  auto row = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        c, {gx::Rigid(dotWidget), gx::Rigid(spacerW(8)), gx::Flexed(1, label)});
  };
  return zvnHomePanel(ctx, toGx(h.railText).withAlpha(15), {}, 14, 12, row);
}

gx::Dims zvnHome::footerControls(gx::Context& ctx) {
  const HomeColors& h = homeColors;
  const gx::Color muted = toGx(h.railMuted);
  const gx::Color shade = toGx(h.railText);
  const gx::Inset pad = gx::Inset::uniform(kControlInsetDp);

  const zvnLabel licText(th, "Licences", muted, gx::Weight::Normal, 9);
  auto licences = [&](gx::Context& c) {
    return decorated(licBtn, shade, kControlInsetDp, c, [&](gx::Context& cc) { return pad.layout(cc, licText); });
  };
  const uiicon::Widget refresh{uiicon::Refresh, muted, 13};
  auto update = [&](gx::Context& c) {
    return decorated(updateBtn, shade, kControlInsetDp, c, [&](gx::Context& cc) { return pad.layout(cc, refresh); });
  };
  const std::string noteText = updateNote();
  const zvnLabel noteLabel(th, noteText, muted, gx::Weight::Normal, 9);
  auto note = [&](gx::Context& c) { return gx::Inset{.left = kControlInsetDp}.layout(c, noteLabel); };
  auto rest = [](gx::Context& c) { return gx::Dims{c.cs.min.x, 0, 0}; };

  const uikit::Card popover{.Bg = toGx(h.railPanel), .Border = toGx(h.railLine), .Radius = 8, .Inset = 4, .Shadow = 3};

  const zvnLabel smallA(th, "A", muted, gx::Weight::SemiBold, 8);
  const zvnLabel slash(th, "/", muted, gx::Weight::Normal, 7);
  const zvnLabel bigA(th, "A", muted, gx::Weight::SemiBold, 17);
  auto scaleAnchor = [&](gx::Context& c) {
    return decorated(scaleOpenBtn, shade, kControlInsetDp, c, [&](gx::Context& cc) {
      return pad.layout(cc, [&](gx::Context& r) {
        return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
            r, {gx::Rigid(smallA), gx::Rigid(spacerW(2)), gx::Rigid(slash), gx::Rigid(spacerW(2)), gx::Rigid(bigA)});
      });
    });
  };
  auto scaleChips = [&](gx::Context& c) {
    auto autoChip = [&](gx::Context& cc) { return scaleAutoChip(cc); };
    auto chip0 = [&](gx::Context& cc) { return scaleChip(0, cc); };
    auto chip1 = [&](gx::Context& cc) { return scaleChip(1, cc); };
    auto chip2 = [&](gx::Context& cc) { return scaleChip(2, cc); };
    auto chip3 = [&](gx::Context& cc) { return scaleChip(3, cc); };
    auto chip4 = [&](gx::Context& cc) { return scaleChip(4, cc); };
    const std::array<gx::Widget, 6> chips{autoChip, chip0, chip1, chip2, chip3, chip4};
    return zvnChipColumn(chips, c);
  };
  auto scale = [&](gx::Context& c) { return uikit::Reveal(c, &scaleReveal, scaleAnchor, popover, scaleChips); };

  const uiicon::Widget themeIcon{zvnCurrentThemeIcon(theme_->Current()), muted, 15};
  auto themeAnchor = [&](gx::Context& c) {
    return decorated(themeBtn, shade, kControlInsetDp, c, [&](gx::Context& cc) { return pad.layout(cc, themeIcon); });
  };
  auto themeChips = [&](gx::Context& c) {
    std::array<std::function<gx::Dims(gx::Context&)>, kThemeChoices.size()> fns;
    std::array<gx::Widget, kThemeChoices.size()> chips;
    for (size_t i = 0; i < fns.size(); ++i) {
      fns[i] = [this, i](gx::Context& cc) { return themeOptChip(i, cc); };
      chips[i] = fns[i];
    }
    return zvnChipColumn(chips, c);
  };
  auto themeButton = [&](gx::Context& c) { return uikit::Reveal(c, &themeReveal, themeAnchor, popover, themeChips); };

  const uiicon::Widget globe{uiicon::Language, muted, 12};
  const std::string code = upper(currentLang_());
  const plainLabel codeLabel{th, code, muted, gx::Weight::SemiBold, 9};
  auto langAnchor = [&](gx::Context& c) {
    return decorated(langOpenBtn, shade, kControlInsetDp, c, [&](gx::Context& cc) {
      return pad.layout(cc, [&](gx::Context& r) {
        return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
            r, {gx::Rigid(globe), gx::Rigid(spacerW(3)), gx::Rigid(codeLabel)});
      });
    });
  };
  auto langChips = [&](gx::Context& c) {
    std::vector<std::function<gx::Dims(gx::Context&)>> fns;
    fns.reserve(langs_.size());
    for (const uitext::Lang& lang : langs_) {
      fns.emplace_back([this, lang](gx::Context& cc) { return langOptChip(lang.code, lang.name, cc); });
    }
    std::vector<gx::Widget> chips(fns.begin(), fns.end());
    return zvnChipColumn(chips, c);
  };
  auto language = [&](gx::Context& c) { return uikit::Reveal(c, &langReveal, langAnchor, popover, langChips); };

  const spacerW gap(kControlGapDp);
  auto row = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        c, {gx::Rigid(licences), gx::Rigid(gap), gx::Rigid(update), gx::Flexed(1, rest), gx::Rigid(scale),
            gx::Rigid(gap), gx::Rigid(themeButton), gx::Rigid(gap), gx::Rigid(language)});
  };
  if (noteText.empty()) return row(ctx);
  const spacer below(kNoteBelowDp);
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(ctx, {gx::Rigid(note), gx::Rigid(below), gx::Rigid(row)});
}

// [SECTION] Chips

namespace {

// A chip: brand yellow with navy content when selected, else transparent with rail-muted content.
template <class Content>
gx::Dims footerChip(gx::Clickable& click, bool selected, gx::Context& ctx, const Content& content) {
  const HomeColors& h = homeColors;
  const gx::Color fill = selected ? toGx(kBrandYellow) : gx::Color{0, 0, 0, 0};
  const gx::Color ink = selected ? toGx(kBrandNavy) : toGx(h.railMuted);
  return decorated(click, toGx(h.railText), kChipRadiusDp, ctx, [&](gx::Context& c) {
    return zvnHomePanel(c, fill, {}, int(kChipRadiusDp), 4, [&](gx::Context& cc) {
      return centred(cc, [&](gx::Context& in) { return content(in, ink); });
    });
  });
}

}  // namespace

gx::Dims zvnHome::scaleAutoChip(gx::Context& ctx) {
  return footerChip(scaleAutoBtn, uiScaleAuto_(), ctx, [&](gx::Context& c, gx::Color ink) {
    return zvnLabel(th, "Auto", ink, gx::Weight::SemiBold, 9)(c);
  });
}

gx::Dims zvnHome::scaleChip(size_t index, gx::Context& ctx) {
  index = std::min(index, std::size(kUIScaleChoices) - 1);
  const bool selected = !uiScaleAuto_() && currentUIScale_() == kUIScaleChoices[index];
  return footerChip(scaleBtns[index], selected, ctx, [&](gx::Context& c, gx::Color ink) {
    return zvnLabel(th, "A", ink, gx::Weight::SemiBold, kScaleChipSp[index])(c);
  });
}

gx::Dims zvnHome::themeOptChip(size_t index, gx::Context& ctx) {
  const theme::Mode mode = index < kThemeChoices.size() ? kThemeChoices[index] : theme::Mode(index);
  // The chosen mode, not what it resolves to: "follow the system" stays its own chip.
  const bool selected = theme_->Current() == mode;
  return footerChip(pooled(themeOptBtns, index), selected, ctx, [&](gx::Context& c, gx::Color ink) {
    return uiicon::Draw(c, zvnCurrentThemeIcon(mode), ink, 15);
  });
}

gx::Dims zvnHome::langOptChip(std::string_view code, std::string_view name, gx::Context& ctx) {
  const bool selected = currentLang_() == code;
  return footerChip(langBtns[std::string(code)], selected, ctx, [&](gx::Context& c, gx::Color ink) {
    return plainLabel{th, name, ink, gx::Weight::SemiBold, 9}(c);
  });
}

gx::Dims zvnHome::zvnChipColumn(std::span<const gx::Widget> widgets, gx::Context& ctx) {
  // Measured into the scratch list, which is never drawn.
  int widest = 0;
  for (const gx::Widget& widget : widgets) {
    scratch.reset();
    const gx::Context plain(ctx.core(), scratch, gx::Constraints{{0, 0}, ctx.cs.max}, ctx.metric, ctx.now);
    gx::Context measuring = ctx.inputDisabled() ? plain.disabled() : plain;
    widest = std::max(widest, widget(measuring).w);
  }
  scratch.reset();
  widest = std::min(widest, ctx.cs.max.x);
  std::vector<std::function<gx::Dims(gx::Context&)>> fns;
  fns.reserve(widgets.size());
  for (const gx::Widget& widget : widgets) {
    fns.emplace_back([widget, widest](gx::Context& c) {
      gx::Context fixed = c;
      fixed.cs.min.x = fixed.cs.max.x = widest;
      return widget(fixed);
    });
  }
  // The children borrow the callables above, which stay put from here on.
  const spacer gap(kChipGapDp);
  std::vector<gx::FlexChild> column;
  column.reserve(widgets.size() * 2);
  for (size_t i = 0; i < fns.size(); ++i) {
    if (i > 0) column.push_back(gx::Rigid(gap));
    column.push_back(gx::Rigid(fns[i]));
  }
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(ctx, column);
}

}  // namespace viewerapp
