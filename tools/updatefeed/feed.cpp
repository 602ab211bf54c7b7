/*
 * Serves canned HTTP answers, one request per connection. The server calls serve() for each peer,
 * which logs the path, copies the matching route under mutex_ and then writes the response by hand
 * without the lock. Raw writing lets the head promise a full body while only part of it follows.
 */
#include "updatefeed/feed.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "base/format.h"
#include "base/text.h"

namespace updatefeed {

Feed::Feed(SSL_CTX* tls) : tls_(tls != nullptr) {
  wstest::Server::Options options;
  options.tls = tls;
  // Started last, since a request may call serve() as soon as the server runs.
  auto server = wstest::Server::start([this](wstest::Peer& peer) { serve(peer); }, options);
  if (!server) throw std::runtime_error("updatefeed: " + server.error().text());
  server_ = std::move(*server);
}

// The server goes first, while the mutex, routes and log that its handlers use still exist.
Feed::~Feed() { server_.reset(); }

void Feed::put(const std::string& path, Route route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(route);
}

void Feed::remove(const std::string& path) {
  std::lock_guard lock(mutex_);
  routes_.erase(path);
}

std::string Feed::url(const std::string& path) const {
  const std::string port = std::to_string(server_->port());
  return tls_ ? "https://localhost:" + port + path : "http://127.0.0.1:" + port + path;
}

std::vector<std::string> Feed::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

void Feed::serve(wstest::Peer& peer) {
  auto request = peer.readRequest();
  if (!request) return;
  // "GET /path HTTP/1.1"
  const auto parts = base::split(request->requestLine, " ");
  // "GET /a.zip HTTP/1.1" gives "/a.zip". Any query string stays in the path, and routes match the
  // exact text.
  const std::string path = parts.size() >= 2 ? parts[1] : "";
  Route route;
  {
    std::lock_guard lock(mutex_);
    // Logged before the lookup, so paths answered with 404 are listed too.
    requested_.push_back(path);
    auto found = routes_.find(path);
    if (found == routes_.end()) {
      route.status = 404;
      route.body = "404 page not found\n";
      route.contentType = "text/plain";
    } else {
      // A copy, so put() or remove() during a delay or stall neither waits for this answer nor
      // changes it.
      route = found->second;
    }
  }
  if (route.headDelay > base::Duration::zero()) std::this_thread::sleep_for(route.headDelay);
  const std::string head = base::format(
      "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n", route.status,
      route.status == 200 ? "OK" : route.status == 404 ? "Not Found" : "Other", route.contentType, route.body.size());
  if (!peer.writeRaw(head)) return;
  if (!route.stallAfterBytes) {
    (void)peer.writeRaw(route.body);
    return;
  }
  // With a 5000-byte body and a limit of 100, the head announces 5000 and 100 arrive. A limit of 0
  // sends the head alone; one above the body size sends the whole body and still holds the
  // connection.
  const size_t first = std::min(*route.stallAfterBytes, route.body.size());
  if (first > 0 && !peer.writeRaw(std::string_view(route.body).substr(0, first))) return;
  // Holds the connection without sending until the client goes away or the stall ends.
  (void)peer.waitForEnd(route.stall);
  (void)peer.conn().close();
}

}  // namespace updatefeed
