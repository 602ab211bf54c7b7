// A session link over an in-memory pipe whose far end the test plays by hand, with matching
// keys on both ends, and a recorder of what the link's callbacks receive.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "e2e/e2e.h"
#include "viewerapp/session/link_client.h"
#include "vtransport/memory_pipe.h"
#include "wire/codec.h"

namespace viewerapp::testing_support {

inline std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Direction keys with fixed, different values.
inline e2e::DirectionKeys fixedKeys() {
  e2e::DirectionKeys keys;
  for (size_t i = 0; i < keys.send.size(); ++i) {
    keys.send[i] = static_cast<uint8_t>(i + 1);
    keys.receive[i] = static_cast<uint8_t>(0xA0 + i);
  }
  return keys;
}

// How long a test waits for the link's queued messages to be written.
inline constexpr auto kFlushLimit = std::chrono::seconds(15);

struct KeyedPipe {
  explicit KeyedPipe(clientOptions options = {}, bool keyed = true) {
    auto [viewer, host] = vtransport::memoryPipe();
    viewerEnd = viewer;
    hostEnd = host;
    link = client::make(viewerEnd, std::move(options));
    if (!keyed) return;
    const e2e::DirectionKeys keys = fixedKeys();
    const e2e::Key secret{};
    EXPECT_TRUE(link->installKeys(keys, "1a2b-3c4d", secret));
    hostSealer.emplace(*e2e::NewSealer(keys.receive));
    hostOpener.emplace(*e2e::NewOpener(keys.send));
  }

  // A message from the host: the channel byte and the sealed payload.
  std::vector<uint8_t> sealed(uint8_t channel, std::string_view plain) {
    auto message = hostSealer->Seal(e2e::asBytes(plain), std::span<const uint8_t>(&channel, 1), 1);
    EXPECT_TRUE(message.has_value());
    (*message)[0] = channel;
    return *message;
  }
  void hostSend(uint8_t channel, std::string_view plain) { ASSERT_TRUE(hostEnd->WriteMsg(sealed(channel, plain))); }
  void hostSendRaw(const std::vector<uint8_t>& message) { ASSERT_TRUE(hostEnd->WriteMsg(message)); }

  // Every message the viewer's link has sent so far, as written to the pipe: a send may return
  // while its message is still queued, so the link's queue is flushed first. A link whose
  // writes failed has nothing left to flush; what the pipe holds is then checked as it is.
  std::vector<std::vector<uint8_t>> written() {
    (void)link->flush(kFlushLimit);
    return viewerEnd->written();
  }

  // Opens what the viewer wrote, in order; "channel:plain" per message, "<error>" when it fails.
  std::vector<std::string> hostReadAll() {
    std::vector<std::string> out;
    for (const auto& message : written()) {
      if (message.empty()) continue;
      const uint8_t channel = message[0];
      auto plain = hostOpener->Open(std::span<const uint8_t>(message).subspan(1), std::span<const uint8_t>(&channel, 1));
      if (!plain) {
        out.push_back("<" + plain.error().text() + ">");
        continue;
      }
      out.push_back(std::to_string(channel) + ":" + std::string(plain->begin(), plain->end()));
    }
    return out;
  }

  std::shared_ptr<vtransport::MemoryTransport> viewerEnd;
  std::shared_ptr<vtransport::MemoryTransport> hostEnd;
  std::shared_ptr<client> link;
  std::optional<e2e::Sealer> hostSealer;
  std::optional<e2e::Opener> hostOpener;
};

// Records every callback as one line: "ctrl <json>", "file j <text>", "frame <size>", ...
class Recorder {
 public:
  linkCallbacks callbacks() {
    linkCallbacks out;
    out.onCtrl = [this](const wire::Msg& msg) { add("ctrl " + wire::encode(msg)); };
    out.onFile = [this](bool meta, ByteView rest) {
      add(std::string("file ") + (meta ? "j " : "- ") + std::string(rest.begin(), rest.end()));
    };
    out.onFrame = [this](ByteView payload) { add("frame " + std::string(payload.begin(), payload.end())); };
    out.onAudio = [this](ByteView payload) { add("audio " + std::string(payload.begin(), payload.end())); };
    out.onTunnel = [this](ByteView payload) { add("tunnel " + std::string(payload.begin(), payload.end())); };
    out.onClose = [this](const base::Error& error) {
      std::lock_guard lock(mutex_);
      closes_.push_back(error);
    };
    return out;
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<base::Error> closes() const {
    std::lock_guard lock(mutex_);
    return closes_;
  }

 private:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<base::Error> closes_;
};

}  // namespace viewerapp::testing_support
