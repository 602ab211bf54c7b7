// client: one live session link between this viewer and one host. It multiplexes six channels
// over a message transport by a leading channel byte, seals every payload but the key
// exchange's (AES-256-GCM with the channel byte as additional data), runs the one read loop that
// opens and dispatches what arrives, and ends a session politely (kBye, flush, close).
//
//   byte 0: channel   0 key exchange (never sealed)   1 video   2 control JSON
//                     3 file: 'j' + JSON or 'b' + bytes   4 sound   5 tunnel
//   rest:   the sealed payload once keys exist, else the plain one
//
//   auto link = client::make(std::move(transport), {.pathKind = "LAN"});
//   ZVN_TRY_VOID(link->handshakeE2E(key));                  // link_handshake.cpp
//   link->setCallbacks({.onCtrl = ..., .onClose = ...});   // before run
//   base::go("link-read", [link] { link->run(); });
//   link->sendCtrl(wire::Msg{.Kind = wire::kind::kViewerInfo, ...});
//   link->farewell("the operator disconnected");
//
// Threads: run() and every callback run on the link's one read task; the opener is that task's
// alone. While run() reads, a keepalive task of its own (joined before onClose) probes a silent
// transport and closes one that stays silent; lastHeard_ and silent_ are atomics. Any task may
// send: the send queue (vtransport/send_queue.h) seals each message in the link's order, so the
// sealer's counter follows the order on the wire, and writes it in that order, on the sender's
// task when the link is idle or on the queue's writer task, so that the next message is sealed
// while the last one is written. sealerMu_ guards the sealer (taken inside the queue's ordered
// build and by installKeys). A control message's JSON text is written into a string each
// sending task keeps, and the read loop opens each message where the transport lent it. keysMu_
// guards the fingerprint and upgrade secret (never held across I/O). The handshake owns the
// transport until it returns; keys and callbacks are set before run starts. A closed link is
// never reused.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_buffer.h"
#include "base/clock.h"
#include "base/result.h"
#include "e2e/e2e.h"
#include "viewerapp/session/link_limits.h"
#include "vtransport/send_queue.h"
#include "vtransport/transport.h"
#include "wire/msg.h"

namespace viewerapp {

using ByteView = std::span<const uint8_t>;

// Channels of the session link.
inline constexpr uint8_t kChannelHandshake = 0;
inline constexpr uint8_t kChannelVideo = 1;
inline constexpr uint8_t kChannelControl = 2;
inline constexpr uint8_t kChannelFile = 3;
inline constexpr uint8_t kChannelAudio = 4;
inline constexpr uint8_t kChannelTunnel = 5;

// Tags of the file channel's payloads.
inline constexpr uint8_t kFileMetaTag = 'j';
inline constexpr uint8_t kFileBytesTag = 'b';

// The reason the session's own disconnect gives the host with kBye.
inline constexpr std::string_view kOperatorDisconnected = "the operator disconnected";

// How many leading bytes of a message that fails to open the decrypt error shows.
inline constexpr size_t kDecryptHeadBytes = 24;

// A sending task's kept JSON text gives its memory back past this size.
inline constexpr size_t kKeepJsonText = 1 << 20;
// Payloads up to this size go out promptly (written at once when the link is idle); larger ones
// are queued for the link's writer task, so the next is sealed while the last is written.
inline constexpr size_t kPromptPayloadBytes = 8 << 10;

// The receivers of a link. An unset callback drops what arrives on its channel. All run on the
// read task, one after another, in arrival order: a slow one delays every channel.
struct linkCallbacks {
  std::function<void(const wire::Msg&)> onCtrl;         // channel 2, a decoded message
  std::function<void(bool isMeta, ByteView)> onFile;    // channel 3, after its tag byte
  std::function<void(ByteView)> onFrame;                // channel 1
  std::function<void(ByteView)> onAudio;                // channel 4
  std::function<void(ByteView)> onTunnel;               // channel 5
  std::function<void(const base::Error&)> onClose;      // once, when the read loop ends
};

// When a silent link is probed and when it is given up (link_limits.h); a dropAfter of zero
// never gives up. Tests shorten both.
struct keepaliveTimes {
  base::Duration probeAfter = kProbeAfterSilence;
  base::Duration dropAfter = kDropAfterSilence;
};

// The end of a link that heard nothing for keepaliveTimes::dropAfter.
extern const base::Error kLinkSilent;  // "link: nothing heard from the host"
// The end of a link the viewer closed because the host said kBye.
extern const base::Error kHostSaidBye;  // "link: the host said goodbye"

struct clientOptions {
  base::Clock* clock = nullptr;  // handshake deadline, farewell and keepalive waits; systemClock() when null
  // The quiet diagnostic log; dbg::Quiet when empty. Lines never hold key material.
  std::function<void(std::string_view)> quiet{};
  bool reverse = false;   // the host dialled back (a reverse path)
  std::string pathKind{};  // how the link was reached ("LAN", "hole-punch", ...); "" for relay and address dials
  keepaliveTimes keepalive{};
};

// One handshake frame: its kind letter and payload.
struct hsFrame {
  uint8_t kind = 0;
  std::vector<uint8_t> payload;
};

class client : public std::enable_shared_from_this<client> {
  struct Private {};

 public:
  static std::shared_ptr<client> make(std::shared_ptr<vtransport::Transport> tr, clientOptions options = {});
  client(Private, std::shared_ptr<vtransport::Transport> tr, clientOptions options);
  client(const client&) = delete;
  client& operator=(const client&) = delete;

  // [SECTION] Receiving
  // Installs the receivers; call before run (on a hand-off, on the new link before its run).
  void setCallbacks(linkCallbacks callbacks);
  // The read loop: returns when the transport fails or is closed, a payload fails to open, or
  // the keepalive gave the silent link up (kLinkSilent); onClose then gets the ending error.
  // Over a transport that can probe, a keepalive task watches the silence while it runs.
  void run();

  // [SECTION] Sending (any task)
  // Seals (channel not 0 and keys exist) and writes one transport message; the transport's
  // write error is returned, the link stays open.
  base::Status send(uint8_t channel, ByteView payload);
  base::Status sendCtrl(const wire::Msg& msg);
  base::Status sendFileMeta(const wire::Msg& msg);
  base::Status sendFileChunk(ByteView bytes);
  base::Status sendTunnel(ByteView frame);
  // The same with the frame in two pieces (header, data), sealed without joining them first.
  base::Status sendTunnel(ByteView header, ByteView data);
  // Waits at most `limit` until every message sent so far has been written to the transport
  // (a send may return while its message is still queued); false when it has not.
  bool flush(base::Duration limit);

  // [SECTION] Ending
  // Closes the transport; the read loop then ends and calls onClose.
  void close();
  // The same, and onClose gets `why` instead of the transport's own closing error (the first
  // reason given stands).
  void closeWith(base::Error why);
  // The polite end (link_farewell.cpp): kBye with the reason, at most kByeSendLimit to hand it
  // over, a flush of at most kByeFlushLimit, then close in every case.
  void farewell(std::string_view reason);

  // [SECTION] Keys (link_handshake.cpp)
  // The first exchange of a session, keyed by the host's key text.
  base::Status handshakeE2E(std::string_view key);
  // The exchange on a link that replaces a live one, keyed by that link's upgrade secret.
  base::Status handshakeUpgrade(ByteView upgradeSecret, std::string_view fingerprint);
  // One handshake frame from the transport.
  base::Result<hsFrame> readHS();
  // Makes the link sealed: keys in the viewer's direction order (send: viewer to host).
  base::Status installKeys(const e2e::DirectionKeys& keys, std::string fingerprint, ByteView upgradeSecret);

  bool keyed() const;
  std::string e2eFingerprint() const;
  std::vector<uint8_t> upgradeSecret() const;

  // [SECTION] Facts
  uint64_t bytesIn() const { return bytesIn_.load(std::memory_order_relaxed); }
  uint64_t bytesOut() const { return bytesOut_.load(std::memory_order_relaxed); }
  bool reverse() const { return reverse_; }
  const std::string& pathKind() const { return pathKind_; }
  vtransport::Transport& transport() { return *tr_; }
  base::Clock& clock() const { return clock_; }

 private:
  // The ending error of the loop.
  base::Error readLoop(const linkCallbacks& callbacks);
  // readLoop with the keepalive watching, when the transport can probe.
  base::Error readWatched(const linkCallbacks& callbacks);
  // The keepalive: probes after probeAfter of silence, closes the link after dropAfter.
  void watchSilence(vtransport::Prober& prober, std::stop_token stop);
  void noteHeard();
  base::SteadyTime lastHeard() const;
  void dispatch(const linkCallbacks& callbacks, uint8_t channel, ByteView payload);
  // send() of the concatenation of the pieces, without joining them first, at that pace.
  base::Status sendPieces(uint8_t channel, std::span<const ByteView> pieces, vtransport::Pace pace);
  // sendCtrl at that pace.
  base::Status sendCtrlPaced(const wire::Msg& msg, vtransport::Pace pace);
  // Writes a channel-0 frame: the kind letter and the payload.
  base::Status sendHS(uint8_t kind, ByteView payload);
  // Steps of the exchange after the password is known.
  base::Status exchange(std::string_view password);
  void quiet(std::string_view line) const;

  const std::shared_ptr<vtransport::Transport> tr_;
  base::Clock& clock_;
  const std::function<void(std::string_view)> quiet_;
  const bool reverse_;
  const std::string pathKind_;
  const keepaliveTimes keepalive_;
  std::atomic<int64_t> lastHeard_{0};  // clock_ nanoseconds of the last frame heard
  std::atomic<bool> silent_{false};    // the keepalive closed the link
  std::mutex endMu_;
  std::optional<base::Error> endReason_;  // guarded by endMu_: closeWith's reason

  std::mutex sealerMu_;
  std::optional<e2e::Sealer> sealer_;      // guarded by sealerMu_
  std::atomic<bool> keyed_{false};
  // After tr_: its writer task writes into the transport, and it is stopped first.
  vtransport::SendQueue sendQueue_;

  std::optional<e2e::Opener> opener_;      // set before run; the read task's alone afterwards

  mutable std::mutex keysMu_;
  std::string e2eFingerprint_;             // guarded by keysMu_
  std::vector<uint8_t> upgradeSecret_;     // guarded by keysMu_

  std::mutex callbacksMu_;
  linkCallbacks callbacks_;                // guarded by callbacksMu_; copied once when run starts

  std::atomic<uint64_t> bytesIn_{0};
  std::atomic<uint64_t> bytesOut_{0};
};

}  // namespace viewerapp
