// FakePortal: the portal account service as a test peer — "/portal/api" over HTTPS on loopback,
// POST only, one JSON object of strings per request, with a throw-away certificate authority
// (wstest::makeTestPki) whose CA file the client under test is given.
//
//   auto portal = fakeportal::FakePortal::start(temp.path());
//   services.portalEndpoint = portal.value()->endpoint();   // "https://localhost:<port>/portal/api"
//   services.portalCAFile = portal.value()->pki().caFile;
//   portal.value()->script("login", {.status = 401});       // the next login only
//   portal.value()->requests("login")                        // every body, decoded, in order
//
// Unscripted, it behaves as a small real portal: "login" gives a fresh key and echoes the e-mail,
// "whoami" answers ok with the account, "logout" and "nick" answer ok. A script answers exactly
// one request of its action (queued in order); setDefault replaces the unscripted answer.
//
// Threads: requests run on the server's tasks; mutex_ guards scripts, defaults and the record.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "fakelocalhost/http_server.h"
#include "ws/tls_context.h"
#include "wstest/test_pki.h"

namespace fakeportal {

inline constexpr const char* kPortalPath = "/portal/api";
inline constexpr const char* kFakeCompany = "Example Co";

// One answer of the portal.
struct Answer {
  int status = 200;
  std::string body = R"({"ok":true})";
  base::Duration delay{0};
  // Above 0: the body is a JSON object of this many bytes ({"ok":true,"pad":"xxx…"}).
  size_t oversizeBytes = 0;
  // Not empty: a 302 to this address instead.
  std::string redirectTo;
  // Close the connection without an answer.
  bool drop = false;
};

// One request as it arrived.
struct Recorded {
  std::string method;
  std::string path;
  std::string contentType;
  std::string body;                           // as sent
  std::map<std::string, std::string> fields;  // its string members; empty when not an object
  bool allStrings = false;                    // an object whose every member is a string
  std::string action;                         // fields["action"]
};

class FakePortal {
 public:
  // Writes the certificate authority and server certificate into folder and starts serving.
  static base::Result<std::unique_ptr<FakePortal>> start(const std::string& folder,
                                                         const wstest::PkiNames& names = {});
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  // "https://localhost:<port>/portal/api".
  std::string endpoint() const;
  // The same service under another host name (one the certificate may not carry).
  std::string endpointAt(std::string_view host) const;
  uint16_t port() const { return server_->port(); }
  const wstest::TestPki& pki() const { return pki_; }

  void script(const std::string& action, Answer answer);
  void setDefault(const std::string& action, Answer answer);
  std::vector<Recorded> requests() const;
  std::vector<Recorded> requests(std::string_view action) const;
  // Waits until at least count requests arrived, at most limit; true when they did.
  bool waitForRequests(size_t count, base::Duration limit) const;

 private:
  FakePortal() = default;
  fakelocalhost::HttpReply answer(const fakelocalhost::HttpRequest& request);
  Answer builtIn(const Recorded& request);

  wstest::TestPki pki_;
  ws::SslCtxPtr tls_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::map<std::string, std::deque<Answer>> scripts_;  // guarded by mutex_
  std::map<std::string, Answer> defaults_;             // guarded by mutex_
  std::vector<Recorded> record_;                       // guarded by mutex_
  int keysIssued_ = 0;                                 // guarded by mutex_
  std::unique_ptr<fakelocalhost::HttpServer> server_;  // last: stopped first
};

// The fields of a request body: its string members when it is a JSON object.
Recorded decodeRequest(std::string_view body);

}  // namespace fakeportal
