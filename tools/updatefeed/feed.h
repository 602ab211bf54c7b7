// updatefeed::Feed: an HTTP or HTTPS file server on loopback for tests of downloads and of the
// update checker. Each path answers what the test put there: a status, a body, and optionally a
// stall (the head and the first bytes, then nothing until the client gives up or the stall
// ends). Unknown paths answer 404. With TLS it presents a certificate of wstest's throw-away CA.
//
//   updatefeed::Feed feed(tlsContext);                  // nullptr: plain HTTP
//   feed.put("/apps/m.json", {.body = manifest});
//   feed.put("/b.zip", {.body = zip, .stallAfterBytes = 100, .stall = 5s});
//   client.get(feed.url("/apps/m.json"));               // "https://localhost:<port>/apps/m.json"
//
// Threads: requests run on the server's threads; mutex_ guards the routes and the request log.
#pragma once

#include <openssl/ssl.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "wstest/server.h"

namespace updatefeed {

struct Route {
  int status = 200;
  std::string body;
  std::string contentType = "application/octet-stream";
  // After this many body bytes, send nothing more for `stall` (then close without the rest).
  std::optional<size_t> stallAfterBytes;
  base::Duration stall = std::chrono::seconds(10);
  // Before the status line, wait this long.
  base::Duration headDelay{0};
};

class Feed {
 public:
  // tls: the server context (not taken; it must outlive the feed), or nullptr for plain HTTP.
  explicit Feed(SSL_CTX* tls = nullptr);
  ~Feed();

  void put(const std::string& path, Route route);
  void remove(const std::string& path);
  // "https://localhost:<port><path>" with TLS, else "http://127.0.0.1:<port><path>".
  std::string url(const std::string& path) const;
  // The paths requested so far, in order.
  std::vector<std::string> requested() const;

 private:
  void serve(wstest::Peer& peer);

  const bool tls_;
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;  // guarded by mutex_
  std::vector<std::string> requested_;   // guarded by mutex_
  std::unique_ptr<wstest::Server> server_;
};

}  // namespace updatefeed
