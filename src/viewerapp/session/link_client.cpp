#include "viewerapp/session/link_client.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "base/task.h"
#include "dbg/quiet.h"
#include "wire/codec.h"

namespace viewerapp {

const base::Error kLinkSilent{"link: nothing heard from the host"};
const base::Error kHostSaidBye{"link: the host said goodbye"};

namespace {

std::function<void(std::string_view)> defaultQuiet() {
  return [](std::string_view line) { dbg::Quiet("%s", line); };
}

vtransport::Pace paceFor(size_t payloadSize) {
  return payloadSize <= kPromptPayloadBytes ? vtransport::Pace::Prompt : vtransport::Pace::Bulk;
}

// The message's JSON text in a string the sending task keeps, so a message costs no allocation
// once the string has grown; valid until the task's next call.
ByteView keptJson(const wire::Msg& msg) {
  thread_local std::string json;
  if (json.capacity() > kKeepJsonText) std::string().swap(json);
  wire::encodeTo(msg, json);
  return ByteView(reinterpret_cast<const uint8_t*>(json.data()), json.size());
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
      pathKind_(std::move(options.pathKind)),
      keepalive_(options.keepalive),
      sendQueue_([tr = tr_.get()](std::span<const std::span<uint8_t>> messages) { return tr->WriteMsgsInPlace(messages); },
                 &clock_) {}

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
  noteHeard();
  base::Error end = readWatched(callbacks);
  if (silent_.load()) end = base::errorf("%w for %s", kLinkSilent, base::formatDuration(keepalive_.dropAfter));
  {
    std::lock_guard lock(endMu_);
    if (endReason_) end = *endReason_;
  }
  if (callbacks.onClose) callbacks.onClose(end);
}

base::Error client::readWatched(const linkCallbacks& callbacks) {
  auto* prober = dynamic_cast<vtransport::Prober*>(tr_.get());
  if (prober == nullptr || keepalive_.dropAfter <= base::Duration::zero()) return readLoop(callbacks);
  prober->SetHeard([this] { noteHeard(); });
  base::TaskGroup keepalive;  // stops and joins the watch once the loop is over
  if (auto watching = keepalive.spawn("link-keepalive", [this, prober](std::stop_token stop) { watchSilence(*prober, stop); });
      !watching) {
    // A link nobody watches could hang "connected" for ever: end it as a drop instead.
    close();
    return base::errorf("link: %w", watching.error());
  }
  return readLoop(callbacks);
}

void client::noteHeard() { lastHeard_.store(clock_.now().time_since_epoch().count(), std::memory_order_relaxed); }

base::SteadyTime client::lastHeard() const {
  return base::SteadyTime(base::SteadyTime::duration(lastHeard_.load(std::memory_order_relaxed)));
}

void client::watchSilence(vtransport::Prober& prober, std::stop_token stop) {
  // `heard` moves only when a wake finds something new: an answer noted while the probe was
  // still being written then counts as an answer, not as the silence the drop waits out.
  base::SteadyTime heard = lastHeard();
  bool probed = false;
  for (;;) {
    // Both limits count from the last thing heard, so the probe never postpones the drop.
    const bool dropNext = probed || keepalive_.probeAfter >= keepalive_.dropAfter;
    const base::SteadyTime due = heard + (dropNext ? keepalive_.dropAfter : keepalive_.probeAfter);
    if (!clock_.sleepUntil(due, stop)) return;
    if (const base::SteadyTime latest = lastHeard(); latest != heard) {
      heard = latest;
      probed = false;  // something came meanwhile
      continue;
    }
    if (dropNext) {
      quiet(base::format("link keepalive: nothing heard for %s — giving the link up",
                         base::formatDuration(keepalive_.dropAfter)));
      silent_.store(true);
      close();
      return;
    }
    probed = true;
    if (auto sent = prober.Probe(kProbeWriteLimit); !sent)
      quiet(base::format("link keepalive: probe not sent: %v", sent.error()));
  }
}

base::Error client::readLoop(const linkCallbacks& callbacks) {
  for (;;) {
    // Lent by the transport until the next read: opened where it lies, dispatched as views.
    auto message = tr_->ReadMsgInPlace();
    if (!message) return message.error();
    noteHeard();
    const std::span<uint8_t> whole = *message;
    bytesIn_.fetch_add(whole.size(), std::memory_order_relaxed);
    if (whole.empty()) continue;

    const uint8_t channel = whole[0];
    ByteView payload = whole.subspan(1);
    if (opener_ && channel != kChannelHandshake) {
      // The head as it came: a failed open wipes the bytes it decrypted.
      uint8_t head[kDecryptHeadBytes];
      const size_t headSize = std::min(whole.size(), kDecryptHeadBytes);
      std::memcpy(head, whole.data(), headSize);
      auto plain = opener_->OpenInPlace(whole.subspan(1), ByteView(&channel, 1));
      if (!plain) {
        return base::errorf("decrypt channel %d (msglen=%d head=%x): %w", channel, whole.size(),
                            ByteView(head, headSize), plain.error());
      }
      payload = *plain;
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
      if (!msg) {
        // Dropped, and said once: the error names a key or a size, never the host's words.
        quiet(base::format("link: control message of %d bytes dropped: %v", payload.size(), msg.error()));
        return;
      }
      if (callbacks.onCtrl) callbacks.onCtrl(*msg);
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
  return sendPieces(channel, {&payload, 1}, paceFor(payload.size()));
}

base::Status client::sendPieces(uint8_t channel, std::span<const ByteView> pieces, vtransport::Pace pace) {
  size_t plainSize = 0;
  for (const ByteView piece : pieces) plainSize += piece.size();
  // Whether it is sealed is settled here, with its size: the sealer, once installed, stays.
  const bool sealed = channel != kChannelHandshake && keyed();
  const size_t size = 1 + (sealed ? e2e::SealedSize(plainSize) : plainSize);
  // Built in the queue's buffer, in the link's order: the channel byte, then the sealed (or
  // plain) payload; the transport may mask it where it lies.
  auto build = [&](std::span<uint8_t> message) -> base::Status {
    message[0] = channel;
    if (sealed) {
      std::lock_guard lock(sealerMu_);
      return sealer_->SealInto(pieces, ByteView(&channel, 1), message.subspan(1));
    }
    size_t at = 1;
    for (const ByteView piece : pieces) {
      if (piece.empty()) continue;
      std::memcpy(message.data() + at, piece.data(), piece.size());
      at += piece.size();
    }
    return base::ok();
  };
  bytesOut_.fetch_add(size, std::memory_order_relaxed);
  return sendQueue_.send(size, build, pace);
}

base::Status client::sendCtrlPaced(const wire::Msg& msg, vtransport::Pace pace) {
  const ByteView text = keptJson(msg);
  return sendPieces(kChannelControl, {&text, 1}, pace);
}

base::Status client::sendCtrl(const wire::Msg& msg) { return sendCtrlPaced(msg, vtransport::Pace::Prompt); }

base::Status client::sendFileMeta(const wire::Msg& msg) {
  const ByteView pieces[2] = {ByteView(&kFileMetaTag, 1), keptJson(msg)};
  return sendPieces(kChannelFile, pieces, vtransport::Pace::Prompt);
}

base::Status client::sendFileChunk(ByteView bytes) {
  // The tag and the caller's chunk are sealed as one payload without joining them first.
  const ByteView pieces[2] = {ByteView(&kFileBytesTag, 1), bytes};
  return sendPieces(kChannelFile, pieces, vtransport::Pace::Bulk);
}

base::Status client::sendTunnel(ByteView frame) { return send(kChannelTunnel, frame); }

base::Status client::sendTunnel(ByteView header, ByteView data) {
  const ByteView pieces[2] = {header, data};
  return sendPieces(kChannelTunnel, pieces, paceFor(header.size() + data.size()));
}

bool client::flush(base::Duration limit) { return sendQueue_.flush(limit); }

// [SECTION] Ending

void client::close() { (void)tr_->Close(); }

void client::closeWith(base::Error why) {
  {
    std::lock_guard lock(endMu_);
    if (!endReason_) endReason_ = std::move(why);
  }
  close();
}

}  // namespace viewerapp
