#include "viewerapp/side/tunnels.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/format.h"
#include "base/net/address.h"
#include "base/net/deadline.h"
#include "base/net/tcp_write_some.h"
#include "base/syserror.h"
#include "viewerapp/side/tunnel_frames.h"

namespace viewerapp {

Tunnels::Tunnels(Env env) : env_(std::move(env)), clock_(env_.clock != nullptr ? *env_.clock : base::systemClock()) {}

Tunnels::~Tunnels() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  removeMatching(0);
  closeTunnelStreams();
  tasks_.requestStop();
  tasks_.join();
}

// [SECTION] Tunnels

base::Status Tunnels::addTunnel(int localPort, const std::string& target) {
  if (localPort < 1 || localPort > 65535) return base::fail(std::string(kTunnelPortRange));
  ZVN_TRY(std::string normal, checkTunnelTarget(target));
  {
    std::lock_guard lock(mu_);
    for (const auto& def : tunnels_)
      if (def->localPort == localPort) return base::fail(base::format("local port %d is already used by a tunnel", localPort));
  }
  auto address = base::net::Address::parseIp("127.0.0.1", uint16_t(localPort));
  if (!address) return base::fail(base::errorf("cannot open local port %d: %w", localPort, address.error()));
  auto ln = base::net::TcpListener::listen(*address);
  if (!ln) return base::fail(base::errorf("cannot open local port %d: %w", localPort, ln.error()));

  auto def = std::make_shared<tunnelDef>();
  def->localPort = localPort;
  def->target = std::move(normal);
  def->ln = std::move(*ln);
  {
    std::lock_guard lock(mu_);
    // Two adds of one port may both have passed the check above; the listener of the second
    // could not have opened, but a tunnel on a port freed meanwhile could: the first one wins.
    for (const auto& other : tunnels_) {
      if (other->localPort != localPort) continue;
      (void)def->ln->close();
      return base::fail(base::format("local port %d is already used by a tunnel", localPort));
    }
    if (closing_) {
      (void)def->ln->close();
      return base::fail("tunnels: the session is closing");
    }
    tunnels_.push_back(def);
  }
  auto started = tasks_.spawn("tunnel-accept", [this, def](std::stop_token stop) { acceptTunnel(def, stop); });
  if (!started) {
    removeTunnel(localPort);
    return base::fail(base::errorf("cannot open local port %d: %w", localPort, started.error()));
  }
  if (env_.redraw) env_.redraw();
  return base::ok();
}

void Tunnels::removeTunnel(int localPort) {
  if (localPort < 1) return;
  removeMatching(localPort);
}

void Tunnels::removeAll() { removeMatching(0); }

void Tunnels::removeMatching(int localPort) {
  std::vector<std::shared_ptr<tunnelDef>> removed;
  std::vector<std::shared_ptr<vStream>> streams;
  std::vector<pendingOpen> opens;
  {
    std::lock_guard lock(mu_);
    for (auto it = tunnels_.begin(); it != tunnels_.end();) {
      if (localPort != 0 && (*it)->localPort != localPort) {
        ++it;
        continue;
      }
      (*it)->removed = true;
      removed.push_back(std::move(*it));
      it = tunnels_.erase(it);
    }
    if (removed.empty()) return;
    for (auto it = tunStreams_.begin(); it != tunStreams_.end();) {
      if (localPort != 0 && it->second->localPort != localPort) {
        ++it;
        continue;
      }
      streams.push_back(std::move(it->second));
      it = tunStreams_.erase(it);
    }
    for (auto it = tunAcks_.begin(); it != tunAcks_.end();) {
      if (localPort != 0 && it->second.localPort != localPort) {
        ++it;
        continue;
      }
      opens.push_back(std::move(it->second));
      it = tunAcks_.erase(it);
    }
  }
  // The accept task ends with its listener (or, waiting to accept again, at once); each stream's
  // reader then sends its 'c'; an open still waiting takes the closed answer queue as a failure
  // and closes its connection.
  acceptWake_.notify_all();
  for (auto& def : removed) (void)def->ln->close();
  for (auto& stream : streams) closeVStream(*stream);
  for (auto& open : opens) open.answer->close();
  if (env_.redraw) env_.redraw();
}

std::vector<tunnelInfo> Tunnels::tunnelSnapshot() const {
  std::lock_guard lock(mu_);
  std::vector<tunnelInfo> out;
  out.reserve(tunnels_.size());
  for (const auto& def : tunnels_) out.push_back({def->localPort, def->target, def->status});
  return out;
}

// [SECTION] Streams

namespace {

// Accept failures that pass with time: the process or the system is out of descriptors, buffers
// or memory (a connection that ends frees some), a connection ended while it waited in the
// queue, or a signal broke the call off. A connection still queued is taken by a later try; one
// the failure met after it was taken (its wake descriptors could not be made) is closed.
bool passesWithTime(const base::Error& error) {
  for (const base::Error* sentinel : {&base::kTooManyOpenFiles, &base::kFileTableFull, &base::kNoBufferSpace,
                                      &base::kOutOfMemory, &base::kConnectionAborted, &base::kInterrupted}) {
    if (error.is(*sentinel)) return true;
  }
  return false;
}

}  // namespace

void Tunnels::acceptTunnel(const std::shared_ptr<tunnelDef>& def, std::stop_token stop) {
  base::Duration retryWait = kTunnelAcceptRetryFirst;
  bool failing = false;  // every accept since the last connection failed; the run's line was considered
  std::optional<base::SteadyTime> lastFailureLine;
  for (;;) {
    auto accepted = def->ln->accept();
    if (stop.stop_requested()) return;
    if (!accepted) {
      // The listener closed (the tunnel was removed), or a failure that does not pass.
      if (!passesWithTime(accepted.error())) return;
      // At the limit, every connection that ends lets one more in before the next failure: the
      // runs of failures then follow each other, and only one line per gap is written.
      const base::SteadyTime now = clock_.now();
      if (!std::exchange(failing, true) && (!lastFailureLine || now - *lastFailureLine >= kTunnelRefusalLogGap)) {
        lastFailureLine = now;
        if (env_.log) {
          env_.log(base::format("tunnel on local port %d: cannot accept new connections for now, trying again: %v",
                                def->localPort, accepted.error()));
        }
      }
      if (!waitToAcceptAgain(*def, retryWait, stop)) return;
      retryWait = std::min<base::Duration>(retryWait * 2, kTunnelAcceptRetryLongest);
      continue;
    }
    failing = false;
    retryWait = kTunnelAcceptRetryFirst;
    std::shared_ptr<base::net::TcpConn> conn = std::move(*accepted);
    std::string line;
    bool admitted = false;
    {
      std::lock_guard lock(mu_);
      admitted = admitLocked(*def, line);
    }
    if (!admitted) {
      (void)conn->close();
      if (!line.empty() && env_.log) env_.log(line);
      continue;
    }
    auto started = tasks_.spawn("tunnel-stream",
                                [this, def, conn](std::stop_token streamStop) { forwardConn(def, conn, streamStop); });
    if (started) continue;
    (void)conn->close();
    releasePlace(*def);
  }
}

bool Tunnels::waitToAcceptAgain(const tunnelDef& def, base::Duration wait, std::stop_token stop) {
  std::unique_lock lock(mu_);
  const auto ended = [&] { return def.removed || closing_; };
  clock_.waitFor(lock, acceptWake_, wait, std::move(stop), ended);
  return !ended();
}

bool Tunnels::admitLocked(tunnelDef& def, std::string& line) {
  const bool routeFull = def.streams >= kTunnelStreamsPerRoute;
  if (!routeFull && allStreams_ < kTunnelStreamsInAll) {
    ++def.streams;
    ++allStreams_;
    def.refusing = false;
    return true;
  }
  if (def.refusing) return false;  // the burst has had its line
  def.refusing = true;
  const base::SteadyTime now = clock_.now();
  if (def.lastRefusalLine && now - *def.lastRefusalLine < kTunnelRefusalLogGap) return false;
  def.lastRefusalLine = now;
  line = routeFull ? base::format("tunnel on local port %d: refusing new connections, %d are open on it (the most one tunnel serves)",
                                  def.localPort, int(kTunnelStreamsPerRoute))
                   : base::format("tunnel on local port %d: refusing new connections, %d are open over all tunnels (the most a session serves)",
                                  def.localPort, int(kTunnelStreamsInAll));
  return false;
}

void Tunnels::releasePlace(tunnelDef& def) {
  std::lock_guard lock(mu_);
  --def.streams;
  --allStreams_;
}

void Tunnels::forwardConn(const std::shared_ptr<tunnelDef>& def, std::shared_ptr<base::net::TcpConn> conn,
                          std::stop_token stop) {
  // The place acceptTunnel took for this connection, given back once the connection is closed.
  struct heldPlace {
    Tunnels& tunnels;
    tunnelDef& def;
    bool held = true;
    void release() {
      if (std::exchange(held, false)) tunnels.releasePlace(def);
    }
    ~heldPlace() { release(); }
  } place{*this, *def};
  auto answer = std::make_shared<base::BoundedQueue<uint8_t>>(1, clock_);
  auto stream = std::make_shared<vStream>(conn, def->localPort);
  uint32_t id = 0;
  {
    std::lock_guard lock(mu_);
    if (closing_ || def->removed) {
      (void)conn->close();
      return;
    }
    id = ++tunSeq_;
    tunAcks_[id] = pendingOpen{answer, def->localPort, stream};
  }
  tunnelSend(id, kTunnelOpen, std::span(reinterpret_cast<const uint8_t*>(def->target.data()), def->target.size()));
  // No answer in time, a closed queue (the tunnel was removed) and a stop all count as failed.
  const uint8_t status = answer->popFor(env_.times.answerWait, stop).value_or(1);

  // An answer of 0 made the stream live on the read task already (data right behind the answer
  // must find it); since then a removal or the end of the link may have ended it.
  bool live = false;
  bool hostOpened = status == 0;
  {
    std::lock_guard lock(mu_);
    if (auto it = tunAcks_.find(id); it != tunAcks_.end() && it->second.answer == answer) tunAcks_.erase(it);
    if (auto it = tunStreams_.find(id); it != tunStreams_.end() && it->second == stream) {
      hostOpened = true;
      live = status == 0;
      if (!live) tunStreams_.erase(it);  // the answer came as the wait ran out
    }
  }
  if (!live) {
    closeVStream(*stream);
    if (hostOpened) tunnelSend(id, kTunnelClose);  // the host opened a stream nobody will use
    return;
  }
  auto writer = tasks_.spawn("tunnel-write", [this, id, stream](std::stop_token writerStop) {
    streamWriter(id, stream, writerStop);
  });
  if (!writer) return closeStream(id, TellHost::Yes);

  std::vector<uint8_t> buffer(kTunnelChunkBytes);
  for (;;) {
    auto n = conn->read(buffer);
    if (!n) break;  // the local side closed, an error, or the stream was ended
    if (*n > 0) tunnelSend(id, kTunnelData, std::span<const uint8_t>(buffer.data(), *n));
  }
  // As closeStream(id, TellHost::Yes), with the place free before the host hears of the end.
  closeStream(id, TellHost::No);
  place.release();
  tunnelSend(id, kTunnelClose);
}

void Tunnels::streamWriter(uint32_t id, const std::shared_ptr<vStream>& stream, std::stop_token stop) {
  for (;;) {
    std::optional<std::vector<uint8_t>> chunk = stream->out.pop(stop);
    if (stream->done.load()) return;  // the stream ended: stop quietly
    // The host's close, once its last bytes are written (or the tunnels are going away).
    if (!chunk) return closeVStream(*stream);
    stream->conn->setWriteDeadline(base::net::deadlineAfter(env_.times.writeDeadline, clock_));
    if (!stream->conn->writeAll(std::span<const uint8_t>(*chunk))) return closeStream(id, TellHost::Yes);
    stream->unwritten.fetch_sub(1, std::memory_order_release);
  }
}

void Tunnels::onTunnel(std::span<const uint8_t> payload) {
  auto frame = parseTunnelFrame(payload);
  if (!frame) return;
  switch (frame->letter) {
    case kTunnelAnswer: {
      const uint8_t status = frame->payload.empty() ? 1 : frame->payload[0];
      std::lock_guard lock(mu_);
      auto it = tunAcks_.find(frame->id);
      if (it == tunAcks_.end()) return;  // no longer waiting (or answered before)
      // Opened: the stream is live from here, before the next message on this task, so data the
      // host sends right behind its answer (a server that speaks first) is kept.
      if (status == 0 && !closing_) tunStreams_[frame->id] = it->second.stream;
      (void)it->second.answer->tryPush(status);
      tunAcks_.erase(it);  // a second answer for the same id is dropped
      return;
    }
    case kTunnelData: {
      std::shared_ptr<vStream> stream;
      {
        std::lock_guard lock(mu_);
        if (auto it = tunStreams_.find(frame->id); it != tunStreams_.end()) stream = it->second;
      }
      if (stream) deliver(stream, frame->payload);
      return;
    }
    case kTunnelClose:
      return finishStream(frame->id);
    default:
      return;  // the host never opens streams towards the viewer
  }
}

void Tunnels::deliver(const std::shared_ptr<vStream>& stream, std::span<const uint8_t> bytes) {
  // Here the link's read task waits while the stream's queue is full: a local application that
  // stops reading holds up every channel of the session until it reads again, the writer's
  // deadline (kTunnelWriteDeadline) ends the stream, or the stream is ended otherwise. A host's
  // message larger than one chunk is queued in chunks, so one stream never holds more than
  // kTunnelQueueChunks × kTunnelChunkBytes.
  if (bytes.empty()) return;  // writes nothing
  // Nothing ahead of these bytes: written from here as far as the socket takes them, with no
  // copy and no hand-over. A write that fails leaves the bytes to the writer task, which ends
  // the stream as for any failed write. After the host's close nothing more is taken.
  if (stream->unwritten.load(std::memory_order_acquire) == 0 && !stream->out.closed()) {
    stream->conn->setWriteDeadline(base::net::deadlineAfter(env_.times.writeDeadline, clock_));
    if (auto written = base::net::writeSome(*stream->conn, bytes)) bytes = bytes.subspan(*written);
  }
  while (!bytes.empty()) {
    const size_t take = std::min(bytes.size(), kTunnelChunkBytes);
    stream->unwritten.fetch_add(1, std::memory_order_relaxed);
    if (!stream->out.push(std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(take)))) return;  // ended
    bytes = bytes.subspan(take);
  }
}

void Tunnels::closeTunnelStreams() {
  std::map<uint32_t, std::shared_ptr<vStream>> streams;
  {
    std::lock_guard lock(mu_);
    streams.swap(tunStreams_);
    // Opens still waiting find no entry for their answer and give up after their wait.
    tunAcks_.clear();
  }
  for (auto& [id, stream] : streams) closeVStream(*stream);
}

void Tunnels::tunnelSend(uint32_t id, uint8_t letter, std::span<const uint8_t> payload) {
  if (!env_.send) return;
  const std::array<uint8_t, kTunnelHeaderBytes> header = encodeTunnelHeader(id, letter);
  env_.send(header, payload);
}

void Tunnels::closeStream(uint32_t id, TellHost tell) {
  std::shared_ptr<vStream> stream;
  {
    std::lock_guard lock(mu_);
    if (auto it = tunStreams_.find(id); it != tunStreams_.end()) {
      stream = std::move(it->second);
      tunStreams_.erase(it);
    }
  }
  if (stream) closeVStream(*stream);
  // Also when the stream was gone already: the reader's end always tells the host once.
  if (tell == TellHost::Yes) tunnelSend(id, kTunnelClose);
}

void Tunnels::finishStream(uint32_t id) {
  std::shared_ptr<vStream> stream;
  {
    std::lock_guard lock(mu_);
    if (auto it = tunStreams_.find(id); it != tunStreams_.end()) stream = it->second;
  }
  // No more chunks are taken (later data for the id is dropped); the writer writes those already
  // queued, each within its deadline, then closes the connection, and the reader's end takes the
  // stream out of the table and tells the host. Closing at once would cut off the end of what the
  // host sent just before its close. The stream stays in the table meanwhile, so a removal or
  // the end of the link still ends it at once.
  if (stream) stream->out.close();
}

void Tunnels::closeVStream(vStream& stream) {
  std::call_once(stream.once, [&] {
    stream.done.store(true);
    stream.out.close();
    (void)stream.conn->close();
  });
}

}  // namespace viewerapp
