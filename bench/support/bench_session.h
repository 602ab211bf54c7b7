// A connected session for the window benchmarks: a session object over an in-memory keyed link
// that nobody plays the host of (the host end is kept so the link stays up), admitted as the
// host's consent would admit it, with its own preferences and theme in a scratch folder, the
// program's files object keeping its transfers file in another, and a tab view drawn through a
// headless harness. The benchmark adds what it measures (a picture,
// chat lines, a listing) and settles the harness itself.
//
//   benchsupport::LinkedSession s;
//   s.view->tab = viewerapp::kTabFiles;
//   s.harness.settle(s.ui());
//   for (auto _ : state) s.harness.frame(s.ui());
//
// Thread: the benchmark's thread draws; the session's own tasks run as they do in the program.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "gx/headless.h"
#include "support/bench_scratch.h"
#include "theme/theme_state.h"
#include "viewerapp/session/app.h"
#include "viewerapp/window/ui.h"
#include "vtransport/memory_pipe.h"
#include "wire/msg.h"

namespace benchsupport {

struct LinkedSessionOptions {
  gx::Point window{1920, 1200};
  // The session's side services (tunnels, viewers, sound); the program's own when not given.
  std::function<std::unique_ptr<viewerapp::SideServices>(viewerapp::App&)> makeSide;
};

class LinkedSession {
 public:
  explicit LinkedSession(LinkedSessionOptions options = {});
  ~LinkedSession();
  LinkedSession(const LinkedSession&) = delete;
  LinkedSession& operator=(const LinkedSession&) = delete;

  // A control message of `kind`, filled in by `fill`, as the host would send it.
  static wire::Msg message(std::string kind, const std::function<void(wire::Msg&)>& fill);
  // The tab's frame: the view's layout over the session.
  gx::FrameHandler ui();

  ScratchDir scratch;
  std::unique_ptr<theme::ThemeState> themeState;
  std::unique_ptr<viewerapp::PrefsStore> prefs;
  std::unique_ptr<viewerapp::KeyStore> keys;
  viewerapp::LiveRegistry registry;
  std::shared_ptr<viewerapp::App> app;
  std::shared_ptr<vtransport::MemoryTransport> host;
  std::unique_ptr<viewerapp::ui> view;
  gx::Harness harness;
};

}  // namespace benchsupport
