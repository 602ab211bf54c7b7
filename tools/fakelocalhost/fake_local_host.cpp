/*
 * Answers the local host API from JSON documents kept in memory by path. A request is first
 * recorded, then takes the front scripted reply for its method and path if there is one, and
 * otherwise goes to the model, which reads or edits the documents. The setters and the server's
 * handler share documents, scripts and record under mutex_, which act() and changeKey() expect to
 * be held already. An edit made by an action shows in the next GET of the document it changed.
 */
#include "fakelocalhost/fake_local_host.h"

#include <ctime>

#include "base/format.h"
#include "base/text.h"

namespace fakelocalhost {
namespace {

using base::Json;

Json defaultStatus() {
  return Json{{"version", "3.1.0"},
              {"id", "4839201175"},
              {"name", "fake-host"},
              {"viewers", 0},
              {"pinSet", false},
              {"share", {{"state", "on"}, {"text", "This device can be reached."}, {"reason", ""}}},
              {"shareSwitch", true},
              {"sharing", true},
              {"warnings", Json::array()},
              {"relayToday", "0 B"},
              {"inControl", ""},
              {"bytesUp", 0},
              {"grantSaved", false},
              {"direct_bytes", 0},
              {"relay_bytes", 0},
              {"pinFails", 0}};
}

// Lists are spelled with Json::array because a plain brace list whose entries are all pairs
// starting with a string would become an object.
Json defaultCapsentence() {
  return Json{{"pin", "123456"},
              {"pinError", ""},
              {"caps", Json::array({"view"})},
              {"rows", Json::array({Json{{"key", "view"}, {"label", "See the screen"}, {"on", true}, {"detail", ""}},
                                    Json{{"key", "control"}, {"label", "Control"}, {"on", false}, {"detail", ""}, {"heavy", true}}})},
              {"presets", Json::array({Json{{"name", "View only"}, {"caps", Json::array({"view"})}}})},
              {"levels", Json::array({Json{{"name", "View"}, {"detail", "See only"}, {"caps", Json::array({"view"})}}})},
              {"presetName", "View only"},
              {"custom", "Custom"},
              {"lives", Json::array({Json{{"name", "Once"}, {"detail", "One use"}, {"once", true}, {"days", 0}, {"date", false}}})},
              {"sentence", "They can see the screen."},
              {"wide", false},
              {"folderPick", false},
              {"folder", ""}};
}

std::string key(const std::string& method, const std::string& path) { return method + " " + path; }

// Keep this list in step with the branches of act(): a path listed here without a branch there
// would answer 204 and change nothing. Some of these paths, such as /api/chat, also have a
// document to GET; others, such as /api/kick, start without one.
bool isAction(const std::string& path) {
  static const char* kActions[] = {"/api/grant", "/api/kick",      "/api/share",     "/api/pin", "/api/e2e",
                                   "/api/service", "/api/autostart", "/api/menuentry", "/api/chat"};
  for (const char* action : kActions) {
    if (path == action) return true;
  }
  return false;
}

// A missing member and one of another type both come back empty, so the handlers treat them alike.
std::string textMember(const Json& body, const char* name) {
  const Json* member = base::findKey(body, name);
  return member != nullptr && member->is_string() ? member->get<std::string>() : std::string();
}

}  // namespace

HttpReply jsonReply(const Json& document, int status) {
  HttpReply reply;
  reply.status = status;
  reply.body = document.dump();
  return reply;
}

HttpReply textReply(int status, std::string text) {
  HttpReply reply;
  reply.status = status;
  reply.contentType = "text/plain; charset=utf-8";
  reply.body = std::move(text);
  return reply;
}

// The model walks sessions, permissions and pins as arrays of objects with an "id", so a document
// put in their place needs that shape.
FakeLocalHost::FakeLocalHost() {
  resources_["/api/status"] = defaultStatus();
  resources_["/api/sessions"] = Json::array();
  resources_["/api/chat"] = Json{{"ver", 0}, {"messages", Json::array()}};
  resources_["/api/e2e"] = Json{{"custom", false}};
  resources_["/api/service"] = Json{{"supported", true}, {"installed", false}, {"running", false}};
  resources_["/api/autostart"] = Json{{"supported", true}, {"installed", false}, {"asked", false}};
  resources_["/api/menuentry"] = Json{{"supported", true}, {"installed", false}};
  resources_["/api/permissions"] = Json::array();
  resources_["/api/access-log"] = Json{{"rows", Json::array()}, {"days", 30}, {"path", "/var/log/zvn-access.log"}};
  resources_["/api/pins"] = Json::array();
  resources_["/api/capsentence"] = defaultCapsentence();
  resources_["/api/folderpick"] = Json{{"ok", false}, {"folder", ""}};
}

base::Result<std::unique_ptr<FakeLocalHost>> FakeLocalHost::start(uint16_t port) {
  std::unique_ptr<FakeLocalHost> host(new FakeLocalHost());
  // The handler keeps a raw pointer, which stays valid when the unique_ptr is moved out to the
  // caller. A request that arrives before server_ is set below does no harm, since answer() does
  // not read server_.
  auto server = HttpServer::start(port, [raw = host.get()](const HttpRequest& request) { return raw->answer(request); });
  if (!server) return base::fail(server.error());
  host->server_ = std::move(*server);
  return host;
}

// Stops the server while the mutex and the documents its handler uses still exist.
FakeLocalHost::~FakeLocalHost() { stop(); }

uint16_t FakeLocalHost::port() const { return server_ ? server_->port() : 0; }

std::string FakeLocalHost::baseURL() const { return base::format("http://127.0.0.1:%d", port()); }

void FakeLocalHost::stop() {
  if (server_) server_->stop();
}

Json FakeLocalHost::resource(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(path);
  return it == resources_.end() ? Json() : it->second;
}

void FakeLocalHost::setResource(const std::string& path, Json document) {
  std::lock_guard lock(mutex_);
  resources_[path] = std::move(document);
}

void FakeLocalHost::setStatusField(const std::string& name, Json value) {
  std::lock_guard lock(mutex_);
  resources_["/api/status"][name] = std::move(value);
}

// Replies for one method and path queue up. With one scripted for 2 times and then another for 1,
// requests one and two get the first, the third gets the second, and the fourth reaches the model.
// A negative count becomes -1, which answer() does not count down, so that reply stays until
// clearScripts().
void FakeLocalHost::script(const std::string& method, const std::string& path, HttpReply reply, int times) {
  std::lock_guard lock(mutex_);
  scripts_[key(method, path)].push_back(Script{std::move(reply), times < 0 ? -1 : times});
}

void FakeLocalHost::clearScripts() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
}

std::vector<RecordedRequest> FakeLocalHost::requests() const {
  std::lock_guard lock(mutex_);
  return {record_.begin(), record_.end()};
}

// Counts what record_ still holds: clearRecord() resets it, and the oldest requests drop out
// beyond kMaxRecordedRequests.
size_t FakeLocalHost::count(const std::string& method, const std::string& path) const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& request : record_) n += request.method == method && request.path == path ? 1 : 0;
  return n;
}

bool FakeLocalHost::waitForCount(const std::string& method, const std::string& path, size_t wanted,
                                 std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before the first wait, so requests that came earlier count and may
  // return true at once; false means the limit passed first.
  return recorded_.wait_for(lock, limit, [&] {
    size_t n = 0;
    for (const auto& request : record_) n += request.method == method && request.path == path ? 1 : 0;
    return n >= wanted;
  });
}

void FakeLocalHost::clearRecord() {
  std::lock_guard lock(mutex_);
  record_.clear();
}

HttpReply FakeLocalHost::answer(const HttpRequest& request) {
  std::unique_lock lock(mutex_);
  // Recorded before a reply is chosen, so scripted and refused requests are counted too.
  record_.push_back({request.method, request.path, request.header("Content-Type"), request.body});
  if (record_.size() > kMaxRecordedRequests) record_.pop_front();
  recorded_.notify_all();
  if (auto it = scripts_.find(key(request.method, request.path)); it != scripts_.end() && !it->second.empty()) {
    Script& next = it->second.front();
    // Copied first, because pop_front destroys the script that next refers to.
    HttpReply reply = next.reply;
    if (next.remaining > 0 && --next.remaining == 0) it->second.pop_front();
    return reply;
  }
  // answerModel() locks mutex_ itself, so it has to be free here.
  lock.unlock();
  return answerModel(request);
}

HttpReply FakeLocalHost::answerModel(const HttpRequest& request) {
  std::lock_guard lock(mutex_);
  const std::string& path = request.path;
  if (path == "/panel") {
    if (request.method != "GET") return textReply(405, "method not allowed\n");
    HttpReply page = textReply(200, "<!doctype html><title>ZVN host</title><p>fake host panel</p>\n");
    page.contentType = "text/html; charset=utf-8";
    return page;
  }
  const bool known = resources_.count(path) != 0 || isAction(path);
  if (!known) return textReply(404, "404 page not found\n");
  if (request.method == "GET") {
    if (resources_.count(path) == 0) return textReply(405, "method not allowed\n");  // an action only
    return jsonReply(resources_.at(path));
  }

  // An empty body counts as an empty object, while "[1]" gets 400. This comes before the method
  // checks, so a known path with a bad body answers 400 even for a method it does not support.
  Json body = Json::object();
  if (!request.body.empty()) {
    auto parsed = base::parseJson(request.body, kMaxRequestBodyBytes);
    if (!parsed || !parsed->is_object()) return textReply(400, "bad request body\n");
    body = std::move(*parsed);
  }
  if (request.method == "POST" && isAction(path)) return act(path, body);
  // POST removes an entry here, where pins use DELETE. The loop returns right after erase, which
  // invalidates the iterator.
  if (request.method == "POST" && path == "/api/permissions") {
    const std::string id = textMember(body, "id");
    Json& grants = resources_[path];
    for (auto it = grants.begin(); it != grants.end(); ++it) {
      if ((*it)["id"] == id) {
        grants.erase(it);
        return jsonReply(Json(), 204);
      }
    }
    return textReply(404, "no such key\n");
  }
  if (request.method == "PUT" && (path == "/api/permissions" || path == "/api/pins")) return changeKey(path, body);
  if (request.method == "DELETE" && path == "/api/pins") {
    const std::string id = textMember(body, "id");
    Json& pins = resources_[path];
    for (auto it = pins.begin(); it != pins.end(); ++it) {
      if ((*it)["id"] == id) {
        pins.erase(it);
        return jsonReply(Json(), 204);
      }
    }
    return textReply(404, "no such key\n");
  }
  if (request.method == "POST" && path == "/api/pins") {
    // The number goes up with each pin and is not given back on removal, so ids are not reused.
    // The whole entry is returned, which is how the client learns its id.
    Json pin = {{"id", base::format("pin-%d", nextPinNumber_++)},
                {"name", textMember(body, "name")},
                {"level", ""},
                {"summary", ""},
                {"sentence", ""},
                {"caps", Json::array()},
                {"expiry", textMember(body, "until")},
                {"lastUsed", ""}};
    resources_[path].push_back(pin);
    return jsonReply(pin, 201);
  }
  if (request.method == "POST" && path == "/api/capsentence") {
    // Works on a copy, so this is a preview: posting caps ["view","control"] returns both, but the
    // next GET still has the stored caps. The sentence is not recomputed, and a missing folder
    // comes back empty.
    Json reply = resources_[path];
    if (const Json* caps = base::findKey(body, "caps"); caps != nullptr && caps->is_array()) reply["caps"] = *caps;
    reply["folder"] = textMember(body, "folder");
    return jsonReply(reply);
  }
  return textReply(405, "method not allowed\n");
}

// mutex_ held.
HttpReply FakeLocalHost::act(const std::string& path, const Json& body) {
  // The branches check their input before they change a document, so a 400 or 404 comes without
  // the action being carried out.
  Json& status = resources_["/api/status"];
  const Json* on = base::findKey(body, "on");
  const std::string action = textMember(body, "action");
  if (path == "/api/grant") {
    status["grantSaved"] = false;
  } else if (path == "/api/kick") {
    const Json* id = base::findKey(body, "id");
    // A negative, fractional or quoted id gets 400. The match below is by numeric value, so a
    // session id stored as a signed number is found too.
    if (id == nullptr || !id->is_number_unsigned()) return textReply(400, "id missing\n");
    Json& sessions = resources_["/api/sessions"];
    bool found = false;
    for (auto it = sessions.begin(); it != sessions.end(); ++it) {
      if ((*it)["id"] == *id) {
        sessions.erase(it);
        found = true;
        break;
      }
    }
    if (!found) return textReply(404, "no such session\n");
    // Recounted from the list, whatever number was set before: one kicked out of three leaves 2.
    status["viewers"] = sessions.size();
  } else if (path == "/api/share") {
    if (on == nullptr || !on->is_boolean()) return textReply(400, "on missing\n");
    status["sharing"] = *on;
    status["share"] = on->get<bool>() ? Json{{"state", "on"}, {"text", "This device can be reached."}, {"reason", ""}}
                                      : Json{{"state", "off"}, {"text", "Sharing is off."}, {"reason", "Stopped by you."}};
  } else if (path == "/api/pin") {
    status["pinSet"] = !textMember(body, "pin").empty();
  } else if (path == "/api/e2e") {
    resources_["/api/e2e"]["custom"] = !textMember(body, "pin").empty();
  } else if (path == "/api/service" || path == "/api/autostart") {
    if (action != "install" && action != "uninstall") return textReply(400, "unknown action\n");
    resources_[path]["installed"] = action == "install";
    if (path == "/api/service") resources_[path]["running"] = action == "install";
  } else if (path == "/api/menuentry") {
    if (action != "install" && action != "remove") return textReply(400, "unknown action\n");
    resources_[path]["installed"] = action == "install";
  } else if (path == "/api/chat") {
    const std::string text = textMember(body, "text");
    // Trimmed just for this test; the message is stored with its spaces.
    if (base::trimSpace(text).empty()) return textReply(400, "empty message\n");
    Json& chat = resources_[path];
    chat["messages"].push_back(Json{{"name", "viewer"}, {"text", text}, {"ts", static_cast<int64_t>(std::time(nullptr))}, {"fromHost", true}});
    // The version rises by one with each message, so a replaced chat document must carry a numeric
    // "ver".
    chat["ver"] = chat["ver"].get<uint64_t>() + 1;
  }
  return jsonReply(Json(), 204);
}

// mutex_ held.
HttpReply FakeLocalHost::changeKey(const std::string& path, const Json& body) {
  // Merges the body into the first entry with this id: {"id":"pin-1","name":"Desk"} changes the
  // name and leaves the other fields. The id itself is skipped, so a key cannot be renamed. An
  // unknown id gets 400 here, but 404 when removing.
  const std::string id = textMember(body, "id");
  for (auto& entry : resources_[path]) {
    if (entry["id"] != id) continue;
    for (const auto& [name, value] : body.items()) {
      if (name != "id") entry[name] = value;
    }
    return jsonReply(Json(), 204);
  }
  return textReply(400, "  no such key: " + id + "\n");
}

}  // namespace fakelocalhost
