// The screen section of a session tab: the remote picture painted into the stage, scaled to fit
// or zoomed and panned (scroll bars, edge pan in full screen), the host's pointer shape in place
// of the hidden system pointer while the viewer has control, and a text instead of the picture
// while none has arrived or when it would only mirror this machine. The picture's window input
// (pointer, wheel, keys, text, focus) is handed to the input engine from here.
//
// The picture is uploaded to the GPU only when the framebuffer's paint operation changed: the
// view wraps the framebuffer's painted snapshot without copying it and marks it changed.
//
// Thread: the window's UI thread.
#pragma once

#include <span>
#include <vector>

#include "gx/context.h"
#include "gx/input.h"
#include "viewerapp/screen/input_events.h"

namespace viewerapp {

class App;
struct ui;

gx::Dims screenView(ui& view, App& app, gx::Context& ctx);
gx::Dims screenPicture(ui& view, App& app, gx::Context& ctx);

// The banner over the picture's top while the relay limits the session's speed: 32 dp across the
// context's whole width in kQuotaBannerColor, its sentence centred at 13 sp in white. It takes no
// room: the picture's top lies under it.
inline constexpr gx::Color kQuotaBannerColor{209, 91, 26, 242};
inline constexpr float kQuotaBannerDp = 32;
void quotaBanner(const ui& view, gx::Context& ctx);

// The window's input as the input engine takes it.
modifierSet toModifiers(uint8_t gxMods);
// The key's name ("A", "LeftArrow", "Ctrl", "F5"); "" for keys the engine has no name for.
std::string_view keyNameOf(gx::Key key);
pointerEvent toPointerEvent(const gx::PointerEvent& e, gx::PointF origin);

// Triangles of a simple polygon (ear clipping), for filling outlines that are not convex.
std::vector<std::array<gx::PointF, 3>> triangulate(std::span<const gx::PointF> polygon);

}  // namespace viewerapp
