/*
 * Builds a tab's ui in its starting state: services, stored preferences, editors, lists, zoom,
 * quality controls and theme. The order matters, since the preferences and theme pointers are used
 * by later steps. The same setTheme serves the first theming and later changes.
 */
#include <cstdlib>

#include "brand/typeface.h"
#include "theme/theme.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/palette.h"
#include "viewerapp/window/desk_process.h"
#include "viewerapp/window/ui.h"

namespace viewerapp {

namespace {

inline constexpr int kDefaultPort = 9150;

// Unset gives no value, while set but empty gives an empty view. The view points into the
// environment, so it must be used before the variable changes.
std::optional<std::string_view> qvrZoom() {
  const char* value = std::getenv("QVR_ZOOM");
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

void setupEditors(ui& v) {
  v.hostEd.setup(kInputAddress);
  v.e2eKeyEd.setup(kInputSecret);
  for (zvnInput* field : {&v.nickEd, &v.pinEd, &v.hoMsgEd, &v.textEd}) field->setup(kInputSubmit);
}

void setupLists(ui& v) {
  v.dockList.list.axis = gx::Axis::Vertical;
  v.hoLineList.list.scrollToEnd = true;  // the newest line between viewers stays in view
}

}  // namespace

// The port is left out when it is the default or not positive. Otherwise "pc" with 5000 gives
// "pc:5000", and "::1" gives "[::1]:5000", the brackets keeping the address's own colons apart
// from the port.
std::string hostFieldText(std::string_view host, int port) {
  if (port <= 0 || port == kDefaultPort) return std::string(host);
  const std::string portText = std::to_string(port);
  if (host.find(':') != std::string_view::npos) return "[" + std::string(host) + "]:" + portText;
  return std::string(host) + ":" + portText;
}

std::unique_ptr<ui> newUI(std::string_view host, int port, double /*scale*/, uiServices services) {
  auto v = std::make_unique<ui>();
  // A service not handed in falls back to the process's own. One handed in is kept as a pointer,
  // so it must outlive the ui.
  v->prefs = services.prefs != nullptr ? services.prefs : &PrefsStore::process();
  v->themeState = services.theme != nullptr ? services.theme : &theme::processTheme();
  v->multiMon = services.multiMon != nullptr ? services.multiMon : &deskProcess::process().multiMon;
  v->receipt.top = true;

  v->railFolded = v->prefs->loadPrefs().railFolded;
  brand::ApplyTypography(v->th);

  setupEditors(*v);
  v->hostEd.editor.setText(hostFieldText(host, port));
  // No host text equals this, so the first frame fills the key field even for an empty host.
  v->keyFieldHost = std::string(1, '\0');
  setupLists(*v);

  v->menuDocks = toDockModes(v->prefs->currentMenuDocks());

  // The picture's zoom: fit, unless QVR_ZOOM asks for a fixed scale.
  static_cast<screenUI&>(*v) = newScreenUI(qvrZoom());

  // Value and slider position are separate fields set in pairs, 80 with 0.8 and 32 with 0.75;
  // neither is derived from the other here.
  v->qualityVal = 80;
  v->qualitySlider.value = 0.8f;
  v->qualityAuto = true;
  v->colorsVal = 32;
  v->colorsSlider.value = 0.75f;
  v->colorsAuto = true;

  // Needs themeState, which setTheme dereferences.
  v->setTheme(v->themeState->Current());
  return v;
}

void ui::setTheme(theme::Mode mode) {
  // applyMaterial is given no mode, so the viewer's theme has to be set before it.
  setViewerTheme(mode, *themeState);
  applyMaterial(th);
}

}  // namespace viewerapp
