// Feeds the Opener genuine messages, replays, reorderings, bit flips, truncations and raw
// garbage, and checks it against an exact model: a message opens only when it is an untouched
// genuine message on its own channel whose counter is above the last one accepted, and then
// gives back exactly what was sealed; anything else that opens must still follow the nonce rule.
//
// Input: byte 0 = number of genuine messages (1..8); then 4-byte instructions
// (op, a, b, c). op % 4: 0 deliver message a, 1 deliver it with bit (b·256 + c) flipped,
// 2 deliver it cut to b bytes, 3 deliver the next a bytes of the input as they are.
// (op / 4) % 4 picks the additional data: 0 the right channel, else another one.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "e2e/seal.h"

namespace {

const e2e::Key kKey = [] {
  e2e::Key key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0xa5 ^ i);
  return key;
}();

[[noreturn]] void fault() { std::abort(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto sealer = e2e::NewSealer(kKey);
  auto opener = e2e::NewOpener(kKey);
  if (!sealer || !opener) fault();

  const size_t count = data[0] % 8 + 1;
  const uint8_t rightChannel[] = {2};
  std::vector<e2e::Bytes> plaintexts;
  std::vector<e2e::Bytes> sealed;
  for (size_t i = 0; i < count; ++i) {
    // Plaintexts of different lengths, some empty, drawn from the input itself.
    const size_t length = (i * 37) % (size + 1);
    plaintexts.emplace_back(data, data + length);
    auto message = sealer->Seal(plaintexts.back(), rightChannel);
    if (!message) fault();
    sealed.push_back(std::move(*message));
  }

  bool acceptedAny = false;
  uint64_t lastAccepted = 0;
  size_t at = 1;
  for (int steps = 0; at + 4 <= size && steps < 256; ++steps) {
    const uint8_t op = data[at], a = data[at + 1], b = data[at + 2], c = data[at + 3];
    at += 4;
    const size_t index = a % count;
    const uint8_t channel[] = {static_cast<uint8_t>((op / 4) % 4 == 0 ? 2 : op / 4)};
    e2e::Bytes input = sealed[index];
    bool genuine = false;
    switch (op % 4) {
      case 0:
        genuine = true;
        break;
      case 1: {
        const size_t bit = (static_cast<size_t>(b) << 8 | c) % (input.size() * 8);
        input[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        break;
      }
      case 2:
        input.resize(b % input.size());
        break;
      default: {
        const size_t take = std::min<size_t>(a, size - at);
        input.assign(data + at, data + at + take);
        at += take;
        break;
      }
    }
    auto opened = opener->Open(input, channel);
    if (genuine) {
      // Message i carries counter i.
      const bool shouldOpen = channel[0] == 2 && (!acceptedAny || index > lastAccepted);
      if (opened.has_value() != shouldOpen) fault();
      if (!opened) continue;
      if (*opened != plaintexts[index]) fault();
      acceptedAny = true;
      lastAccepted = index;
      continue;
    }
    if (!opened) continue;
    // Altered input can still be authentic: the fuzzer may have learnt a message sealed under
    // this fixed key in an earlier run. It must then follow the nonce rule all the same.
    if (input.size() < e2e::kSealOverhead || input[0] | input[1] | input[2] | input[3]) fault();
    uint64_t counter = 0;
    for (int i = 4; i < 12; ++i) counter = counter << 8 | input[i];
    if (acceptedAny && counter <= lastAccepted) fault();
    acceptedAny = true;
    lastAccepted = counter;
  }
  return 0;
}
