// Whether device IDs are online, asked of the relay: the single probe (the home's check before
// it opens a session for an ID), the batch probe and the presence watch (the Connect page's
// saved IDs). Each opens its own relay WebSocket, without the account key, and closes it when it
// ends; endpoints are tried in the relay client's order.
//
//   auto online = relayProbe("1234567890");                       // up to 8 s for the answer
//   relayWatch(ids, stop, [&](std::map<std::string, bool> now) { ... });   // until stop
//
// Each runs on the caller's task; the watch calls `update` on that task and reads nothing more
// while it runs. A stop token given to any of them closes its connection, which ends it at once.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "base/result.h"
#include "viewerapp/session/dial.h"

namespace viewerapp {

// The relay's "probe" answer.
inline constexpr auto kProbeAnswerLimit = std::chrono::seconds(8);
// A watch's first message must come within this; after each presence message or ping the next
// must come within kWatchQuietLimit.
inline constexpr auto kWatchFirstLimit = std::chrono::seconds(8);
inline constexpr auto kWatchQuietLimit = std::chrono::seconds(90);
// The pong to a relay ping must be written within this.
inline constexpr auto kWatchPongLimit = std::chrono::seconds(5);

using onlineMap = std::map<std::string, bool>;  // device ID -> online

// Whether one ID is online ("online" false when the answer leaves it out). A failed connection,
// a failed send or no answer within `answerLimit` (8 s) is the error.
base::Result<bool> relayProbe(const std::string& target, relayDialOptions options = {}, std::stop_token stop = {},
                              base::Duration answerLimit = kProbeAnswerLimit);

// What the batch probe learnt: the map, and the first failure when one ended it early (the
// map then holds the answers so far, or nothing when the batch itself failed).
struct probeManyAnswer {
  onlineMap online;
  base::Status status;
};

// Whether each ID is online, in one request; a relay that answers a batch with a single bool is
// asked again one ID at a time, in order, until the first failure. No IDs: an empty map at once.
probeManyAnswer relayProbeMany(const std::vector<std::string>& targets, relayDialOptions options = {},
                               std::stop_token stop = {});

// Holds a presence subscription for the IDs until `stop` or an error: each presence message
// sets one ID's entry or replaces the whole map, and `update` gets a copy after each. Entries
// for IDs that were not asked about are ignored. Ends without error on `stop`; with "relay:
// <message>" when the relay refuses; otherwise with the read error (8 s for the first message,
// then 90 s after each presence message or ping; pings are answered with their payload).
base::Status relayWatch(const std::vector<std::string>& targets, std::stop_token stop,
                        const std::function<void(onlineMap)>& update, relayDialOptions options = {});

}  // namespace viewerapp
