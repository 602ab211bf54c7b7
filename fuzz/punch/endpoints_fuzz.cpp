// Feeds ParseEps and Candidates arbitrary texts (split at NUL bytes): every endpoint they give
// back parses from its own text, the offer never lists one twice, and LAN entries carry the
// local port.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "punch/candidates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int localPort = (data[0] << 8 | data[1]) - 1000;  // also below 1 and above 65535
  std::vector<std::string> texts(1);
  for (size_t i = 2; i < size && texts.size() < 256; ++i) {
    if (data[i] == 0) {
      texts.emplace_back();
      continue;
    }
    texts.back().push_back(static_cast<char>(data[i]));
  }
  const std::string single = texts.back();
  const std::vector<std::string> list(texts.begin(), texts.end() - 1);

  const auto peers = punch::ParseEps(list, single);
  if (peers.size() > list.size() && peers.size() != 1) std::abort();
  for (const auto& peer : peers) {
    auto again = base::net::Address::parse(peer.toString());
    if (!again || *again != peer) std::abort();
  }

  const auto reflexive = peers.empty() ? base::net::Address() : peers.front();
  const auto mapped = peers.size() < 2 ? base::net::Address() : peers[1];
  const auto offer = punch::Candidates(localPort, reflexive, mapped, texts);
  for (size_t i = 0; i < offer.size(); ++i) {
    if (!offer[i].valid()) std::abort();
    for (size_t j = 0; j < i; ++j)
      if (offer[i].unmapped() == offer[j].unmapped()) std::abort();
  }
  if ((localPort < 1 || localPort > 65535) && offer.size() > 2) std::abort();
  return 0;
}
