/*
 * Plays the portal by decoding each request body, recording it and choosing an answer by its
 * "action" field. A queued script comes first, then the default set for that action, then the
 * built-in reply. The HTTPS server calls answer() on its own tasks, while a test thread scripts
 * answers and reads the record through the same mutex_. The chosen answer is turned into an HTTP
 * reply after the lock is released.
 */
#include "fakeportal/fake_portal.h"

#include <algorithm>

#include "base/format.h"
#include "base/json.h"

namespace fakeportal {

// Keeps the raw body even when it does not parse; fields and action then stay empty and allStrings
// false. For {"action":"login","n":1} the action is "login", "n" is left out of fields and
// allStrings is false.
Recorded decodeRequest(std::string_view body) {
  Recorded recorded;
  recorded.body = std::string(body);
  auto parsed = base::parseJson(body);
  if (!parsed || !parsed->is_object()) return recorded;
  recorded.allStrings = true;
  for (const auto& [key, value] : parsed->items()) {
    if (value.is_string()) recorded.fields[key] = value.get<std::string>();
    else recorded.allStrings = false;
  }
  const auto action = recorded.fields.find("action");
  if (action != recorded.fields.end()) recorded.action = action->second;
  return recorded;
}

base::Result<std::unique_ptr<FakePortal>> FakePortal::start(const std::string& folder, const wstest::PkiNames& names) {
  std::unique_ptr<FakePortal> portal(new FakePortal());
  ZVN_TRY(portal->pki_, wstest::makeTestPki(folder, names));
  ZVN_TRY(portal->tls_, wstest::serverContext(portal->pki_));
  // The server is started last because its handler may run at once and the TLS context must
  // already exist. The plain pointer stays valid when the unique_ptr is moved to the caller.
  FakePortal* raw = portal.get();
  ZVN_TRY(portal->server_, fakelocalhost::HttpServer::start(base::net::Address::loopback(base::net::Family::IPv4, 0),
                                                   [raw](const fakelocalhost::HttpRequest& r) { return raw->answer(r); },
                                                   portal->tls_.get()));
  return portal;
}

// Joins the server's tasks while the mutex, scripts and record they use still exist.
FakePortal::~FakePortal() { server_.reset(); }

std::string FakePortal::endpoint() const { return endpointAt("localhost"); }

std::string FakePortal::endpointAt(std::string_view host) const {
  return base::format("https://%s:%d%s", host, server_->port(), kPortalPath);
}

void FakePortal::script(const std::string& action, Answer answer) {
  std::lock_guard lock(mutex_);
  scripts_[action].push_back(std::move(answer));
}

void FakePortal::setDefault(const std::string& action, Answer answer) {
  std::lock_guard lock(mutex_);
  defaults_[action] = std::move(answer);
}

std::vector<Recorded> FakePortal::requests() const {
  std::lock_guard lock(mutex_);
  return record_;
}

std::vector<Recorded> FakePortal::requests(std::string_view action) const {
  std::lock_guard lock(mutex_);
  std::vector<Recorded> out;
  for (const Recorded& r : record_) {
    if (r.action == action) out.push_back(r);
  }
  return out;
}

bool FakePortal::waitForRequests(size_t count, base::Duration limit) const {
  std::unique_lock lock(mutex_);
  // Counts requests since the start, whatever their action, as the record is not cleared. On a
  // timeout the condition is tested once more and its value returned.
  return arrived_.wait_for(lock, limit, [&] { return record_.size() >= count; });
}

// Called with mutex_ held.
Answer FakePortal::builtIn(const Recorded& request) {
  // An action without a branch below, including the empty one of an undecodable body, gets just
  // {"ok":true}.
  base::Json reply = {{"ok", true}};
  if (request.action == "login") {
    // The counter is raised first, so the keys run "fake-portal-key-1", "fake-portal-key-2" and so
    // on.
    reply["key"] = base::format("fake-portal-key-%d", ++keysIssued_);
    reply["account"] = {{"email", request.fields.count("email") ? request.fields.at("email") : ""},
                        {"company", kFakeCompany}};
    reply["nicks"] = base::Json::object();
  } else if (request.action == "whoami") {
    reply["account"] = {{"email", "someone@example.com"}, {"company", kFakeCompany}};
    reply["nicks"] = base::Json::object();
  }
  return Answer{.body = reply.dump()};
}

fakelocalhost::HttpReply FakePortal::answer(const fakelocalhost::HttpRequest& request) {
  Recorded recorded = decodeRequest(request.body);
  recorded.method = request.method;
  recorded.path = request.path;
  recorded.contentType = request.header("Content-Type");
  Answer answer;
  {
    std::lock_guard lock(mutex_);
    // Recording and choosing come before the path and method checks, so a request answered with
    // 404 or 405 is in the record too and uses up a script queued for its action.
    record_.push_back(recorded);
    auto queued = scripts_.find(recorded.action);
    // A used-up queue stays in the map empty, so finding the action is not enough to take a
    // script.
    if (queued != scripts_.end() && !queued->second.empty()) {
      answer = std::move(queued->second.front());
      queued->second.pop_front();
    } else if (auto fixed = defaults_.find(recorded.action); fixed != defaults_.end()) {
      answer = fixed->second;
    } else {
      answer = builtIn(recorded);
    }
  }
  // Sent before the reply is written or its delay starts, so a waiting test can act while the
  // client is still waiting.
  arrived_.notify_all();

  if (request.path != kPortalPath) return {.status = 404, .contentType = "text/plain", .body = "404 page not found\n"};
  if (request.method != "POST") return {.status = 405, .contentType = "text/plain", .body = "POST only\n"};
  fakelocalhost::HttpReply reply{.status = answer.status, .contentType = "application/json", .body = answer.body};
  reply.delay = answer.delay;
  reply.dropConnection = answer.drop;
  if (answer.oversizeBytes > 0) {
    const std::string head = R"({"ok":true,"pad":")";
    const std::string tail = R"("})";
    // The frame takes 18 + 2 bytes, so 100 asks for 80 bytes of padding; 20 or less gives the bare
    // 20-byte object.
    const size_t pad = answer.oversizeBytes > head.size() + tail.size() ? answer.oversizeBytes - head.size() - tail.size() : 0;
    reply.body = head + std::string(pad, 'x') + tail;
  }
  // Applied last, so a redirect replaces the scripted status but keeps the body.
  if (!answer.redirectTo.empty()) {
    reply.status = 302;
    reply.headers.emplace_back("Location", answer.redirectTo);
  }
  return reply;
}

}  // namespace fakeportal
