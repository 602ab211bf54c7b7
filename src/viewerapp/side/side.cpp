#include "viewerapp/side/side.h"

#include "viewerapp/session/app.h"

namespace viewerapp {
namespace {

handover::Env handoverEnv(App& app, base::Clock* clock) {
  return {
      .send = [&app](const wire::Msg& msg) { return app.sendCtrlOK(msg); },
      .log = [&app](const std::string& line) { app.logf("%s", line); },
      .redraw = [&app] { app.invalidate(); },
      .clock = clock != nullptr ? clock : &app.clock(),
  };
}

Tunnels::Env tunnelEnv(App& app, base::Clock* clock, tunnelTimes times) {
  return {
      // Read the current link at each send: a stream outlives links, and what it sends while
      // none is up is dropped (its host is gone with the link).
      .send =
          [&app](std::span<const uint8_t> header, std::span<const uint8_t> payload) {
            if (auto link = app.currentLink()) (void)link->sendTunnel(header, payload);
          },
      .redraw = [&app] { app.invalidate(); },
      .log = [&app](const std::string& line) { app.logf("%s", line); },
      .clock = clock != nullptr ? clock : &app.clock(),
      .times = times,
  };
}

}  // namespace

Side::Side(App& app, SideOptions options)
    : sound_(options.sound ? std::move(options.sound) : defaultSoundPart(app)),
      clipboard_(options.clipboard ? std::move(options.clipboard) : defaultClipboardPart(app)),
      handover_(handoverEnv(app, options.clock)),
      tunnels_(tunnelEnv(app, options.clock, options.tunnels)) {}

Side::~Side() = default;

void Side::resetForNewTarget() {
  handover_.reset();
  tunnels_.removeAll();
  sound_->resetForNewTarget();
}

}  // namespace viewerapp
