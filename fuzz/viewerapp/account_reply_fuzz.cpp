// Decoding a portal account reply: the body as read (possibly cut), its account record and its
// nicknames. Properties: never crash; every nickname key is ten digits and its name is trimmed
// and not empty; a merge keeps every portal entry and sends only local device IDs.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "viewerapp/home/account_client.h"
#include "viewerapp/session/zvn_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const base::Json reply = viewerapp::accountReplyObject(text, size > viewerapp::kPortalReplyBytes);
  if (!reply.is_object()) std::abort();
  (void)viewerapp::replyOK(reply);
  (void)viewerapp::replyKey(reply);
  const viewerapp::zvnAccount account = viewerapp::accountFrom(reply);
  if (!account.Key.empty()) std::abort();
  const viewerapp::TextMap nicks = viewerapp::nicksFrom(reply);
  for (const auto& [id, name] : nicks) {
    if (id.size() != 10 || id.find_first_not_of("0123456789") != std::string::npos) std::abort();
    if (name.empty() || base::trimSpace(name) != name) std::abort();
  }
  const viewerapp::TextMap local{{"1234567890", "Mine"}, {"studio.lan", "Studio"}};
  const viewerapp::mergedNicks merged = viewerapp::mergeNicks(local, nicks);
  for (const auto& [id, name] : nicks) {
    if (merged.merged.at(id) != name) std::abort();
  }
  for (const auto& [id, name] : merged.localOnly) {
    if (!viewerapp::isZVNID(id) || nicks.contains(id)) std::abort();
  }
  return 0;
}
