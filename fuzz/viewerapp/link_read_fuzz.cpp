// The session link's read loop over arbitrary traffic from a host. The input is a list of
// records: a flags byte (bit 0: send as it stands, unsealed; bit 1: send an empty message
// instead), a channel byte, a 16-bit big-endian length and that many bytes, which the harness
// seals with the host's key unless bit 0 is set, so the fuzzer reaches the channel dispatch as
// well as the opening checks.
// Properties: never crash; the loop ends exactly once; callbacks see only what authenticated.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "e2e/e2e.h"
#include "viewerapp/session/link_client.h"
#include "vtransport/memory_pipe.h"

namespace {

e2e::DirectionKeys fixedKeys() {
  e2e::DirectionKeys keys;
  for (size_t i = 0; i < keys.send.size(); ++i) {
    keys.send[i] = static_cast<uint8_t>(i + 1);
    keys.receive[i] = static_cast<uint8_t>(0xA0 + i);
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto [viewerEnd, hostEnd] = vtransport::memoryPipe(vtransport::KeepWritten::No);
  auto link = viewerapp::client::make(viewerEnd, {.quiet = [](std::string_view) {}});
  const e2e::DirectionKeys keys = fixedKeys();
  const e2e::Key secret{};
  if (!link->installKeys(keys, "0000-0000", secret)) std::abort();
  auto sealer = e2e::NewSealer(keys.receive);
  if (!sealer) std::abort();

  size_t sealedSent = 0;
  const std::span<const uint8_t> input(data, size);
  size_t at = 0;
  while (at + 4 <= input.size()) {
    const uint8_t flags = input[at];
    const uint8_t channel = input[at + 1];
    const size_t length = std::min<size_t>((size_t{input[at + 2]} << 8) | input[at + 3], input.size() - at - 4);
    const auto body = input.subspan(at + 4, length);
    at += 4 + length;
    std::vector<uint8_t> message;
    if ((flags & 2) != 0) {
      // an empty transport message
    } else if ((flags & 1) != 0) {
      message.push_back(channel);
      message.insert(message.end(), body.begin(), body.end());
    } else {
      auto sealed = sealer->Seal(body, std::span<const uint8_t>(&channel, 1), 1);
      if (!sealed) std::abort();
      message = std::move(*sealed);
      message[0] = channel;
      ++sealedSent;
    }
    if (!hostEnd->WriteMsg(message)) std::abort();
  }
  (void)hostEnd->Close();

  size_t delivered = 0;
  int closes = 0;
  viewerapp::linkCallbacks callbacks;
  callbacks.onCtrl = [&](const wire::Msg& msg) { ++delivered; (void)msg.Kind.size(); };
  callbacks.onFile = [&](bool, viewerapp::ByteView rest) { ++delivered; (void)rest.size(); };
  callbacks.onFrame = [&](viewerapp::ByteView) { ++delivered; };
  callbacks.onAudio = [&](viewerapp::ByteView) { ++delivered; };
  callbacks.onTunnel = [&](viewerapp::ByteView) { ++delivered; };
  callbacks.onClose = [&](const base::Error&) { ++closes; };
  link->setCallbacks(callbacks);
  link->run();
  if (closes != 1) std::abort();
  // Every delivery is a payload that authenticated: no more than the harness sealed.
  if (delivered > sealedSent) std::abort();
  return 0;
}
