// The home's steps and widgets whose pages or services are not part of this build yet. Each is
// called from its place in the frame (handle's order, the rail, the Connect page), so filling one
// in needs no change anywhere else. Until then a step does nothing and a widget takes no space (a
// lower Connect card takes exactly the room it is given, so the layouts around it stay as they
// will be); a control whose feature is missing is drawn off and says so.
#include "viewerapp/home/home_page.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/zvn_target.h"

namespace viewerapp {

// The rail footer's text-size, theme and language buttons open their pop-overs at once.
void zvnHome::openFooterPopover(gx::Context&) {}
// "Licences": the licences page written and opened.
void zvnHome::handleLicences(gx::Context&) {}
// The update button: the note "checking…" and the manual update check on a task.
void zvnHome::handleUpdateCheck(gx::Context&) {}

// The sign-in form of the account row.
void zvnHome::handleAccount(gx::Context&) {}

// The rail footer: host card, divider, licences, update check and the three pop-over buttons.
gx::Dims zvnHome::railFooter(gx::Context&) { return {}; }
// The portal account row of the Connect page.
gx::Dims zvnHome::accountRow(gx::Context&) { return {}; }

}  // namespace viewerapp
