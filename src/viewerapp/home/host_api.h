// The viewer's side of the local host program's HTTP JSON API: the status request and the error
// texts of its answers. The list requests and the actions are methods of zvnHomeState
// (host_api.cpp), since they write their results into it.
#pragma once

#include <stop_token>
#include <string_view>

#include "base/http.h"
#include "base/result.h"
#include "viewerapp/home/host_records.h"

namespace viewerapp {

// The most of a refused PUT's answer shown as its error.
inline constexpr size_t kRefusalBodyBytes = 512;
// An action's own answer carries nothing the viewer reads beyond its status.
inline constexpr size_t kActionReplyBytes = 64 << 10;

// GET "/api/status" at base (the API's address). A transport error is returned as it is; status
// 200 decodes the body into a new record (a body that does not decode is an error); any other
// status is "host status: <code and reason>".
base::Result<zvnHostStatus> fetchZVNHost(const base::http::Client& client, std::string_view base, std::stop_token stop = {});

// Client options for the host program's API: a time limit, loopback addresses only, and never
// through a proxy, so the PIN and keys in the bodies never leave this machine.
base::http::ClientOptions hostClientOptions(base::Duration timeout);

}  // namespace viewerapp
