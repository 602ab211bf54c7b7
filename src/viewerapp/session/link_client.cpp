#include "viewerapp/session/link_client.h"

#include <algorithm>

#include "base/format.h"
#include "dbg/quiet.h"
#include "wire/codec.h"

namespace viewerapp {
namespace {

std::function<void(std::string_view)> defaultQuiet() {
  return [](std::string_view line) { dbg::Quiet("%s", line); };
}

}  // namespace

std::shared_ptr<client> client::make(std::shared_ptr<vtransport::Transport> tr, clientOptions options) {
  return std::make_shared<client>(Private{}, std::move(tr), std::move(options));
}

client::client(Private, std::shared_ptr<vtransport::Transport> tr, clientOptions options)
    : tr_(std::move(tr)),
      clock_(options.clock != nullptr ? *options.clock : base::systemClock()),
      quiet_(options.quiet ? std::move(options.quiet) : defaultQuiet()),
      reverse_(options.reverse),
      pathKind_(std::move(options.pathKind)) {}

void client::quiet(std::string_view line) const { quiet_(line); }

// [SECTION] Receiving

void client::setCallbacks(linkCallbacks callbacks) {
  std::lock_guard lock(callbacksMu_);
  callbacks_ = std::move(callbacks);
}

void client::run() {
  linkCallbacks callbacks;
  {
    std::lock_guard lock(callbacksMu_);
    callbacks = callbacks_;
  }
  const base::Error end = readLoop(callbacks);
  if (callbacks.onClose) callbacks.onClose(end);
}

base::Error client::readLoop(const linkCallbacks& callbacks) {
  for (;;) {
    auto message = tr_->ReadMsg();
    if (!message) return message.error();
    const std::vector<uint8_t>& whole = *message;
    bytesIn_.fetch_add(whole.size(), std::memory_order_relaxed);
    if (whole.empty()) continue;

    const uint8_t channel = whole[0];
    ByteView payload(whole.data() + 1, whole.size() - 1);
    std::vector<uint8_t> opened;
    if (opener_ && channel != kChannelHandshake) {
      auto plain = opener_->Open(payload, ByteView(&channel, 1));
      if (!plain) {
        const ByteView head(whole.data(), std::min(whole.size(), kDecryptHeadBytes));
        return base::errorf("decrypt channel %d (msglen=%d head=%x): %w", channel, whole.size(), head,
                            plain.error());
      }
      opened = std::move(*plain);
      payload = opened;
    }
    dispatch(callbacks, channel, payload);
  }
}

void client::dispatch(const linkCallbacks& callbacks, uint8_t channel, ByteView payload) {
  switch (channel) {
    case kChannelVideo:
      if (callbacks.onFrame) callbacks.onFrame(payload);
      return;
    case kChannelControl: {
      auto msg = wire::decodeMsg(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
      if (msg && callbacks.onCtrl) callbacks.onCtrl(*msg);  // undecodable control JSON is dropped
      return;
    }
    case kChannelFile:
      if (payload.empty()) return;
      if (callbacks.onFile) callbacks.onFile(payload[0] == kFileMetaTag, payload.subspan(1));
      return;
    case kChannelAudio:
      if (callbacks.onAudio) callbacks.onAudio(payload);
      return;
    case kChannelTunnel:
      if (callbacks.onTunnel) callbacks.onTunnel(payload);
      return;
    default:
      return;  // channel 0 after the exchange, and channels nobody speaks yet
  }
}

// [SECTION] Sending

base::Status client::send(uint8_t channel, ByteView payload) {
  std::lock_guard lock(writeMu_);
  std::vector<uint8_t> message;
  if (sealer_ && channel != kChannelHandshake) {
    // One buffer: the sealer leaves a byte of room in front for the channel.
    auto sealed = sealer_->Seal(payload, ByteView(&channel, 1), 1);
    if (!sealed) return base::fail(sealed.error());
    message = std::move(*sealed);
    message[0] = channel;
  } else {
    message.reserve(payload.size() + 1);
    message.push_back(channel);
    message.insert(message.end(), payload.begin(), payload.end());
  }
  bytesOut_.fetch_add(message.size(), std::memory_order_relaxed);
  return tr_->WriteMsg(message);
}

base::Status client::sendCtrl(const wire::Msg& msg) {
  const std::string json = wire::encode(msg);
  return send(kChannelControl, ByteView(reinterpret_cast<const uint8_t*>(json.data()), json.size()));
}

base::Status client::sendFileMeta(const wire::Msg& msg) {
  std::string payload(1, static_cast<char>(kFileMetaTag));
  payload += wire::encode(msg);
  return send(kChannelFile, ByteView(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
}

base::Status client::sendFileChunk(ByteView bytes) {
  std::vector<uint8_t> payload;
  payload.reserve(bytes.size() + 1);
  payload.push_back(kFileBytesTag);
  payload.insert(payload.end(), bytes.begin(), bytes.end());
  return send(kChannelFile, payload);
}

base::Status client::sendTunnel(ByteView frame) { return send(kChannelTunnel, frame); }

// [SECTION] Ending

void client::close() { (void)tr_->Close(); }

}  // namespace viewerapp
