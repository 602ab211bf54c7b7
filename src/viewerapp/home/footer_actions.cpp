// What the rail footer's controls do, as steps of handle: the text-size, theme and language
// buttons open their pop-overs at once; "Licences" writes the licences page and hands its path to
// the system opener, and says in the note when that failed; the update button shows "checking…"
// and runs the manual update check, whose every status text replaces the note. The page is written and the check runs on tasks of the
// state, so the frame never waits on the disk, the opener or the network; each task reports only
// through the shared note and the state's redraw, so it may outlive the home itself.
#include <string>
#include <utility>

#include "dbg/quiet.h"
#include "viewerapp/home/home_page.h"

namespace viewerapp {

void zvnUpdateNote::set(std::string text, base::SteadyTime until) {
  std::lock_guard lock(updMu);
  updText = std::move(text);
  updUntil = until;
}

std::string zvnUpdateNote::at(base::SteadyTime now) const {
  std::lock_guard lock(updMu);
  if (updText.empty() || now > updUntil) return {};
  return updText;
}

void zvnHome::setUpdateNote(std::string text) {
  upd->set(std::move(text), clock().now() + kUpdateNoteDuration);
  state->invalidate();
}

std::string zvnHome::updateNote() const { return upd->at(clock().now()); }

void zvnHome::openFooterPopover(gx::Context& ctx) {
  if (scaleOpenBtn.clicked(ctx)) uikit::RevealOpen(&scaleReveal, ctx);
  if (themeBtn.clicked(ctx)) uikit::RevealOpen(&themeReveal, ctx);
  if (langOpenBtn.clicked(ctx)) uikit::RevealOpen(&langReveal, ctx);
}

void zvnHome::handleLicences(gx::Context& ctx) {
  if (!licBtn.clicked(ctx)) return;
  const zvnHomeServices& services = state->services();
  zvnHomeState* home = state.get();  // the state joins its tasks before it goes
  auto failed = [note = upd, home] {
    note->set(std::string(kLicencesNotOpenedText), home->services().clock->now() + kUpdateNoteDuration);
    home->invalidate();
  };
  auto started =
      state->spawn("licences", [write = services.writeLicences, open = services.openPath, failed](std::stop_token) {
        // A page that could not be written opens nothing; either failure is said in the note.
        base::Result<std::string> path = write();
        if (!path) {
          dbg::Quiet("home: licences page not written: %v", path.error());
          return failed();
        }
        if (base::Status opened = open(*path); !opened) {
          dbg::Quiet("home: licences page not opened: %v", opened.error());
          failed();
        }
      });
  if (!started) {
    dbg::Quiet("home: licences page not written: %v", started.error());
    failed();
  }
}

void zvnHome::handleUpdateCheck(gx::Context& ctx) {
  if (!updateBtn.clicked(ctx)) return;
  setUpdateNote(std::string(kUpdateCheckingText));
  // The state outlives its tasks (it joins them first), so the task may use it directly.
  zvnHomeState* home = state.get();
  auto report = [note = upd, home](std::string text) {
    note->set(std::move(text), home->services().clock->now() + kUpdateNoteDuration);
    home->invalidate();
  };
  auto started = state->spawn("update-check", [home, report](std::stop_token stop) {
    home->services().checkUpdate(report, std::move(stop));
  });
  if (!started) setUpdateNote(std::string(started.error().text()));
}

}  // namespace viewerapp
