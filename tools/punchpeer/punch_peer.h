// PunchPeer: the far end of a single-socket punch, driven by a test (or by zvn-punchpeer). It
// answers every SYN with one ACK (or stays silent), sends SYNs first as a host does after
// "rdial", moves to a new source port, and sends what a test asks for (a 13-byte SYN look-alike,
// a lone ACK). Everything it receives is recorded.
//
// Its spray ends the way a host's punch does: once an ACK and a SYN have come from a target's IP,
// it sends 4 more ACKs to the source of the completing packet and no SYN after that. (A peer that
// sprayed on for ever hid a viewer that waited for one more SYN.)
//
//   auto peer = PunchPeer::start({});                       // 127.0.0.3, answers SYNs
//   peer->sprayFirst({mySocket->localAddress()});           // SYNs every 100 ms
//   punch::Punch(*mySocket, peer->address(), 8s);
//
// Threads: one reader per socket, one sprayer. mutex_ guards the sockets list, the record and
// the spray targets; no lock is held while a socket waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/net/udp.h"
#include "base/result.h"
#include "base/task.h"
#include "fakereflector/send_guard.h"
#include "punch/packets.h"

namespace punchpeer {

// "QVRPUNCH SYN" and one byte more: counts as nothing on the wire.
inline constexpr std::string_view kSynLookalike = "QVRPUNCH SYN!";

struct PeerOptions {
  base::net::Address bind = base::net::Address::parseIp("127.0.0.3").value();
  bool answerSyns = true;
  std::vector<base::net::Address> alsoAllowed;  // targets beyond loopback (namespace ends)
};

struct Seen {
  punch::Packet kind = punch::Packet::Other;
  std::string bytes;
  base::net::Address from;
  size_t socket = 0;  // which of the peer's sockets (0, then one per hop)
};

class PunchPeer {
  struct Private {};

 public:
  static base::Result<std::unique_ptr<PunchPeer>> start(PeerOptions options);
  PunchPeer(Private, PeerOptions options);
  ~PunchPeer();

  // The address of the socket the peer sends from now (the newest after a hop), or of one.
  base::net::Address address() const;
  base::net::Address address(size_t socket) const;

  base::Status send(std::string_view bytes, const base::net::Address& to);
  base::Status sendFrom(size_t socket, std::string_view bytes, const base::net::Address& to);
  // SYNs from the current socket to every target, at once and then every `interval`, until the
  // punch completes or stopSpraying() (a hop moves the spray to the new socket).
  void sprayFirst(std::vector<base::net::Address> targets,
                  base::Duration interval = std::chrono::milliseconds(100));
  void stopSpraying();
  // Whether a spray completed its punch (an ACK and a SYN from a target's IP).
  bool punchCompleted() const;
  // Opens a new socket on the same IP; SYNs, answers and sends go from it from now on.
  base::Result<size_t> hop();
  void setAnswerSyns(bool on) { answerSyns_.store(on); }

  std::vector<Seen> seen() const;
  size_t count(punch::Packet kind) const;
  // Waits at most `limit` for the first datagram that is no punch packet (the far end's first
  // message once its punch completed); its source.
  std::optional<base::net::Address> awaitOther(base::Duration limit);
  // Hands the newest socket over (to a punched session): spraying and reading stop, the other
  // sockets close, and the peer has no socket afterwards. Null after stop() or a release.
  std::shared_ptr<base::net::UdpSocket> release();
  void stop();

 private:
  base::Status addSocket();
  void read(size_t index);
  void spray();

  const PeerOptions options_;
  const fakereflector::SendGuard guard_;
  std::atomic<bool> answerSyns_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<std::shared_ptr<base::net::UdpSocket>> sockets_;  // guarded by mutex_
  std::vector<Seen> seen_;                                      // guarded by mutex_
  std::vector<base::net::Address> sprayTargets_;                // guarded by mutex_
  base::Duration sprayInterval_{};                              // guarded by mutex_
  bool spraying_ = false;                                       // guarded by mutex_
  bool sprayGotAck_ = false, sprayGotSyn_ = false;              // guarded by mutex_
  bool punchCompleted_ = false;                                 // guarded by mutex_
  bool stopping_ = false;                                       // guarded by mutex_
  std::atomic<bool> released_{false};
  base::TaskGroup tasks_;
};

}  // namespace punchpeer
