// disconnectAll: ends several sessions side by side when their window goes away, waiting at most
// 900 ms; disconnections still running then go on in the background.
//
//   disconnectAll(sessions, clock);        // returns after all ended, or after 900 ms
//
// Thread: any; one collecting task plus one task per session.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "base/clock.h"

namespace viewerapp {

class App;

// How long a closing window waits for its sessions to end.
inline constexpr auto kDisconnectAllWait = std::chrono::milliseconds(900);

// Runs every job on a task of its own and waits until all returned or `limit` passed on the
// clock. True when all returned in time. An empty list returns true at once.
bool runAllWithin(std::vector<std::function<void()>> jobs, base::Clock& clock, base::Duration limit);

// Disconnects every session in parallel (disconnect of App), waiting at most 900 ms.
bool disconnectAll(const std::vector<std::shared_ptr<App>>& sessions, base::Clock& clock);

}  // namespace viewerapp
