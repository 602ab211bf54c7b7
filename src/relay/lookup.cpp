// Client::Lookup: one "lookup" request per endpoint until one answers with "candidates".
#include "base/net/deadline.h"
#include "relay/client.h"
#include "relay/device_id.h"
#include "relay/replies.h"
#include "relay/requests.h"

namespace relay {

// The ID is normalised once, before any attempt, so the request and the token signed for it carry
// the same text. An answer for an offline host also ends the search.
base::Result<Candidates> Client::Lookup(std::string_view target) {
  const std::string id = NormalizeID(target);
  Candidates found;
  ZVN_TRY_VOID(Try(
      [&](const std::string& url) -> base::Status {
        ZVN_TRY(found, lookupAt(url, id));
        return base::ok();
      },
      Sends::Account));
  return found;
}

base::Result<Candidates> Client::lookupAt(const std::string& url, const std::string& target) const {
  ZVN_TRY(std::unique_ptr<ws::Conn> conn, open(url));
  const std::string request = encode(LookupRequest{target, Token(target, TokenRole::View), AccountFor(url)});
  if (auto written = conn->WriteMessage(ws::kText, request); !written) {
    (void)conn->Close();
    return base::fail(std::move(written.error()));
  }
  // Set once, before the loop, so skipped messages do not extend the wait: with a limit of 4
  // seconds, an unrelated message after 3 leaves 1 for the answer.
  conn->SetReadDeadline(base::net::deadlineAfter(kLookupAnswerLimit, *clock_));
  for (;;) {
    auto message = conn->ReadMessage();
    if (!message) {
      (void)conn->Close();
      return base::fail(std::move(message.error()));
    }
    auto reply = decodeReply(*message);
    // Unreadable or unrelated messages are passed over; only a failed read gives up on this
    // endpoint.
    if (!reply || reply->type != kReplyCandidates) continue;
    auto found = decodeCandidates(*reply);
    if (!found) continue;
    (void)conn->Close();
    return std::move(*found);
  }
}

}  // namespace relay
