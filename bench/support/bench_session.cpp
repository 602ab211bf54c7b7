/*
 * Builds a session that is already connected and admitted without a real host, and draws it
 * headless. The constructor goes from the stores to the services that point to them, then to the
 * app, a keyed in-memory link and last the view. The consent message is fed straight into the app,
 * as nothing answers on the other end of the pipe.
 */
#include "support/bench_session.h"

#include <utility>

#include "e2e/e2e.h"
#include "platform/fake_credential_store.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/xfer_saver.h"
#include "viewerapp/kit/colors.h"
#include "viewerapp/launch/session_parts.h"

namespace benchsupport {

namespace {

// The transfers file of the benchmark process, in a scratch folder of its own: a benchmark never
// writes the user's file nor is offered its rows. Made once and never destroyed, since a session
// task may still hand it rows while the process ends.
viewerapp::xferSaver& benchTransfersSaver() {
  static ScratchDir folder;
  static auto* saver = new viewerapp::xferSaver(
      {.where = [] { return viewerapp::xferStoreLocation{folder.path() + "/transfers.json", true}; }});
  return *saver;
}

}  // namespace

LinkedSession::LinkedSession(LinkedSessionOptions options)
    : harness(gx::Harness::Options{.size = options.window}) {
  themeState = darkSystemTheme(scratch.path());
  viewerapp::setZVNHomeTheme(theme::Mode::Nightshine, *themeState);
  viewerapp::PrefsStoreOptions prefsOptions;
  prefsOptions.path = scratch.path() + "/prefs.json";
  prefsOptions.credentials = std::make_shared<platform::FakeCredentialStore>();
  prefsOptions.setQuiet = [](bool) {};
  prefs = std::make_unique<viewerapp::PrefsStore>(std::move(prefsOptions));
  keys = std::make_unique<viewerapp::KeyStore>(*prefs);

  viewerapp::AppServices services;
  services.prefs = prefs.get();
  services.keys = keys.get();
  services.registry = &registry;
  services.quiet = [](std::string_view) {};
  services.selfMirror = [](std::string_view, int64_t) { return false; };
  services.makeSide = std::move(options.makeSide);
  viewerapp::Files* files = nullptr;
  services.makeFiles = viewerapp::keepingFiles(
      [](viewerapp::App& a) {
        return std::make_unique<viewerapp::Files>(a, viewerapp::filesOptions{.saver = &benchTransfersSaver()});
      },
      files);
  app = viewerapp::newApp("10.0.0.5", 9150, "viewer-bench", true, withSessionParts(services));
  app->setInvalidate([] {});

  auto [viewerEnd, hostEnd] = vtransport::memoryPipe();
  host = hostEnd;
  auto link = viewerapp::client::make(viewerEnd, {});
  e2e::DirectionKeys directions;
  // Fixed keys replace a handshake: send counts up from 1 and receive from 0xA0, so the two
  // directions differ at every index and each run uses the same keys.
  for (size_t i = 0; i < directions.send.size(); ++i) {
    directions.send[i] = uint8_t(i + 1);
    directions.receive[i] = uint8_t(0xA0 + i);
  }
  (void)link->installKeys(directions, "bench", e2e::Key{});
  // The order follows a connection's own: connecting first, then the link is attached, then the
  // consent is delivered to the app as if it had been received.
  app->setState(viewerapp::kStateConnecting, "");
  (void)app->startSession(link);
  app->onCtrl(message("consent", [](wire::Msg& m) { m.State = "accepted"; }));
  view = viewerapp::newUI(app->host(), app->port(), 1, {.prefs = prefs.get(), .theme = themeState.get()});
  view->files = files;
}

// Disconnecting in the body comes before any member is destroyed, so the stores the session points
// to are still there. The members then go in reverse order: the view and the app before the
// registry, the keys and the preferences.
LinkedSession::~LinkedSession() { app->disconnect(); }

wire::Msg LinkedSession::message(std::string kind, const std::function<void(wire::Msg&)>& fill) {
  wire::Msg m;
  m.Kind = std::move(kind);
  fill(m);
  return m;
}

gx::FrameHandler LinkedSession::ui() {
  return [this](gx::Frame& f) { view->layout(*app, f.context()); };
}

}  // namespace benchsupport
