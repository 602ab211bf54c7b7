#include "viewerapp/home/home_relay.h"

#include "relay/relay.h"
#include "viewerapp/session/relay_presence.h"

namespace viewerapp {

void bindRelayServices(zvnHomeServices& services) {
  if (!services.relayProbe)
    services.relayProbe = [](const std::string& id, base::Duration limit, std::stop_token stop) {
      return relayProbe(id, {}, std::move(stop), limit);
    };
  if (!services.relayProbeMany)
    services.relayProbeMany = [](const std::vector<std::string>& ids,
                                 std::stop_token stop) -> base::Result<PresenceMap> {
      // Success is judged by the status alone, before the map is looked at.
      probeManyAnswer answer = relayProbeMany(ids, {}, std::move(stop));
      // The home keeps what it had when the batch fails; a partial answer is not used.
      if (!answer.status) return base::fail(std::move(answer.status.error()));
      return std::move(answer.online);
    };
  if (!services.relayWatch)
    services.relayWatch = [](const std::vector<std::string>& ids, std::stop_token stop,
                             const std::function<void(PresenceMap)>& update) {
      return relayWatch(ids, std::move(stop), update);
    };
  if (!services.setRelayAccount) services.setRelayAccount = [](const std::string& key) { relay::SetAccount(key); };
}

}  // namespace viewerapp
