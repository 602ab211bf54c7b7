#include "fakehost/host_session.h"

#include <algorithm>
#include <optional>

#include "base/format.h"
#include "base/net/deadline.h"
#include "base/text.h"
#include "fakehost/host_messages.h"
#include "wire/codec.h"

namespace fakehost {
namespace {

// The send buffer keeps its memory between messages up to this size.
constexpr size_t kKeepSendBuffer = 4 << 20;

constexpr uint8_t kVideoChannel = 1;
constexpr uint8_t kControlChannel = 2;
constexpr uint8_t kFileChannel = 3;

std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::vector<uint8_t> frame(uint8_t channel, uint8_t kind, std::span<const uint8_t> payload) {
  std::vector<uint8_t> out;
  out.reserve(payload.size() + 2);
  out.push_back(channel);
  out.push_back(kind);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

}  // namespace

HostSession::HostSession(uint64_t id, std::shared_ptr<HostLink> conn, Query query, std::shared_ptr<HostCore> core,
                         Script script)
    : id_(id), conn_(std::move(conn)), query_(std::move(query)), core_(std::move(core)), script_(std::move(script)) {
  if (core_->files) files_ = std::make_unique<FileSession>(core_->files, *this);
  if (core_->options.tunnels.relay) {
    tunnels_ = std::make_unique<TunnelRelay>(
        core_->options.tunnels,
        [this](std::span<const uint8_t> header, std::span<const uint8_t> payload) {
          const e2e::ByteView pieces[2] = {header, payload};
          return sendSealedPieces(kTunnelChannel, pieces, true);
        },
        [this](std::string event, std::string detail) { logEvent(std::move(event), std::move(detail)); });
  }
}

HostSession::~HostSession() {
  if (tunnels_) tunnels_->stop();
  if (files_) files_->stop();
}

std::string HostSession::queryValue(std::string_view key) const {
  for (const auto& [name, value] : query_) {
    if (name == key) return value;
  }
  return "";
}

std::string HostSession::fingerprint() const {
  std::lock_guard lock(sendMu_);
  return fingerprint_;
}

std::string HostSession::upgradedFrom() const {
  std::lock_guard lock(sendMu_);
  return upgradedFrom_;
}

// [SECTION] Events and traffic in the log

void HostSession::logEvent(std::string event, std::string detail) {
  LogEntry entry;
  entry.at = core_->clock.now();
  entry.wall = core_->clock.wallNow();
  entry.session = id_;
  entry.event = std::move(event);
  entry.detail = std::move(detail);
  core_->log.add(std::move(entry));
}

void HostSession::logTraffic(Direction direction, uint8_t channel, std::span<const uint8_t> payload) {
  if (!core_->options.logTraffic) return;
  LogEntry entry;
  entry.at = core_->clock.now();
  entry.wall = core_->clock.wallNow();
  entry.session = id_;
  entry.direction = direction;
  entry.channel = channel;
  std::span<const uint8_t> body = payload;
  if (channel == kFileChannel && !payload.empty()) {
    entry.fileMeta = payload[0] == 'j';
    body = payload.subspan(1);
  }
  if (channel == kControlChannel || entry.fileMeta) {
    auto msg = wire::decodeMsg(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (msg) entry.msg = std::move(*msg);
  }
  entry.payload.assign(body.begin(), body.end());
  core_->log.add(std::move(entry));
}

// [SECTION] Frames

base::Result<HostSession::Frame> HostSession::readFrame() {
  ZVN_TRY(std::span<uint8_t> payload, conn_->read());
  if (payload.size() < 2 || payload[0] != 0) return base::fail("fakehost: malformed handshake frame from the viewer");
  return Frame{payload[0], payload[1], std::vector<uint8_t>(payload.begin() + 2, payload.end())};
}

base::Status HostSession::writeRaw(std::span<const uint8_t> message) {
  return conn_->write(message);
}

// [SECTION] The host's side of the exchange

base::Status HostSession::handshake(std::stop_token stop) {
  // Real time, whatever the host's clock: the key derivation's CPU time does not scale.
  conn_->setReadDeadline(base::net::deadlineAfter(kHostHandshakeTimeout));
  // The key derivation (200,000 PBKDF2 rounds) runs while the viewer runs its own, as a host
  // that has its key ready does: done one after the other, the two can outlast the exchange's
  // 15 s on a loaded machine under the sanitizers.
  ZVN_TRY(e2e::Party party, e2e::New(e2e::Role::Host, core_->options.key, e2e::asBytes(e2e::kKeySalt)));
  ZVN_TRY(Frame first, readFrame());
  if (first.kind == 'U') {
    const std::string presented(first.payload.begin(), first.payload.end());
    auto secret = core_->liveSecret(presented);
    if (!secret) return base::fail(base::errorf("fakehost: no live session has fingerprint %q", presented));
    logEvent("upgrade", presented);
    {
      std::lock_guard lock(sendMu_);
      upgradedFrom_ = presented;
    }
    const std::string password =
        base::hexEncode(std::string_view(reinterpret_cast<const char*>(secret->data()), secret->size()));
    ZVN_TRY(e2e::Party upgraded, e2e::New(e2e::Role::Host, password, e2e::asBytes(e2e::kKeySalt)));
    party = std::move(upgraded);
    ZVN_TRY(Frame next, readFrame());
    first = std::move(next);
  }
  if (first.kind != 'A') return base::fail(base::errorf("fakehost: expected A, got %q", static_cast<char32_t>(first.kind)));

  if (script_.handshake != HandshakeFault::None) {
    misbehave(script_.handshake, party.Message(), stop);
    return base::fail("fakehost: the script broke the exchange");
  }
  ZVN_TRY(e2e::Session session, party.Derive(first.payload));
  ZVN_TRY_VOID(writeRaw(frame(0, 'B', party.Message())));

  ZVN_TRY(Frame confirmA, readFrame());
  if (confirmA.kind != 'a')
    return base::fail(base::errorf("fakehost: expected a, got %q", static_cast<char32_t>(confirmA.kind)));
  // 'b' goes out before 'a' is checked, so a viewer with the wrong key learns it the same way.
  ZVN_TRY_VOID(writeRaw(frame(0, 'b', session.Confirmation())));
  ZVN_TRY_VOID(session.Verify(confirmA.payload));

  const e2e::DirectionKeys keys = session.Keys();
  ZVN_TRY(e2e::Sealer sealer, e2e::NewSealer(keys.send));
  ZVN_TRY(e2e::Opener opener, e2e::NewOpener(keys.receive));
  const std::string fingerprint = session.Fingerprint();
  {
    std::lock_guard lock(sendMu_);
    sealer_.emplace(std::move(sealer));
    fingerprint_ = fingerprint;
  }
  opener_.emplace(std::move(opener));
  core_->addLive(fingerprint, session.UpgradeSecret());
  conn_->setReadDeadline(base::net::kNoDeadline);
  logEvent("handshake", fingerprint);
  return base::ok();
}

void HostSession::misbehave(HandshakeFault fault, const e2e::PublicMessage& point, std::stop_token stop) {
  switch (fault) {
    case HandshakeFault::WrongKind: (void)writeRaw(frame(0, 'x', point)); break;
    case HandshakeFault::OneByte: {
      const uint8_t zero = 0;
      (void)writeRaw({&zero, 1});
      break;
    }
    case HandshakeFault::WrongChannel: (void)writeRaw(frame(1, 'B', point)); break;
    case HandshakeFault::Silent:
    case HandshakeFault::None: break;
  }
  // Then stay quiet until the viewer gives up and closes (or the host stops).
  conn_->setReadDeadline(base::net::kNoDeadline);
  while (!stop.stop_requested()) {
    if (!conn_->read()) return;
  }
}

// [SECTION] Serving

void HostSession::serve(std::stop_token stop) {
  if (auto keyed = handshake(stop); !keyed) {
    logEvent("handshake failed", keyed.error().text());
    cut();
    return;
  }
  // The viewer's pings are in the log; a stalled host leaves them unanswered.
  conn_->onPing([this](std::span<const uint8_t> payload) {
    if (stalled_.load()) {
      logEvent("ping", "unanswered");
      return;
    }
    logEvent("ping", "answered");
    conn_->pong(payload);
  });
  readLoop(stop);
  if (core_->roster) core_->roster->leave(id_);
  if (tunnels_) tunnels_->stop();
  if (files_) files_->stop();
  delayed_ = std::jthread();  // stops and joins a pending delayed answer
  startFlood(FloodKind::None);
  stopVideo();
  {
    std::lock_guard lock(sendMu_);
    ended_ = true;
  }
  core_->removeLive(fingerprint());
  conn_->cut();
}

void HostSession::readLoop(std::stop_token stop) {
  int count = 0;
  for (;;) {
    // The connection's read buffer, opened where it lies; valid until the next read.
    auto payload = conn_->read();
    if (!payload) {
      logEvent("closed", payload.error().text());
      return;
    }
    if (stalled_.load()) {
      // Hung: nothing is answered or acted on, but reading goes on, so every probe the viewer
      // sends shows in the log as unanswered (a message it happens to send first hides none).
      continue;
    }
    if (payload->empty()) continue;
    const uint8_t channel = (*payload)[0];
    if (channel == 0) continue;  // a late exchange frame means nothing now
    auto plain = opener_->OpenInPlace(payload->subspan(1), std::span<const uint8_t>(&channel, 1));
    if (!plain) {
      logEvent("decrypt failed", base::format("channel %d: %s", channel, plain.error().text()));
      cut();
      return;
    }
    ++count;
    core_->inbound.fetch_add(1, std::memory_order_relaxed);
    logTraffic(Direction::In, channel, *plain);
    if (applyDrops(count, stop)) return;

    // The entry (and the message it holds) is made only for a hook that reads it: a message
    // record is large.
    const bool hooked = static_cast<bool>(core_->options.onMessage);
    std::optional<wire::Msg> msg;
    if (channel == kControlChannel) {
      if (auto decoded = wire::decodeMsg(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()))) {
        handleControl(*decoded);
        if (files_) files_->onControl(*decoded);
        if (core_->roster && accepted()) core_->roster->onMessage(*this, *decoded);
        if (hooked) msg = std::move(*decoded);
      }
    }
    if (channel == kFileChannel && files_) files_->onFileChannel(*plain);
    if (channel == kTunnelChannel && tunnels_) tunnels_->onTunnel(*plain);
    if (hooked) {
      LogEntry seen;
      seen.session = id_;
      seen.direction = Direction::In;
      seen.channel = channel;
      seen.msg = std::move(msg);
      seen.at = core_->clock.now();
      seen.payload.assign(plain->begin(), plain->end());
      core_->options.onMessage(*this, seen);
    }
  }
}

bool HostSession::applyDrops(int count, std::stop_token stop) {
  const Drops& drops = script_.drops;
  if (drops.closeAtMessage > 0 && count >= drops.closeAtMessage) {
    logEvent("dropped", base::format("at message %d", count));
    cut();
    return true;
  }
  if (drops.stallAtMessage > 0 && count >= drops.stallAtMessage) {
    stalled_.store(true);
    logEvent("stalled", base::format("at message %d", count));
    waitForEnd(stop);
    return true;
  }
  if (drops.byeAtMessage > 0 && count >= drops.byeAtMessage) {
    sayBye(drops.byeText);
    return true;
  }
  return false;
}

void HostSession::waitForEnd(std::stop_token stop) {
  std::unique_lock lock(endMu_);
  endCv_.wait(lock, stop, [&] { return cut_; });
}

// [SECTION] Consent

void HostSession::handleControl(const wire::Msg& msg) {
  const Consent& consent = script_.consent;
  if (msg.Kind == "viewerinfo") {
    viewerName_ = msg.Name;
    // The viewer speaks on this link only once it has moved onto it: the session this one
    // replaces (and its relay end) can go now.
    if (const std::string replaced = upgradedFrom(); !replaced.empty() && core_->onUpgraded) {
      logEvent("moved", replaced);
      core_->onUpgraded(replaced, id_);
    }
    if (consent.never) {
      sendConsent("pending");
      return;
    }
    if (!consent.pin.empty()) {
      awaitingPin_ = true;
      sendConsent("pin");
      return;
    }
    if (consent.delay > base::Duration::zero()) {
      sendConsent("pending");
      delayed_ = std::jthread([this, delay = consent.delay](std::stop_token stop) {
        if (core_->clock.sleepFor(delay, stop)) sendAnswer();
      });
      return;
    }
    sendAnswer();
    return;
  }
  if (msg.Kind == "pin" && awaitingPin_) {
    if (msg.Text != consent.pin) {
      sendConsent("pin-bad");
      return;
    }
    awaitingPin_ = false;
    sendAnswer();
  }
}

void HostSession::sendConsent(const std::string& state) {
  wire::Msg answer;
  answer.Kind = "consent";
  answer.State = state;
  if (state == "accepted") answer.Resume = script_.consent.resume;
  (void)sendCtrl(answer);
}

void HostSession::sendAnswer() {
  if (script_.consent.answer == "accepted") accepted_.store(true);
  sendConsent(script_.consent.answer);
  if (script_.consent.answer != "accepted") return;
  for (const wire::Msg& msg : script_.consent.afterAccept) (void)sendCtrl(msg);
  if (core_->roster) core_->roster->join(shared_from_this(), viewerName_, queryValue("role") == "control");
  if (script_.video.codec != VideoCodec::None) startVideo(script_.video);
  if (script_.flood != FloodKind::None) startFlood(script_.flood);
}

// [SECTION] Sending and ending

base::Status HostSession::send(uint8_t channel, std::span<const uint8_t> payload) {
  return sendSealed(channel, payload, true);
}

base::Status HostSession::sendVideo(std::span<const uint8_t> payload) {
  return sendSealed(kVideoChannel, payload, false);
}

base::Status HostSession::sendSealed(uint8_t channel, std::span<const uint8_t> payload, bool logPayload) {
  return sendSealedPieces(channel, std::span<const e2e::ByteView>(&payload, 1), logPayload);
}

base::Status HostSession::sendSealedPieces(uint8_t channel, std::span<const e2e::ByteView> pieces, bool logPayload) {
  size_t plainSize = 0;
  for (const e2e::ByteView piece : pieces) plainSize += piece.size();
  {
    std::lock_guard lock(sendMu_);
    if (ended_ || stalled_.load()) return base::fail("fakehost: the session sends nothing now");
    if (!sealer_) return base::fail("fakehost: no keys yet");
    // The session's one send buffer: the channel byte and the sealed payload, written as they
    // lie (the server role does not mask).
    sendBuffer_.resize(1 + e2e::SealedSize(plainSize));
    sendBuffer_.data()[0] = channel;
    ZVN_TRY_VOID(sealer_->SealInto(pieces, std::span<const uint8_t>(&channel, 1), sendBuffer_.span().subspan(1)));
    // Logged before the write, so a test that has seen the message at the viewer finds it here.
    if (logPayload && core_->options.logTraffic) {
      std::vector<uint8_t> joined;
      for (const e2e::ByteView piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
      logTraffic(Direction::Out, channel, joined);
    }
    auto written = writeRaw(sendBuffer_.span());
    sendBuffer_.trim(kKeepSendBuffer);
    ZVN_TRY_VOID(written);
  }
  return base::ok();
}

void HostSession::startVideo(const VideoPlan& plan) {
  // The stream's thread never takes videoMu_, so joining under it cannot wait on ourselves; it
  // keeps two callers from running two streams at once.
  std::lock_guard lock(videoMu_);
  video_.reset();  // stops and joins the running stream before the next one begins
  if (plan.codec == VideoCodec::None) return;
  video_ = std::make_unique<VideoStream>(
      plan, core_->clock, [this](std::span<const uint8_t> payload) { return sendVideo(payload); },
      [this](std::string event, std::string detail) { logEvent(std::move(event), std::move(detail)); });
}

void HostSession::startFlood(FloodKind kind) {
  std::lock_guard lock(videoMu_);
  flood_.reset();  // stops and joins the running flood before the next one begins
  if (kind == FloodKind::None) return;
  flood_ = std::make_unique<Flood>(
      kind, [this](uint8_t channel, std::span<const uint8_t> payload) { return sendSealed(channel, payload, false); },
      [this](std::string event, std::string detail) { logEvent(std::move(event), std::move(detail)); });
}

void HostSession::stall() {
  if (stalled_.exchange(true)) return;
  logEvent("stalled", "by command");
}

base::Status HostSession::sendCtrl(const wire::Msg& msg) {
  const std::string json = wire::encode(msg);
  return send(kControlChannel, bytesOf(json));
}

base::Status HostSession::sendCtrlText(std::string_view json) { return send(kControlChannel, bytesOf(json)); }

base::Status HostSession::sendFileMeta(const wire::Msg& msg) {
  return send(kFileChannel, bytesOf("j" + wire::encode(msg)));
}

base::Status HostSession::sendFileBytes(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> payload;
  payload.reserve(bytes.size() + 1);
  payload.push_back('b');
  payload.insert(payload.end(), bytes.begin(), bytes.end());
  return sendSealed(kFileChannel, payload, false);
}

void HostSession::cut() {
  {
    std::lock_guard lock(endMu_);
    cut_ = true;
  }
  endCv_.notify_all();
  conn_->cut();
}

void HostSession::sayBye(const std::string& text) {
  (void)sendCtrl(byeMsg(text));
  closeClean();
}

void HostSession::closeClean() {
  {
    std::lock_guard lock(sendMu_);
    ended_ = true;
  }
  logEvent("closed", "bye");
  conn_->closeClean();
}

}  // namespace fakehost
