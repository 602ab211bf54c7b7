#include "ws/conn.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "base/net/errors.h"

namespace ws {

namespace {

constexpr uint8_t kNormalClosePayload[2] = {kCloseNormal >> 8, kCloseNormal & 0xFF};
constexpr uint8_t kTooBigClosePayload[2] = {kCloseMessageTooBig >> 8, kCloseMessageTooBig & 0xFF};

}  // namespace

Conn::Conn(std::unique_ptr<NetConn> conn, Role role, std::unique_ptr<BufferedReader> reader, ConnOptions options)
    : conn_(std::move(conn)),
      br_(std::move(reader)),
      role_(role),
      clock_(options.clock != nullptr ? options.clock : &base::systemClock()),
      random_(options.random ? std::move(options.random) : base::RandomSource(base::randomBytes)) {
  if (!br_) br_ = std::make_unique<BufferedReader>(*conn_);
  pingHandler_ = [this](std::span<const uint8_t> payload) {
    // A pong that cannot be written is not the reader's failure; a broken connection shows
    // itself on the next read or write.
    (void)WriteControl(kPong, payload, kPongWriteLimit);
    return base::ok();
  };
  pongHandler_ = [](std::span<const uint8_t>) { return base::ok(); };
}

Conn::Conn(std::unique_ptr<NetConn> conn, Role role, ConnOptions options)
    : Conn(std::move(conn), role, nullptr, std::move(options)) {}

Conn::~Conn() = default;

// [SECTION] Reading

base::Status Conn::readPayload(const FrameHeader& frame, base::ByteBuffer& out) {
  const size_t start = out.size();
  uint64_t left = frame.length;
  while (left > 0) {
    // Grow at most by what is already there (or kUpfrontPayload), so memory follows the
    // bytes that really arrive, whatever length the peer announced.
    const uint64_t step = std::min<uint64_t>(left, std::max<size_t>(kUpfrontPayload, out.size() - start));
    const size_t old = out.size();
    out.resize(old + static_cast<size_t>(step));
    ZVN_TRY_VOID(br_->readFull(std::span<uint8_t>(out.data() + old, static_cast<size_t>(step))));
    left -= step;
  }
  if (frame.masked) maskBytes(out.data() + start, out.size() - start, frame.maskKey, 0);
  return base::ok();
}

base::Status Conn::handleControl(const FrameHeader& frame, std::span<const uint8_t> payload) {
  if (frame.opcode == kClose) {
    CloseError close{kCloseNoStatus, {}};
    if (payload.size() >= 2) {
      close.Code = (payload[0] << 8) | payload[1];
      close.Text.assign(reinterpret_cast<const char*>(payload.data()) + 2, payload.size() - 2);
    }
    {
      std::lock_guard lock(stateMutex_);
      peerClose_ = close;
    }
    (void)WriteControl(kClose, kNormalClosePayload, kCloseWriteLimit);
    return base::fail(closeError(close));
  }
  ControlHandler handler;
  {
    std::lock_guard lock(stateMutex_);
    handler = frame.opcode == kPing ? pingHandler_ : pongHandler_;
  }
  return handler(payload);
}

base::Result<MessageView> Conn::ReadMessageInPlace() {
  if (fragOpcode_ == 0) {
    // The message lent out last is over now; a rare huge one gives its memory back. (A read
    // that failed between the fragments of a message keeps them for the next call.)
    readBuffer_.trim(kKeepBufferBytes);
    readBuffer_.clear();
  }
  for (;;) {
    const int64_t limit = ReadLimit();
    ZVN_TRY(const FrameHeader frame, readFrameHeader(*br_, role_, limit));

    if (isControl(frame.opcode)) {
      // At most 125 bytes (checked with the header), unmasked in place here.
      uint8_t control[kMaxControlPayload];
      const std::span<uint8_t> payload(control, static_cast<size_t>(frame.length));
      ZVN_TRY_VOID(br_->readFull(payload));
      if (frame.masked) maskBytes(payload.data(), payload.size(), frame.maskKey, 0);
      ZVN_TRY_VOID(handleControl(frame, payload));
      continue;
    }

    if (frame.opcode == kText || frame.opcode == kBinary) {
      if (fragOpcode_ != 0) return base::fail(base::Error("ws: new data frame while a message is still fragmented"));
      fragOpcode_ = frame.opcode;
    } else if (fragOpcode_ == 0) {
      return base::fail(base::Error("ws: continuation frame with nothing to continue"));
    }

    // The collected length is known before the payload is read: a message that would pass the
    // limit is refused without reading (or storing) the frame that tips it over. (A single
    // frame over the limit was refused with its header, without a close frame.)
    const uint64_t collected = readBuffer_.size() + frame.length;
    if (limit > 0 && collected > static_cast<uint64_t>(limit)) {
      (void)WriteControl(kClose, kTooBigClosePayload, kCloseWriteLimit);
      fragOpcode_ = 0;
      readBuffer_.clear();
      return base::fail(limitError(static_cast<int64_t>(collected), limit));
    }
    ZVN_TRY_VOID(readPayload(frame, readBuffer_));
    if (frame.fin) {
      MessageView message{fragOpcode_, readBuffer_.span()};
      fragOpcode_ = 0;
      return message;
    }
  }
}

base::Result<Message> Conn::ReadMessage() {
  ZVN_TRY(const MessageView view, ReadMessageInPlace());
  return Message{view.opcode, std::vector<uint8_t>(view.payload.begin(), view.payload.end())};
}

// [SECTION] Writing

base::Result<std::array<uint8_t, 4>> Conn::nextMaskKey() {
  if (maskKeysUsed_ + 4 > maskKeys_.size()) {
    ZVN_TRY(std::string drawn, random_(4 * kMaskKeysPerDraw));
    if (drawn.size() < 4) return base::fail(base::Error("ws: the random source gave a short masking key"));
    maskKeys_ = std::move(drawn);
    maskKeysUsed_ = 0;
  }
  std::array<uint8_t, 4> key;
  std::memcpy(key.data(), maskKeys_.data() + maskKeysUsed_, 4);
  // Each key is used once: its bytes are wiped from the pool as it is taken.
  std::memset(maskKeys_.data() + maskKeysUsed_, 0, 4);
  maskKeysUsed_ += 4;
  return key;
}

base::Status Conn::writeFrame(int opcode, std::span<const uint8_t> constant, std::span<uint8_t> scratch) {
  const std::span<const uint8_t> payload = scratch.empty() ? constant : std::span<const uint8_t>(scratch);
  uint8_t header[kMaxFrameHeader];
  if (role_ == Role::Server) {
    const size_t headerSize = encodeFrameHeader(opcode, payload.size(), nullptr, header);
    const base::net::ConstBytes pieces[2] = {{header, headerSize}, payload};
    return conn_->writeGathered(pieces);
  }

  ZVN_TRY(const auto key, nextMaskKey());
  const size_t headerSize = encodeFrameHeader(opcode, payload.size(), key.data(), header);
  if (!scratch.empty()) {
    maskBytes(scratch.data(), scratch.size(), key, 0);
    const base::net::ConstBytes pieces[2] = {{header, headerSize}, payload};
    return conn_->writeGathered(pieces);
  }
  // Header and masked copy in one buffer, one write.
  maskBuffer_.resize(headerSize + payload.size());
  std::memcpy(maskBuffer_.data(), header, headerSize);
  if (!payload.empty()) maskCopy(maskBuffer_.data() + headerSize, payload.data(), payload.size(), key, 0);
  auto written = conn_->writeAll(maskBuffer_.span());
  maskBuffer_.trim(kKeepBufferBytes);
  return written;
}

base::Status Conn::WriteMessage(int opcode, std::span<const uint8_t> payload) {
  wmu_.acquire();
  TurnHolder holder(wmu_);
  if (closeStarted()) return base::fail(kErrCloseSent);
  return writeFrame(opcode, payload);
}

base::Status Conn::WriteMessage(int opcode, std::string_view payload) {
  return WriteMessage(opcode, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
}

base::Status Conn::WriteMessageInPlace(int opcode, std::span<uint8_t> payload) {
  wmu_.acquire();
  TurnHolder holder(wmu_);
  if (closeStarted()) return base::fail(kErrCloseSent);
  return writeFrame(opcode, payload, payload);
}

base::Status Conn::WriteMessagesInPlace(int opcode, std::span<const std::span<uint8_t>> payloads) {
  wmu_.acquire();
  TurnHolder holder(wmu_);
  if (closeStarted()) return base::fail(kErrCloseSent);
  // One write's pieces: runs of maskBuffer_ (every header, and each small payload copied in
  // masked, which costs no more than masking it where it lies) and the large payloads, masked
  // where they lie. Runs are kept as offsets, as the buffer may move while it grows.
  struct Piece {
    const uint8_t* external = nullptr;  // a payload where it lies, or null for a run of maskBuffer_
    size_t offset = 0;
    size_t size = 0;
  };
  Piece pieces[base::net::IoSlices::kMaxPieces];
  size_t count = 0;
  size_t runStart = 0;
  maskBuffer_.clear();
  const auto closeRun = [&] {
    if (maskBuffer_.size() > runStart) pieces[count++] = Piece{nullptr, runStart, maskBuffer_.size() - runStart};
    runStart = maskBuffer_.size();
  };
  const auto writeOut = [&]() -> base::Status {
    closeRun();
    base::net::ConstBytes bytes[base::net::IoSlices::kMaxPieces];
    for (size_t i = 0; i < count; ++i)
      bytes[i] = pieces[i].external != nullptr ? base::net::ConstBytes(pieces[i].external, pieces[i].size)
                                               : base::net::ConstBytes(maskBuffer_.data() + pieces[i].offset, pieces[i].size);
    auto written = conn_->writeGathered(std::span<const base::net::ConstBytes>(bytes, count));
    count = 0;
    runStart = 0;
    maskBuffer_.clear();
    return written;
  };

  for (const std::span<uint8_t> payload : payloads) {
    const bool inPlace = payload.size() > kStagedPayloadBytes;
    // A payload where it lies takes two pieces (the run before it and itself), and the last run
    // needs one: write out first when they would not fit.
    if (count + (inPlace ? 3 : 1) > base::net::IoSlices::kMaxPieces || maskBuffer_.size() > kStagedBatchBytes)
      ZVN_TRY_VOID(writeOut());
    std::array<uint8_t, 4> key{};
    if (role_ == Role::Client) {
      ZVN_TRY(key, nextMaskKey());
    }
    const size_t at = maskBuffer_.size();
    maskBuffer_.resize(at + kMaxFrameHeader + (inPlace ? 0 : payload.size()));
    const size_t headerSize =
        encodeFrameHeader(opcode, payload.size(), role_ == Role::Client ? key.data() : nullptr, maskBuffer_.data() + at);
    if (inPlace) {
      maskBuffer_.resize(at + headerSize);
      if (role_ == Role::Client) maskBytes(payload.data(), payload.size(), key, 0);
      closeRun();
      pieces[count++] = Piece{payload.data(), 0, payload.size()};
      continue;
    }
    uint8_t* staged = maskBuffer_.data() + at + headerSize;
    if (role_ == Role::Client) {
      if (!payload.empty()) maskCopy(staged, payload.data(), payload.size(), key, 0);
    } else if (!payload.empty()) {
      std::memcpy(staged, payload.data(), payload.size());
    }
    maskBuffer_.resize(at + headerSize + payload.size());
  }
  auto written = count > 0 || !maskBuffer_.empty() ? writeOut() : base::ok();
  maskBuffer_.trim(kKeepBufferBytes);
  return written;
}

base::Status Conn::WriteControl(int opcode, std::span<const uint8_t> payload, base::Duration limit) {
  if (payload.size() > kMaxControlPayload) return base::fail(base::Error("ws: control frame over 125 bytes"));
  if (limit <= base::Duration::zero()) {
    wmu_.acquireAhead();
    TurnHolder holder(wmu_);
    return writeFrame(opcode, payload);
  }
  const auto deadline = base::net::deadlineAfter(limit, *clock_);
  if (!wmu_.acquireAheadUntil(deadline)) {
    return base::fail(base::errorf("ws: write control frame: %w", base::net::kErrTimeout));
  }
  TurnHolder holder(wmu_);
  {
    std::lock_guard lock(deadlineMutex_);
    conn_->setWriteDeadline(deadline);
  }
  auto written = writeFrame(opcode, payload);
  {
    // Back to the deadline the owner set (none unless SetWriteDeadline was called), so the
    // next data frame keeps its own limit.
    std::lock_guard lock(deadlineMutex_);
    conn_->setWriteDeadline(writeDeadline_);
  }
  return written;
}

void Conn::SetWriteDeadline(base::net::Deadline deadline) {
  std::lock_guard lock(deadlineMutex_);
  writeDeadline_ = deadline;
  conn_->setWriteDeadline(deadline);
}

base::Status Conn::Close() {
  bool sentBefore = false;
  {
    std::lock_guard lock(closeMu_);
    sentBefore = closeSent_;
    closeSent_ = true;
  }
  if (!sentBefore) (void)WriteControl(kClose, kNormalClosePayload, kCloseWriteLimit);
  return conn_->close();
}

bool Conn::closeStarted() {
  std::lock_guard lock(closeMu_);
  return closeSent_;
}

// [SECTION] Settings

void Conn::SetPingHandler(ControlHandler handler) {
  if (!handler) return;
  std::lock_guard lock(stateMutex_);
  pingHandler_ = std::move(handler);
}

void Conn::SetPongHandler(ControlHandler handler) {
  if (!handler) return;
  std::lock_guard lock(stateMutex_);
  pongHandler_ = std::move(handler);
}

std::optional<CloseError> Conn::PeerClose() const {
  std::lock_guard lock(stateMutex_);
  return peerClose_;
}

}  // namespace ws
