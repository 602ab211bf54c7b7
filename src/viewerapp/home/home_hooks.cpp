// The home's steps and widgets whose pages or services are not part of this build yet. Each is
// called from its place in the frame (handle's order, the rail, the Connect page), so filling one
// in needs no change anywhere else. Until then a step does nothing and a widget takes no space (a
// lower Connect card takes exactly the room it is given, so the layouts around it stay as they
// will be); a control whose feature is missing is drawn off and says so.
#include "viewerapp/home/home_page.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/zvn_target.h"

namespace viewerapp {

// LAN discovery: scanLAN of the state, on a task of its own.
void zvnHome::startLANScan() {}

// The connection test: a throw-away session object for host and port (9150 when none), with no
// device and no control, and its test on a task. A new run waits for the last one to end.
void zvnHome::startConnectionTest(const std::string& host, int port) {
  if (diagBusy()) return;
  diagApp = newApp(host, port > 0 ? port : kDefaultHostPort, "", false);
  diagApp->setInval([weak = std::weak_ptr<zvnHomeState>(state)] {
    if (auto home = weak.lock()) home->invalidate();
  });
  diagApp->runOnTask("connection-test", [](App& app) { app.runConnectivityTest(); });
}
// Whether that test still runs ("Testing…" on the chip).
bool zvnHome::diagBusy() const { return diagApp && diagApp->diagBusy(); }
// The test card that shows the rows is not drawn in this build: the chip stays off and its note
// says so, though the run itself exists.
bool zvnHome::diagAvailable() const { return false; }

// The presence watch of the saved device IDs, running only while Connect is shown.
void zvnHome::followPresence() {}

// "Nick" of a recent row opens the nickname editor on that row, filled with the stored nickname;
// "Save", Enter and "Cancel" of that editor.
void zvnHome::openNickEditor(const std::string&, gx::Context&) {}
void zvnHome::handleNickEditor(gx::Context&) {}

// The connection test card under the quick-connect fields.
gx::Dims zvnHome::connectionTest(gx::Context&) { return {}; }
// The recent computers card and the LAN devices card.
gx::Dims zvnHome::recentCard(gx::Context& ctx) {
  const gx::Point size = ctx.cs.constrain({0, 0});
  return {size.x, size.y, 0};
}
gx::Dims zvnHome::lanDevicesCard(gx::Context& ctx) {
  const gx::Point size = ctx.cs.constrain({0, 0});
  return {size.x, size.y, 0};
}

}  // namespace viewerapp
