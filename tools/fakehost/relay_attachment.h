// fakehost::RelayAttachment: a fake host that keeps a connection to a (fake) relay, as the host
// program does, so that viewers reach it by device ID: the relay's lookup reports its
// candidates, and every viewer the relay joins to it is served like one that came to "/stream".
//
//   auto host = fakehost::FakeHost::start(options);
//   auto attached = fakehost::RelayAttachment::attach(**host, relayEndpoint->url());
//   ...                                   // viewers connect by options.identity.id
//   (*attached)->detach();                // the relay sees the host go: "host-offline"
//
// With punch options the host also answers the punches the relay passes on (punch_side.h), so
// viewers can reach it over punched UDP paths.
//
// The attachment serves its sessions through the host, so it must be detached (or destroyed)
// before the host is. Threads: as fakerelay::HostAgent; joined sessions run on the agent's join
// tasks and end when the attachment is detached or the host stops.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "fakehost/fake_host.h"
#include "fakehost/punch_side.h"
#include "fakerelay/host_agent.h"
#include "fakerelay/host_info.h"

namespace fakehost {

// What the host tells the relay by default: its ID, its LAN addresses (127.0.0.1 when the
// identity names none), its IPv6 addresses, its direct port, its mapped port and no public
// address, so that a loopback viewer's candidates are exactly these.
fakerelay::HostInfo relayInfo(const FakeHost& host);

class RelayAttachment {
 public:
  static base::Result<std::unique_ptr<RelayAttachment>> attach(FakeHost& host, std::string url);
  static base::Result<std::unique_ptr<RelayAttachment>> attach(FakeHost& host, std::string url,
                                                               fakerelay::HostInfo info,
                                                               fakerelay::AgentOptions options = {},
                                                               std::optional<PunchOptions> punches = std::nullopt);
  ~RelayAttachment() { detach(); }
  RelayAttachment(const RelayAttachment&) = delete;
  RelayAttachment& operator=(const RelayAttachment&) = delete;

  // Drops the relay connection and ends the sessions joined through it. Idempotent.
  void detach() {
    if (agent_) agent_->close();
    if (punches_) punches_->stop();
  }
  bool attached() const { return agent_ && agent_->connected(); }
  // The host's punch side (null without punch options).
  PunchSide* punches() const { return punches_.get(); }

 private:
  RelayAttachment() = default;
  // Made before the agent (whose reading task calls it) and stopped after it.
  std::unique_ptr<PunchSide> punches_;
  std::unique_ptr<fakerelay::HostAgent> agent_;
};

}  // namespace fakehost
