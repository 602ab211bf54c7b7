/*
 * Connects a fake host to a relay and routes what the relay sends back into that host. Joined
 * viewers are served as sessions under a query built from the join, and punch requests go to an
 * optional punch side owned by the attachment. The punch side and both callbacks are set up before
 * the agent connects, because the agent may call them from then on.
 */
#include "fakehost/relay_attachment.h"

namespace fakehost {

fakerelay::HostInfo relayInfo(const FakeHost& host) {
  // A snapshot: later changes to the host don't reach a HostInfo already handed over.
  const Identity& identity = host.options().identity;
  fakerelay::HostInfo info;
  info.id = identity.id;
  info.lan = identity.lan.empty() ? std::vector<std::string>{"127.0.0.1"} : identity.lan;
  info.ip6 = identity.ip6;
  info.port = host.port();
  info.mapped = identity.mapped;
  info.version = identity.version;
  info.reflexive = "";
  return info;
}

base::Result<std::unique_ptr<RelayAttachment>> RelayAttachment::attach(FakeHost& host, std::string url) {
  return attach(host, std::move(url), relayInfo(host));
}

base::Result<std::unique_ptr<RelayAttachment>> RelayAttachment::attach(FakeHost& host, std::string url,
                                                                       fakerelay::HostInfo info,
                                                                       fakerelay::AgentOptions options,
                                                                       std::optional<PunchOptions> punches) {
  std::unique_ptr<RelayAttachment> attachment(new RelayAttachment());
  if (punches) {
    attachment->punches_ = std::make_unique<PunchSide>(host, std::move(*punches));
    // Replaces any onPunch the caller put in options. The raw pointer holds because detach closes
    // the agent before the punch side goes away.
    options.onPunch = [side = attachment->punches_.get()](const fakerelay::PunchAsk& ask) { return side->onPunch(ask); };
  }
  FakeHost* served = &host;
  // url is captured by copy since the connect call below moves the original away.
  auto onJoin = [served, url](fakerelay::Joined joined, std::stop_token stop) {
    // The same query a direct viewer would send to "/stream".
    Query query{{"device", joined.device}, {"e2e", "1"}, {"role", joined.control ? "control" : "view"}};
    served->serveLink(std::move(joined.link), std::move(query), "relay " + url, stop);
  };
  // On failure the attachment is destroyed with no agent set; detach allows for that and still
  // stops the punch side.
  ZVN_TRY(attachment->agent_,
          fakerelay::HostAgent::connect(std::move(url), std::move(info), std::move(onJoin), std::move(options)));
  return attachment;
}

}  // namespace fakehost
