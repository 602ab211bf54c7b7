/*
 * Fetches a manifest, decides whether it offers something newer, and downloads and hashes the
 * bundle it names. Control runs strictly forward in Check: decode, signature, version, download,
 * digest, so the manifest's URL is not contacted until its signature has verified. During the
 * download the calling task collects bytes through two stream handlers while StallTimer's thread
 * watches a deadline that each non-empty piece pushes back. The two meet only in the timer's
 * guarded fields and in the stop source, through which the timer ends the request.
 */
#include "selfupdate/check.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "base/format.h"
#include "base/net/errors.h"
#include "base/text.h"

namespace selfupdate {
namespace {

// Cancels a request when no piece arrived for `stall`. kick() restarts it.
// Threads: the timer thread and the downloading task; mutex_ guards every field below it.
class StallTimer {
 public:
  // The thread starts in the body, once every field it reads has been initialised.
  StallTimer(base::Clock& clock, base::Duration stall, std::stop_source cancel)
      : clock_(clock), stall_(stall), cancel_(std::move(cancel)), deadline_(clock.now() + stall) {
    thread_ = std::thread([this] { run(); });
  }
  // done_ is set under the lock so the thread cannot miss it between its test and its wait. The
  // join keeps the fields alive until run() has returned.
  ~StallTimer() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void kick() {
    {
      std::lock_guard lock(mutex_);
      deadline_ = clock_.now() + stall_;
    }
    wake_.notify_all();
  }
  bool fired() const {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  // Both conditions are tested again after every wake, so a kick, a timeout and a spurious wake
  // need no telling apart. Stop callbacks run inside request_stop() with mutex_ held, so none may
  // call kick() or fired().
  void run() {
    std::unique_lock lock(mutex_);
    while (!done_) {
      if (clock_.now() >= deadline_) {
        fired_ = true;
        cancel_.request_stop();
        return;
      }
      wake_.wait_until(lock, clock_.realDeadline(deadline_));
    }
  }

  base::Clock& clock_;
  const base::Duration stall_;
  std::stop_source cancel_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  base::SteadyTime deadline_;  // guarded by mutex_
  bool done_ = false;          // guarded by mutex_
  bool fired_ = false;         // guarded by mutex_
  std::thread thread_;
};

}  // namespace

base::Result<std::string> downloadProgressing(const std::string& url, size_t limit, base::Duration stall,
                                              const DownloadOptions& options) {
  base::Clock& clock = options.clock != nullptr ? *options.clock : base::systemClock();
  // No overall limit: the stall timer decides when a slow download has died.
  const base::http::Client client({.timeout = base::Duration::zero(), .maxBodyBytes = limit});
  base::http::Request request;
  request.url = url;
  request.headerTimeout = options.headerTimeout;

  std::stop_source cancel;
  std::optional<StallTimer> timer;
  std::string bytes;
  int status = 0;
  base::http::StreamHandlers handlers;
  // The stall timer starts only with a 200 head. Until then request.headerTimeout bounds the wait,
  // and any other status leaves the timer empty.
  handlers.onHead = [&](const base::http::Response& head) {
    status = head.status;
    if (status != 200) return false;
    timer.emplace(clock, stall, cancel);
    return true;
  };
  handlers.onBody = [&](std::string_view piece) {
    if (!piece.empty() && timer) timer->kick();
    // bytes never grows past limit, so the subtraction cannot wrap. With limit 10 and 8 bytes
    // held, a piece of 5 adds 2 and the handler returns false to stop.
    const size_t room = limit - bytes.size();
    bytes.append(piece.substr(0, room));
    return bytes.size() < limit;
  };

  auto response = client.stream(request, handlers, cancel.get_token());
  // Must be read before reset(), which joins the thread and destroys the flag.
  const bool stalled = timer && timer->fired();
  timer.reset();
  if (!response) {
    if (stalled) return base::fail(base::format("download stalled after %v with no data (%d bytes in)", stall, bytes.size()));
    // A status still 0 means no head arrived, so the request itself failed; otherwise the body
    // broke off midway.
    if (status == 0) return base::fail(base::errorf("download binary: %w", response.error()));
    return base::fail(base::errorf("read binary: %w", response.error()));
  }
  if (response->status != 200) return base::fail(base::format("binary status %d", response->status));
  return bytes;
}

base::Result<std::optional<Update>> Check(const base::http::Client& client, const std::string& manifestURL,
                                          const VerificationKey& key, std::string_view runningVersion,
                                          const CheckOptions& options) {
  base::http::Request request;
  request.url = manifestURL;
  request.maxBodyBytes = kMaxManifestBytes;
  auto response = client.send(request);
  if (!response) return base::fail(base::errorf("fetch manifest: %w", response.error()));
  if (response->status != 200) return base::fail(base::format("manifest status %d", response->status));

  // A body past the cap arrives cut and then fails to parse.
  ZVN_TRY(Manifest manifest, decodeManifest(response->body));
  // The signature first: a manifest that does not verify is refused even when it offers nothing.
  if (!verifyManifest(manifest, key)) return base::fail(std::string("manifest signature invalid — refusing update"));
  // An equal version is not newer, so the same manifest offers nothing once its version is
  // running.
  if (!VersionLess(runningVersion, manifest.Version)) return std::optional<Update>();

  ZVN_TRY(std::string bundle, downloadProgressing(manifest.URL, options.maxBundleBytes, options.stall, options.download));
  // The expected digest is part of the signed message, so this ties the bytes to the signature. A
  // body cut at the limit is also caught here, as its digest differs from that of the whole file.
  if (!base::equalFoldAscii(sha256Hex(bundle), manifest.SHA256))
    return base::fail(std::string("binary sha256 mismatch — refusing update"));
  return std::optional<Update>(Update{std::move(manifest), std::move(bundle)});
}

}  // namespace selfupdate
