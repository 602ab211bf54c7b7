// The fake host's tunnel side: what a host program does with the viewer's port forwards. Each
// 'o' on the tunnel channel dials the target it names (from the host, so "127.0.0.1:7" is this
// machine's port 7), answers 'a' with 0 or 1, and then relays bytes both ways as 'd' messages
// until either side ends the stream with 'c':
//
//   viewer  [id]'o'"127.0.0.1:7000"  →  host dials            ←  [id]'a' 0
//   viewer  [id]'d' bytes            →  written to the target
//   target  bytes                    →  [id]'d' bytes (at most 32 KiB each) to the viewer
//   either  [id]'c'                  →  the other side closes
//
// TunnelAnswer scripts a host that refuses, answers without a status byte, never answers, or
// claims every stream without dialling anything (the data that comes for a claimed stream is
// counted, not relayed; a 'c' either way ends it).
//
// Threads: onTunnel runs on the session's serving task and writes towards targets there (a target
// that stops reading holds that task, as it would a host program's). Each open dials and then
// reads its target on a task of its own. mu_ guards the stream table, held only to change it.
// Every message towards the viewer goes through one queue, sent in order by the sending task:
// each stream has at most one data message queued or being sent (its reader reads the next chunk
// meanwhile), so busy streams take turns on the link instead of racing for it. The only stream
// reading its target sends its data itself when nothing is queued or being sent. outMu_ guards the
// queue and each message's outcome.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/net/tcp.h"
#include "base/result.h"
#include "base/task.h"

namespace fakehost {

inline constexpr uint8_t kTunnelChannel = 5;

enum class TunnelAnswer {
  Connect,   // dial the target, answer 0 (or 1 when the dial fails), relay
  Refuse,    // answer 1 without dialling
  NoStatus,  // answer 'a' without its status byte
  Silent,    // never answer
  Claim,     // answer 0 without dialling: a host that opens every stream it is asked for
};

struct TunnelOptions {
  bool relay = false;  // false: tunnel messages are logged and otherwise ignored
  TunnelAnswer answer = TunnelAnswer::Connect;
  base::Duration dialTimeout = std::chrono::seconds(5);
  // A target that takes no bytes for this long loses its stream (the serving task waits meanwhile).
  base::Duration writeLimit = std::chrono::seconds(30);
};

// A tunnel message: id, letter, payload.
std::vector<uint8_t> tunnelMessage(uint32_t id, uint8_t letter, std::span<const uint8_t> payload = {});

class TunnelRelay {
 public:
  // One tunnel message: its header (id and letter), then its payload, sealed as they lie.
  using Send = std::function<base::Status(std::span<const uint8_t> header, std::span<const uint8_t> payload)>;
  using Log = std::function<void(std::string event, std::string detail)>;

  TunnelRelay(TunnelOptions options, Send send, Log log);
  ~TunnelRelay();
  TunnelRelay(const TunnelRelay&) = delete;
  TunnelRelay& operator=(const TunnelRelay&) = delete;

  void onTunnel(std::span<const uint8_t> message);
  // Closes every target connection and waits for the stream tasks.
  void stop();
  // Streams whose target connection is open.
  size_t openStreams() const;
  // Messages towards the viewer waiting for their turn (not counting the one being sent).
  size_t queuedMessages() const;
  // Streams claimed (TunnelAnswer::Claim) and not yet ended, and the data bytes they received.
  size_t claimedStreams() const;
  uint64_t claimedBytes() const;

 private:
  // A data message's outcome, for the stream reader that queued it (on that reader's stack).
  struct Outcome {
    bool done = true;                    // (outMu_) sent, failed or dropped
    base::Status result = base::ok();    // (outMu_)
    std::vector<uint8_t> buffer;         // (outMu_) the message's buffer, back for the next read
    std::condition_variable change;
  };
  struct Outgoing {
    uint32_t id = 0;
    uint8_t letter = 0;
    std::vector<uint8_t> payload;
    size_t length = 0;          // of payload, in use
    Outcome* outcome = nullptr;  // none: nobody waits for this one
  };

  void open(uint32_t id, std::string target, std::stop_token stop);
  void relayBack(uint32_t id, const std::shared_ptr<base::net::TcpConn>& conn);
  std::shared_ptr<base::net::TcpConn> take(uint32_t id);
  // Queues a message behind every message queued before it.
  void queue(uint32_t id, uint8_t letter, std::vector<uint8_t> payload = {}, size_t length = 0,
             Outcome* outcome = nullptr);
  // Waits until the outcome's message has been sent (or dropped); its result.
  base::Status waitSent(Outcome& outcome);
  void sendLoop(std::stop_token stop);
  // Sends the message with outMu_ (held in `lock`) let go meanwhile, then finishes it.
  void sendOne(std::unique_lock<std::mutex>& lock, Outgoing& message);
  void finish(Outgoing& message, base::Status result);  // (outMu_ held)
  base::Status sendMessage(uint32_t id, uint8_t letter, std::span<const uint8_t> payload = {});

  const TunnelOptions options_;
  const Send send_;
  const Log log_;
  mutable std::mutex mu_;
  std::map<uint32_t, std::shared_ptr<base::net::TcpConn>> streams_;  // (mu_)
  std::set<uint32_t> claimed_;                                       // (mu_)
  uint64_t claimedBytes_ = 0;                                        // (mu_)
  mutable std::mutex outMu_;
  std::condition_variable_any outReady_;  // the sending task's: a message is queued
  std::deque<Outgoing> outgoing_;         // (outMu_) oldest first
  bool stopping_ = false;                 // (outMu_) queued messages are dropped from now on
  bool senderRunning_ = false;            // (outMu_) without it each message is sent where it is queued
  bool sending_ = false;                  // (outMu_) a message is being sent, by whichever task
  int readers_ = 0;                       // (outMu_) streams reading their target
  base::TaskGroup tasks_;  // last: its tasks use the rest
};

}  // namespace fakehost
