// Tunnels: a session's port forwards. Each tunnel listens on 127.0.0.1:<local port>; every
// connection accepted there becomes a stream over the tunnel channel (tunnel_frames.h): 'o' with
// the target, the host's 'a', then 'd' both ways until a 'c' either way.
//
//   Tunnels tunnels({.send = [app](auto header, auto payload) { ... }, .redraw = [app] { app->invalidate(); }});
//   ZVN_TRY_VOID(tunnels.addTunnel(8080, "10.0.0.7:80"));   // accept task starts
//   link callback: tunnels.onTunnel(payload);                // read task
//   tunnels.removeTunnel(8080);                              // listener closed, its streams end
//
// A stream records its tunnel's local port, so removing one tunnel ends only that tunnel's
// streams and its opens still waiting for an answer; closeTunnelStreams (a link ended) ends every
// stream and leaves the tunnels listening; removeAll (another host, a closed tab) does both.
// The host's close ends a stream only after the bytes it sent before are written to the local
// connection; every other end is at once.
// Stream ids rise for the life of the object, across links.
//
// Threads: one accept task per tunnel, per accepted connection a forwarding task (it opens the
// stream, then reads the local side) and per live stream a writer task, all in tasks_. At most
// kTunnelStreamsPerRoute connections per tunnel and kTunnelStreamsInAll in all hold tasks; the
// accept task closes the rest at once. An accept task ends only with its tunnel's removal: an
// accept that fails for a while only (out of descriptors, buffers or memory, a connection gone
// from the queue) is tried again after a growing wait, with one line in the session log for each
// run of failures, and a removal ends that wait at once. onTunnel runs on the link's read task,
// the rest on any task. The read task writes a stream's bytes to its connection itself (never
// waiting for room) while the stream's writer task has nothing left to write; whatever the socket
// does not take goes to the writer task, and the read task leaves the connection to it until it
// has written everything. mu_ guards the tables below and is held only for table changes and to
// read a tunnel's removal (an accept task's wait releases it): never while sending, reading,
// writing or closing a connection, nor while logging. No other lock of this object exists; the
// session's `mu` is never held when one of these is called.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/net/tcp.h"
#include "base/queue.h"
#include "base/result.h"
#include "base/task.h"
#include "viewerapp/session/side_services.h"

namespace viewerapp {

// An open waits this long for the host's answer; without one the local connection is closed.
inline constexpr auto kTunnelAnswerWait = std::chrono::seconds(12);
// One chunk towards a local application must be written within this; an application that stops
// reading loses its stream when it passes.
inline constexpr auto kTunnelWriteDeadline = std::chrono::seconds(30);
// Chunks waiting for one local connection; the next one waits (and holds the link's read task).
inline constexpr size_t kTunnelQueueChunks = 256;
// Local connections one tunnel serves at once (waiting for the host's answer or live). Each
// holds a descriptor and two tasks; a browser opens a handful per server, so a well-behaved
// application never comes near it, while a runaway or hostile local client cannot exhaust the
// process's threads and descriptors. Connections over it are closed as they are accepted.
inline constexpr size_t kTunnelStreamsPerRoute = 128;
// The same over all tunnels of the session, so that many tunnels cannot multiply the above: it
// keeps the tunnels' descriptors well below a desktop's usual soft limit of 1,024.
inline constexpr size_t kTunnelStreamsInAll = 256;
// A tunnel that keeps refusing connections, or whose accepts keep failing, writes its line to the
// session log at most this often.
inline constexpr auto kTunnelRefusalLogGap = std::chrono::seconds(10);
// An accept that fails for a while only (the process is out of descriptors, say) is tried again
// after a wait that starts here and doubles with each failure in a row, up to the longest: soon
// enough that the route serves again within a second of the descriptors coming back, seldom
// enough that a listener with connections waiting does not spin.
inline constexpr auto kTunnelAcceptRetryFirst = std::chrono::milliseconds(10);
inline constexpr auto kTunnelAcceptRetryLongest = std::chrono::seconds(1);

struct tunnelTimes {
  base::Duration answerWait = kTunnelAnswerWait;
  base::Duration writeDeadline = kTunnelWriteDeadline;
};

enum class TellHost { No, Yes };

class Tunnels {
 public:
  struct Env {
    // Sends one tunnel-channel message, its header (id and letter) followed by its payload, on
    // the session's current link; without one the message is dropped (nothing reports it). The
    // two go to the link as they lie: a stream's bytes are sealed straight from its read buffer.
    std::function<void(std::span<const uint8_t> header, std::span<const uint8_t> payload)> send;
    // Asks the session's window for a redraw.
    std::function<void()> redraw;
    // Adds one line to the session log (a tunnel that starts refusing connections, or whose
    // accepts start failing); any task.
    std::function<void(const std::string& line)> log;
    // The answer wait, the write deadline and the waits between accepts; systemClock() when null.
    base::Clock* clock = nullptr;
    tunnelTimes times{};
  };

  explicit Tunnels(Env env);
  // Closes every listener and connection and waits for every task.
  ~Tunnels();
  Tunnels(const Tunnels&) = delete;
  Tunnels& operator=(const Tunnels&) = delete;

  base::Status addTunnel(int localPort, const std::string& target);
  // Closes the tunnel's listener, ends its streams and its waiting opens. No tunnel on that port:
  // nothing happens.
  void removeTunnel(int localPort);
  void removeAll();
  std::vector<tunnelInfo> tunnelSnapshot() const;

  // One received tunnel-channel message (the link's read task).
  void onTunnel(std::span<const uint8_t> payload);
  // Ends every stream; nothing is sent here (each stream's reader then sends its 'c' on whatever
  // link is current). The tunnels keep listening.
  void closeTunnelStreams();

  void tunnelSend(uint32_t id, uint8_t letter, std::span<const uint8_t> payload = {});
  void closeStream(uint32_t id, TellHost tell);

 private:
  struct tunnelDef {
    int localPort = 0;
    std::string target;
    std::shared_ptr<base::net::TcpListener> ln;
    std::string status = "listening";
    bool removed = false;  // (mu_)
    size_t streams = 0;    // (mu_) accepted connections whose forwarding task has not ended
    bool refusing = false; // (mu_) since the last connection served; the burst's line was considered
    std::optional<base::SteadyTime> lastRefusalLine;  // (mu_)
  };
  struct vStream {
    vStream(std::shared_ptr<base::net::TcpConn> c, int port) : conn(std::move(c)), localPort(port) {}
    const std::shared_ptr<base::net::TcpConn> conn;
    const int localPort;
    base::BoundedQueue<std::vector<uint8_t>> out{kTunnelQueueChunks};
    // Chunks handed to the writer task and not yet written: while there are none, the read task
    // writes the host's bytes to the connection itself, as far as the socket takes them.
    std::atomic<size_t> unwritten{0};
    std::atomic<bool> done{false};
    std::once_flag once;
  };
  struct pendingOpen {
    std::shared_ptr<base::BoundedQueue<uint8_t>> answer;  // room for one status byte
    int localPort = 0;
    std::shared_ptr<vStream> stream;  // made live by an answer of 0
  };

  void acceptTunnel(const std::shared_ptr<tunnelDef>& def, std::stop_token stop);
  // Waits `wait` before the next accept of a tunnel whose accept failed; false when the tunnel
  // was removed (or everything is closing) meanwhile, which ends the wait at once.
  bool waitToAcceptAgain(const tunnelDef& def, base::Duration wait, std::stop_token stop);
  // Under mu_: takes a place for one more connection on the tunnel, or refuses it (the first
  // refusal of a burst fills `line` for the session log).
  bool admitLocked(tunnelDef& def, std::string& line);
  void releasePlace(tunnelDef& def);
  void forwardConn(const std::shared_ptr<tunnelDef>& def, std::shared_ptr<base::net::TcpConn> conn,
                   std::stop_token stop);
  void streamWriter(uint32_t id, const std::shared_ptr<vStream>& stream, std::stop_token stop);
  void deliver(const std::shared_ptr<vStream>& stream, std::span<const uint8_t> bytes);
  // The host's 'c': the stream ends once its queued bytes are written.
  void finishStream(uint32_t id);
  static void closeVStream(vStream& stream);
  // Takes the tunnel (every tunnel when localPort is 0), its streams and its waiting opens out of
  // the tables, then ends them outside the lock.
  void removeMatching(int localPort);

  const Env env_;
  base::Clock& clock_;

  mutable std::mutex mu_;
  std::vector<std::shared_ptr<tunnelDef>> tunnels_;            // (mu_) in order of creation
  std::map<uint32_t, std::shared_ptr<vStream>> tunStreams_;    // (mu_)
  std::map<uint32_t, pendingOpen> tunAcks_;                    // (mu_)
  uint32_t tunSeq_ = 0;                                        // (mu_) the last id handed out
  size_t allStreams_ = 0;                                      // (mu_) the tunnels' streams summed
  bool closing_ = false;                                       // (mu_) the destructor runs
  std::condition_variable_any acceptWake_;                     // (with mu_) a removal ends the accept tasks' waits

  // Last: its tasks use everything above, and the destructor joins them first.
  base::TaskGroup tasks_;
};

}  // namespace viewerapp
