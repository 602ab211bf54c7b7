// A stand-in for the local host program's HTTP JSON API on 127.0.0.1: every path the viewer's
// home reads or acts on, with a small model behind it (sharing, sessions, chat, keys, service,
// start-at-login and menu states) that the actions change the way the real host would.
//
// Tests script answers ahead of the model: a status with a body (409, 400 with text, 500 with a
// JSON list), invalid JSON, a 503, a delay past the caller's time limit, or a dropped connection,
// once or for every request. Every request is recorded with its method, path and body.
//
//   auto host = FakeLocalHost::start();                  // an ephemeral port
//   host.value()->script("GET", "/api/pins", {.status = 503});
//   host.value()->baseURL();                              // "http://127.0.0.1:<port>"
//
// Threads: any thread may call any method; mutex_ guards the model, the scripts and the record.
// Requests are answered on the server's connection tasks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "fakelocalhost/http_server.h"

namespace fakelocalhost {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string contentType;
  std::string body;
};

// The paths of the model's resources, each answered by GET with its JSON document.
inline constexpr const char* kResourcePaths[] = {
    "/api/status",  "/api/sessions", "/api/chat",   "/api/e2e",        "/api/service",     "/api/autostart",
    "/api/menuentry", "/api/permissions", "/api/access-log", "/api/pins", "/api/capsentence", "/api/folderpick",
};

// The most requests kept in the record; older ones are dropped first.
inline constexpr size_t kMaxRecordedRequests = 10000;

class FakeLocalHost {
 public:
  static base::Result<std::unique_ptr<FakeLocalHost>> start(uint16_t port = 0);

  ~FakeLocalHost();
  FakeLocalHost(const FakeLocalHost&) = delete;
  FakeLocalHost& operator=(const FakeLocalHost&) = delete;

  uint16_t port() const;
  std::string baseURL() const;
  // Stops answering: later connections are refused, as when the host program is gone.
  void stop();

  // [SECTION] Model
  // The JSON document a GET of path answers with (see kResourcePaths).
  base::Json resource(const std::string& path) const;
  void setResource(const std::string& path, base::Json document);
  // Changes one member of "/api/status" ("sharing", "viewers", ...).
  void setStatusField(const std::string& key, base::Json value);

  // [SECTION] Scripted answers
  // The next `times` requests of method and path (every one when times < 0) get this reply
  // instead of the model's. Scripts of one method and path are used in the order given.
  void script(const std::string& method, const std::string& path, HttpReply reply, int times = -1);
  void clearScripts();

  // [SECTION] Record
  std::vector<RecordedRequest> requests() const;
  size_t count(const std::string& method, const std::string& path) const;
  // Waits until at least `count` requests of method and path arrived; false after `limit`.
  bool waitForCount(const std::string& method, const std::string& path, size_t count,
                    std::chrono::milliseconds limit) const;
  void clearRecord();

 private:
  FakeLocalHost();
  HttpReply answer(const HttpRequest& request);
  HttpReply answerModel(const HttpRequest& request);
  HttpReply act(const std::string& path, const base::Json& body);
  HttpReply changeKey(const std::string& path, const base::Json& body);

  struct Script {
    HttpReply reply;
    int remaining;
  };

  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::map<std::string, base::Json> resources_;
  std::map<std::string, std::deque<Script>> scripts_;  // by "METHOD path"
  std::deque<RecordedRequest> record_;
  int64_t nextPinNumber_ = 1;
  std::unique_ptr<HttpServer> server_;
};

// A 200 reply with a JSON document; a 204 without a body.
HttpReply jsonReply(const base::Json& document, int status = 200);
HttpReply textReply(int status, std::string text);

}  // namespace fakelocalhost
