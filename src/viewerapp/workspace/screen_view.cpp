#include "viewerapp/workspace/screen_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "gx/layout.h"
#include "gx/ordered_input.h"
#include "gx/text.h"
#include "uitext/keys.h"
#include "uitext/uitext.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/screen/cursor_shape.h"
#include "viewerapp/screen/picture_geometry.h"
#include "viewerapp/screen/screen_input.h"
#include "viewerapp/screen/selfview.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/ui.h"
#include "viewerapp/workspace/files/shelf_state.h"
#include "viewerapp/workspace/files/transfer_pill.h"

namespace viewerapp {

namespace {

constexpr std::string_view kSelfMirrorText =
    "This is the machine you are sitting at, and it has one screen — showing it here would be a mirror inside a "
    "mirror. The session is live: files, clipboard and control all work. Connect from another computer, or add a "
    "second screen, to see the picture.";
constexpr std::string_view kSelfWarningText =
    "This is the machine you are sitting at. If this window is on the screen being shared you will see a tunnel — "
    "move it to your other screen.";

gx::Color toGx(rgba c) { return {c.r, c.g, c.b, c.a}; }

// A text at most `maxDp` wide, centred on the area.
gx::Dims centredText(ui& view, gx::Context& ctx, std::string_view text, float sizeSp, float maxDp) {
  gx::center(ctx, [&](gx::Context& c) {
    gx::Context narrow = c.withConstraints({{0, 0}, {std::min(c.cs.max.x, c.dp(maxDp)), c.cs.max.y}});
    return gx::Label{.font = view.th.font(), .sizeSp = sizeSp, .color = paletteColor(Role::MutedText),
                     .align = gx::TextAlign::Middle}
        .layout(narrow, uitext::T(text));
  });
  return {ctx.cs.max.x, ctx.cs.max.y, 0};
}

// The self-view tests look at this machine's addresses: asked again only when the target or the
// monitor count changed.
void refreshSelfView(ui& view, const std::string& host, int64_t monitors) {
  if (view.selfViewHost == host && view.selfViewMonitors == monitors) return;
  view.selfViewHost = host;
  view.selfViewMonitors = monitors;
  view.selfViewMirror = selfMirror(host, monitors);
  view.selfViewWarning = selfMirrorWarning(host, monitors);
}

// The paint operation as an image for the toolkit: the same pixels, marked changed when the
// framebuffer's operation changed. The image stays the same from one operation to the next while
// the size does (it follows the snapshot wherever the framebuffer keeps it), so the window's
// texture stays too and receives only the rectangles that changed, when the image last showed
// the operation this one follows; otherwise the whole picture. A blank picture (nothing painted
// yet) is no image at all: the stage's black is what it would show, and the window keeps no
// texture for it. An image of an earlier size is let go here, so its pixels and its texture go
// with this frame. Every operation imageOp returns comes here before anything is drawn: a later
// imageOp may hand the earlier snapshot back to the receive task, and the image must no longer
// point at it then.
const gx::Image& pictureImage(ui& view, const imageOpResult& op) {
  if (op.op.blank) {
    view.picture = gx::Image();
    view.pictureSource = nullptr;
    view.pictureOpId = op.op.id;
    return view.picture;
  }
  if (op.op.id == view.pictureOpId && view.picture.valid()) return view.picture;
  const openh264::RgbaImage* pixels = op.op.image.get();
  const bool sameSize = view.picture.valid() && view.picture.width() == int(op.w) && view.picture.height() == int(op.h);
  if (!sameSize) {
    view.picture = gx::Image::external(int(op.w), int(op.h), op.op.image, pixels->data());
  } else if (view.pictureOpId == op.op.since && !op.op.whole) {
    std::vector<gx::PixelRect> changed;
    changed.reserve(op.op.changed.size());
    for (const pictureRect& r : op.op.changed) changed.push_back({r.x, r.y, r.w, r.h});
    if (view.pictureSource == pixels) {
      view.picture.touch(changed);
    } else {
      view.picture.repoint(op.op.image, pixels->data(), changed);
    }
  } else if (view.pictureSource == pixels) {
    view.picture.touch();
  } else {
    view.picture.repoint(op.op.image, pixels->data());
  }
  view.pictureSource = pixels;
  view.pictureOpId = op.op.id;
  return view.picture;
}

void fillPolygon(gx::Context& ctx, std::span<const gx::PointF> points, gx::Color color) {
  for (const auto& tri : triangulate(points)) {
    gx::Path path;
    path.moveTo(tri[0]).lineTo(tri[1]).lineTo(tri[2]).close();
    ctx.ops.fillPath(path, color);
  }
}

void drawCursor(gx::Context& ctx, const std::string& name, float x, float y) {
  const cursorDrawing drawing = drawPrecisionCursor(name, x, y);
  for (const cursorRect& r : drawing.rects) {
    ctx.ops.fillRect({float(r.rect.x0), float(r.rect.y0), float(r.rect.x1), float(r.rect.y1)}, toGx(r.colour));
  }
  for (const cursorPolygon& polygon : drawing.polygons) {
    std::vector<gx::PointF> points;
    gx::Path outline;
    for (size_t i = 0; i < polygon.points.size(); ++i) {
      const gx::PointF p{polygon.points[i].x, polygon.points[i].y};
      points.push_back(p);
      if (i == 0) {
        outline.moveTo(p);
      } else {
        outline.lineTo(p);
      }
    }
    outline.close();
    ctx.ops.strokePath(outline, polygon.strokeWidth, toGx(polygon.outline));
    fillPolygon(ctx, points, toGx(polygon.fill));
  }
}

std::vector<scrollbarEvent> barEventsOf(gx::Context& ctx, gx::Tag tag, scrollbar bar, gx::PointF origin) {
  std::vector<scrollbarEvent> out;
  for (const gx::PointerEvent& e : ctx.pointerEvents(tag)) {
    pointerKind kind;
    switch (e.kind) {
      case gx::PointerKind::Press: kind = pointerKind::press; break;
      case gx::PointerKind::Release: kind = pointerKind::release; break;
      case gx::PointerKind::Drag: kind = pointerKind::drag; break;
      case gx::PointerKind::Cancel: kind = pointerKind::cancel; break;
      default: continue;
    }
    out.push_back({bar, kind, e.pos.x + origin.x, e.pos.y + origin.y});
  }
  return out;
}

// The picture's events of this frame for the input engine, in the order they came: a Shift
// press stays between the characters typed before and after it, a click before the text typed
// after it. A focus change the list does not hold happened in frames the picture was not drawn
// in, so before all of this frame's input.
std::vector<screenEvent> pictureEvents(ui& view, gx::Context& ctx) {
  std::vector<screenEvent> events;
  const gx::Tag tag = view.screenTag.tag();
  const std::span<const gx::InputEvent> input = gx::inputEvents(ctx, tag);
  const auto focusTo = [&](bool focused) {
    if (focused == view.pictureFocused) return;
    // Made in place: GCC 12 took a moved temporary variant for a key or text event and warned
    // of its string read uninitialised.
    events.emplace_back(focusEvent{focused});
    view.pictureFocused = focused;
  };
  if (!gx::drawnLastFrame(ctx, tag)) {
    const auto first = std::find_if(input.begin(), input.end(),
                                    [](const gx::InputEvent& e) { return e.kind == gx::InputEvent::Focus; });
    focusTo(first != input.end() ? !first->focused : gx::holdsKeys(ctx, tag));
  }
  for (const gx::InputEvent& e : input) {
    switch (e.kind) {
      case gx::InputEvent::Focus: focusTo(e.focused); break;
      case gx::InputEvent::Pointer:
        if (e.pointer.kind != gx::PointerKind::Cancel) events.push_back(toPointerEvent(e.pointer, {0, 0}));
        break;
      case gx::InputEvent::Key:
        if (const std::string_view name = keyNameOf(e.key.key); !name.empty()) {
          events.push_back(keyEvent{std::string(name), toModifiers(e.key.mods), e.key.press});
        }
        break;
      case gx::InputEvent::Text:
        if (!e.text.empty()) events.push_back(textEvent{e.text});
        break;
    }
  }
  return events;
}

}  // namespace

modifierSet toModifiers(uint8_t gxMods) {
  modifierSet out = 0;
  if (gxMods & gx::kModCtrl) out |= kModCtrl;
  if (gxMods & gx::kModShift) out |= kModShift;
  if (gxMods & gx::kModAlt) out |= kModAlt;
  if (gxMods & gx::kModSuper) out |= kModSuper;
  return out;
}

std::string_view keyNameOf(gx::Key key) {
  using K = gx::Key;
  static constexpr std::string_view kLetters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                                  "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
  static constexpr std::string_view kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  static constexpr std::string_view kF[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
  const int k = int(key);
  if (k >= int(K::A) && k <= int(K::Z)) return kLetters[k - int(K::A)];
  if (k >= int(K::Num0) && k <= int(K::Num9)) return kDigits[k - int(K::Num0)];
  if (k >= int(K::F1) && k <= int(K::F12)) return kF[k - int(K::F1)];
  switch (key) {
    case K::Apostrophe: return "'";
    case K::Comma: return ",";
    case K::Minus: return "-";
    case K::Period: return ".";
    case K::Slash: return "/";
    case K::Semicolon: return ";";
    case K::Equal: return "=";
    case K::LeftBracket: return "[";
    case K::Backslash: return "\\";
    case K::RightBracket: return "]";
    case K::GraveAccent: return "`";
    case K::Left: return keyName::kLeftArrow;
    case K::Right: return keyName::kRightArrow;
    case K::Up: return keyName::kUpArrow;
    case K::Down: return keyName::kDownArrow;
    case K::Home: return keyName::kHome;
    case K::End: return keyName::kEnd;
    case K::PageUp: return keyName::kPageUp;
    case K::PageDown: return keyName::kPageDown;
    case K::Enter: return keyName::kReturn;
    case K::KeypadEnter: return keyName::kEnter;
    case K::Escape: return keyName::kEscape;
    case K::Tab: return keyName::kTab;
    case K::Space: return keyName::kSpace;
    case K::Backspace: return keyName::kDeleteBackward;
    case K::Delete: return keyName::kDeleteForward;
    case K::LeftControl:
    case K::RightControl: return keyName::kCtrl;
    case K::LeftShift:
    case K::RightShift: return keyName::kShift;
    case K::LeftAlt:
    case K::RightAlt: return keyName::kAlt;
    case K::LeftSuper:
    case K::RightSuper: return keyName::kSuper;
    default: return {};
  }
}

pointerEvent toPointerEvent(const gx::PointerEvent& e, gx::PointF origin) {
  pointerEvent out;
  switch (e.kind) {
    case gx::PointerKind::Press: out.kind = pointerKind::press; break;
    case gx::PointerKind::Release: out.kind = pointerKind::release; break;
    case gx::PointerKind::Drag: out.kind = pointerKind::drag; break;
    case gx::PointerKind::Enter: out.kind = pointerKind::enter; break;
    case gx::PointerKind::Leave: out.kind = pointerKind::leave; break;
    case gx::PointerKind::Scroll: out.kind = pointerKind::scroll; break;
    case gx::PointerKind::Cancel: out.kind = pointerKind::cancel; break;
    default: out.kind = pointerKind::move; break;
  }
  out.x = e.pos.x + origin.x;
  out.y = e.pos.y + origin.y;
  out.buttons = buttonSet(e.buttons & (kButtonPrimary | kButtonSecondary | kButtonTertiary));
  out.modifiers = toModifiers(e.mods);
  out.scrollX = e.scroll.x;
  out.scrollY = e.scroll.y;
  return out;
}

std::vector<std::array<gx::PointF, 3>> triangulate(std::span<const gx::PointF> polygon) {
  std::vector<gx::PointF> rest(polygon.begin(), polygon.end());
  std::vector<std::array<gx::PointF, 3>> out;
  if (rest.size() < 3) return out;
  double area = 0;
  for (size_t i = 0; i < rest.size(); ++i) {
    const gx::PointF a = rest[i], b = rest[(i + 1) % rest.size()];
    area += double(a.x) * b.y - double(b.x) * a.y;
  }
  const double orientation = area >= 0 ? 1 : -1;
  auto cross = [](gx::PointF o, gx::PointF a, gx::PointF b) {
    return double(a.x - o.x) * (b.y - o.y) - double(a.y - o.y) * (b.x - o.x);
  };
  auto inside = [&](gx::PointF p, gx::PointF a, gx::PointF b, gx::PointF c) {
    return cross(a, b, p) * orientation > 0 && cross(b, c, p) * orientation > 0 && cross(c, a, p) * orientation > 0;
  };
  // Each pass removes one ear; a polygon of n points needs n - 2 passes.
  for (size_t guard = rest.size() * rest.size(); rest.size() > 3 && guard > 0; --guard) {
    bool clipped = false;
    for (size_t i = 0; i < rest.size() && !clipped; ++i) {
      const size_t n = rest.size();
      const gx::PointF a = rest[(i + n - 1) % n], b = rest[i], c = rest[(i + 1) % n];
      if (cross(a, b, c) * orientation <= 0) continue;  // a reflex corner is no ear
      bool empty = true;
      for (size_t j = 0; j < n && empty; ++j) {
        if (j == i || j == (i + n - 1) % n || j == (i + 1) % n) continue;
        if (inside(rest[j], a, b, c)) empty = false;
      }
      if (!empty) continue;
      out.push_back({a, b, c});
      rest.erase(rest.begin() + long(i));
      clipped = true;
    }
    if (!clipped) break;
  }
  if (rest.size() == 3) out.push_back({rest[0], rest[1], rest[2]});
  return out;
}

namespace {

// While the transfer pill has text, the picture fills the area under the pill's overlay.
gx::Dims pictureWithPill(ui& view, App& app, gx::Context& ctx) {
  if (view.shelf->quiet.empty()) return screenPicture(view, app, ctx);
  return gx::Stack{}.layout(ctx, {gx::Expanded([&](gx::Context& c) { return screenPicture(view, app, c); }),
                                  gx::Stacked([&](gx::Context& c) { return xferPillOverlay(view, c); })});
}

}  // namespace

gx::Dims screenView(ui& view, App& app, gx::Context& ctx) {
  const AppSnapshot s = app.snapshot();
  refreshSelfView(view, s.host, s.monitorCount);
  if (!view.selfViewWarning) return pictureWithPill(view, app, ctx);
  gx::Context full = ctx;
  full.cs.min = full.cs.max;
  return gx::Flex{.axis = gx::Axis::Vertical}.layout(
      full, {gx::Rigid([&](gx::Context& c) {
               return gx::Inset::uniform(6).layout(c, [&](gx::Context& cc) {
                 return gx::Label{.font = view.th.font(), .sizeSp = 12, .color = paletteColor(Role::MutedText)}.layout(
                     cc, uitext::T(kSelfWarningText));
               });
             }),
             gx::Flexed(1, [&](gx::Context& c) { return pictureWithPill(view, app, c); })});
}

gx::Dims screenPicture(ui& view, App& app, gx::Context& ctx) {
  const int64_t W = ctx.cs.max.x, H = ctx.cs.max.y;
  const gx::Dims whole{int(W), int(H), 0};
  ctx.ops.fillRect(gx::RectF::ofSize(float(W), float(H)), gx::kBlack);

  const AppSnapshot s = app.snapshot();
  refreshSelfView(view, s.host, s.monitorCount);
  if (view.selfViewMirror) return centredText(view, ctx, kSelfMirrorText, 14, 420);

  const imageOpResult op = app.scr().imageOp();
  if (op.more) ctx.invalidate();  // changes that were being written show in the next frame
  if (!op.ok || op.w <= 0 || op.h <= 0 || op.op.image == nullptr) {
    view.picture = gx::Image();  // the last picture's pixels and texture go now, not at the next one
    view.pictureSource = nullptr;
    return centredText(view, ctx, app.screenWaitText(), 15, 420);
  }

  const pictureGeometry g = layoutPicture(view, W, H, op.w, op.h);
  const scrollbarMetrics metrics = scrollbarMetricsFor(ctx.metric.pxPerDp);
  std::vector<scrollbarEvent> bars = barEventsOf(ctx, view.vbarTag.tag(), scrollbar::vertical,
                                                 {float(W - metrics.thickness), 0});
  for (const auto& e : barEventsOf(ctx, view.hbarTag.tag(), scrollbar::horizontal, {0, float(H - metrics.thickness)})) {
    bars.push_back(e);
  }
  scrollbarEvents(view, W, H, g, metrics, bars);
  if (edgePan(view, W, H, g)) ctx.invalidate();

  const auto [K, L] = pictureOrigin(W, H, g, view);
  view.pictureRect = {float(K), float(L), float(K + g.m), float(L + g.t)};
  {
    auto clip = ctx.ops.pushClip(gx::RectF::ofSize(float(W), float(H)));
    const gx::RectF target(float(K), float(L), float(double(K) + double(op.w) * g.scale),
                           float(double(L) + double(op.h) * g.scale));
    if (const gx::Image& image = pictureImage(view, op); image.valid()) ctx.ops.drawImage(image, target);
  }

  const bool control = s.control;
  ctx.ops.hitArea(gx::RectF::ofSize(float(W), float(H)), view.screenTag.tag(),
                  {.cursor = control ? gx::Cursor::None : gx::Cursor::Default, .scroll = true});
  for (const scrollbarPaint& bar : drawScrollbars(view, W, H, g, metrics)) {
    const gx::RectF track(float(bar.track.x0), float(bar.track.y0), float(bar.track.x1), float(bar.track.y1));
    ctx.ops.fillRect(track, toGx(bar.trackColour));
    ctx.ops.fillRect({float(bar.thumb.x0), float(bar.thumb.y0), float(bar.thumb.x1), float(bar.thumb.y1)},
                     toGx(bar.thumbColour));
    ctx.ops.hitArea(track, bar.bar == scrollbar::vertical ? view.vbarTag.tag() : view.hbarTag.tag());
  }

  const std::vector<screenEvent> events = pictureEvents(view, ctx);
  if (!events.empty()) {
    const screenInputAsks asks = handleScreenEvents(view, app, events, {K, L, g.m, g.t, g.ox, g.oy});
    if (asks.focus && !ctx.inputDisabled()) ctx.focus(view.screenTag.tag());
    for (; view.zoomInClicks > 0; --view.zoomInClicks) view.zoomInBtn.click(ctx);
    for (; view.zoomOutClicks > 0; --view.zoomOutClicks) view.zoomOutBtn.click(ctx);
    if (asks.frame) ctx.invalidate();
  }
  if (control && view.ptrInView) drawCursor(ctx, s.remoteCursor, view.lastPtrX, view.lastPtrY);
  if (s.quotaThrottled) quotaBanner(view, ctx);
  return whole;
}

void quotaBanner(const ui& view, gx::Context& ctx) {
  const int w = ctx.cs.max.x, h = ctx.dp(kQuotaBannerDp);
  fillRect(0, 0, w, h, kQuotaBannerColor, ctx);
  gx::Context band = ctx.withConstraints(gx::Constraints::tight({w, h}));
  gx::center(band, [&](gx::Context& c) {
    return gx::Label{.font = view.th.font(), .sizeSp = 13, .color = gx::kWhite, .align = gx::TextAlign::Middle}
        .layout(c, uitext::T(uitext::kRelayLimitBanner));
  });
}

}  // namespace viewerapp
