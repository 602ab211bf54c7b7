// One viewer connected to the fake host (over "/stream", through the relay, or over a punched UDP
// path: host_link.h): the host's side of the key exchange
// (party B, its own code), the demultiplexing of the sealed channels, the scripted consent and
// the scripted ends. Every message each way is written to the host's log, decrypted.
//
// Threads: serve() runs on the connection's task; the delayed consent runs on a helper thread of
// the session, joined before serve returns. Tests and hooks may send from any task. sendMu_
// guards the sealer, the send buffer and the ended flag and is held across the one write it
// orders; stalled_ is atomic (the ping handler reads it on the serving task), and so is accepted_
// (the file side reads it from its own threads). endMu_ guards nothing but the wake-up of a
// stalled session. A video stream and a flood send from threads of their own; videoMu_ guards
// both and is held while a replaced one is joined (those threads never take it). The file side
// (file_side.h) is made with the session and stopped on the serving task before serve returns,
// and so is the tunnel side (tunnel_relay.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/byte_buffer.h"
#include "base/result.h"
#include "e2e/e2e.h"
#include "fakehost/file_side.h"
#include "fakehost/flood.h"
#include "fakehost/host_core.h"
#include "fakehost/host_link.h"
#include "fakehost/tunnel_relay.h"
#include "fakehost/video_stream.h"
#include "ws/conn.h"

namespace fakehost {

using Query = std::vector<std::pair<std::string, std::string>>;

class HostSession : public std::enable_shared_from_this<HostSession> {
 public:
  HostSession(uint64_t id, std::shared_ptr<HostLink> link, Query query, std::shared_ptr<HostCore> core, Script script);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // The whole life of the connection: exchange, then messages until it ends.
  void serve(std::stop_token stop);

  uint64_t id() const { return id_; }
  const Query& query() const { return query_; }
  // The first value of a query key, or "".
  std::string queryValue(std::string_view key) const;
  // The fingerprint of this session's exchange ("" before it completed).
  std::string fingerprint() const;
  // The fingerprint of the live session this one replaces ('U'), or "".
  std::string upgradedFrom() const;

  // Sealed once the exchange is done; refused while stalled or after the end.
  base::Status send(uint8_t channel, std::span<const uint8_t> payload);
  base::Status sendCtrl(const wire::Msg& msg);
  // A video channel payload; the log gets the stream's events rather than every payload.
  base::Status sendVideo(std::span<const uint8_t> payload);
  // A control message given as its JSON text (for texts the codec would never write).
  base::Status sendCtrlText(std::string_view json);
  // The file channel: metadata ('j' and the JSON, logged) and data ('b' and the bytes, which the
  // log leaves out: the file side logs a summary of each download).
  base::Status sendFileMeta(const wire::Msg& msg);
  base::Status sendFileBytes(std::span<const uint8_t> bytes);
  base::Clock& clock() const { return core_->clock; }
  // Whether this viewer has been told "accepted".
  bool accepted() const { return accepted_.load(); }
  // An event in the host's log, for this session.
  void logEvent(std::string event, std::string detail = {});
  // Streams the plan's pictures in place of any running stream; a plan without a codec only
  // stops the running one. Any task; waits for the stream it replaces to end.
  void startVideo(const VideoPlan& plan);
  void stopVideo() { startVideo(VideoPlan{}); }
  // Sends one kind of message as fast as the link takes them (flood.h), in place of any running
  // flood; FloodKind::None only stops it. Any task.
  void startFlood(FloodKind kind);
  // The hang of a host: from now on the session sends nothing and answers nothing, pings
  // included, and reads no more messages, while its connection stays open.
  void stall();
  // The silent close: the connection is cut without "bye" and without a close frame.
  void cut();
  // A clean WebSocket close.
  void closeClean();
  // The session's tunnel side (null unless Options::tunnels.relay).
  TunnelRelay* tunnels() { return tunnels_.get(); }
  // "bye" with the reason, then a clean close: the host ends the session politely.
  void sayBye(const std::string& text);

 private:
  struct Frame {
    uint8_t channel = 0;
    uint8_t kind = 0;
    std::vector<uint8_t> payload;
  };
  base::Result<Frame> readFrame();
  base::Status writeRaw(std::span<const uint8_t> message);
  base::Status sendSealed(uint8_t channel, std::span<const uint8_t> payload, bool logPayload);
  // The same with the payload in pieces, sealed without joining them first.
  base::Status sendSealedPieces(uint8_t channel, std::span<const e2e::ByteView> pieces, bool logPayload);
  base::Status handshake(std::stop_token stop);
  void misbehave(HandshakeFault fault, const e2e::PublicMessage& point, std::stop_token stop);
  void readLoop(std::stop_token stop);
  // True when the script ended or stalled the session at this message.
  bool applyDrops(int count, std::stop_token stop);
  void handleControl(const wire::Msg& msg);
  void sendConsent(const std::string& state);
  void sendAnswer();
  void waitForEnd(std::stop_token stop);
  void logTraffic(Direction direction, uint8_t channel, std::span<const uint8_t> payload);

  const uint64_t id_;
  const std::shared_ptr<HostLink> conn_;
  const Query query_;
  const std::shared_ptr<HostCore> core_;
  const Script script_;

  mutable std::mutex sendMu_;
  std::optional<e2e::Sealer> sealer_;  // guarded by sendMu_
  base::ByteBuffer sendBuffer_;        // guarded by sendMu_: the message being sealed and written
  std::atomic<bool> stalled_{false};
  std::atomic<bool> accepted_{false};
  bool ended_ = false;                 // guarded by sendMu_
  std::string fingerprint_;            // guarded by sendMu_
  std::string upgradedFrom_;           // guarded by sendMu_

  std::optional<e2e::Opener> opener_;  // the serving task's alone
  bool awaitingPin_ = false;           // the serving task's alone
  std::string viewerName_;             // from "viewerinfo"; written before the answer is sent
  std::jthread delayed_;               // the delayed consent answer

  std::mutex endMu_;
  std::condition_variable_any endCv_;
  bool cut_ = false;  // guarded by endMu_

  // Last, so that a stream still running stops before the rest of the session goes.
  std::mutex videoMu_;
  std::unique_ptr<VideoStream> video_;  // guarded by videoMu_
  std::unique_ptr<Flood> flood_;        // guarded by videoMu_

  // The file side's part of this session, when the host shares a folder; the serving task's.
  std::unique_ptr<FileSession> files_;
  // The tunnel side, when the host relays port forwards; stopped before serve returns.
  std::unique_ptr<TunnelRelay> tunnels_;
};

}  // namespace fakehost
