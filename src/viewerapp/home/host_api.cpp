// The local host API client: the status request, the list refresh and the three actions.
#include "viewerapp/home/host_api.h"

#include <mutex>

#include "base/format.h"
#include "base/text.h"
#include "uitext/uitext.h"
#include "viewerapp/home/home_state.h"

namespace viewerapp {
namespace {

// A list answer that arrived and decoded, whatever its status code; nothing otherwise.
template <class T>
std::optional<T> fetchDecoded(const base::http::Client& client, const std::string& url, std::stop_token stop) {
  auto reply = client.get(url, stop);
  if (!reply) return std::nullopt;
  auto body = base::http::wholeBody(*reply);
  if (!body) return std::nullopt;
  T record{};
  // T picks the decodeHostRecord overload. A failure here, like the two above, gives nothing, and
  // refreshSettings then leaves its old field in place.
  if (!decodeHostRecord(*body, record)) return std::nullopt;
  return record;
}

// A key list answer: 200 and decoded replaces the list, 503 empties it and marks it unknown,
// anything else keeps what the state has.
enum class KeyListOutcome { Keep, Replace, Unknown };

// The status is judged before the body is read, so a 503 counts as unknown whatever its body says.
// The record beside Keep and Unknown is a default one; only with Replace does it hold the host's
// data.
template <class T>
std::pair<KeyListOutcome, T> fetchKeyList(const base::http::Client& client, const std::string& url, std::stop_token stop) {
  auto reply = client.get(url, stop);
  if (!reply) return {KeyListOutcome::Keep, T{}};
  if (reply->status == 503) return {KeyListOutcome::Unknown, T{}};
  if (reply->status != 200) return {KeyListOutcome::Keep, T{}};
  auto body = base::http::wholeBody(*reply);
  T record{};
  if (!body || !decodeHostRecord(*body, record)) return {KeyListOutcome::Keep, T{}};
  return {KeyListOutcome::Replace, std::move(record)};
}

template <class T>
void applyKeyList(const std::pair<KeyListOutcome, T>& answer, T& list, bool& known) {
  if (answer.first == KeyListOutcome::Keep) return;
  // For Unknown this assigns the empty record, which is what clears the list. A 503 thus leaves an
  // empty list with known false, while a 200 with [] leaves an empty list with known true, so a
  // reader can tell "no keys" from "not known".
  list = answer.second;
  known = answer.first == KeyListOutcome::Replace;
}

// The JSON text of an action's body; a body that cannot be encoded (text that is not UTF-8) is
// sent empty.
std::string encodeBody(const base::Json& body) {
  try {
    return body.dump();
  } catch (const base::Json::exception&) {
    return "";
  }
}

}  // namespace

base::http::ClientOptions hostClientOptions(base::Duration timeout) {
  base::http::ClientOptions options;
  options.timeout = timeout;
  options.proxy = base::http::ProxyUse::Never;
  options.destination = base::http::Destination::LoopbackOnly;
  return options;
}

base::Result<zvnHostStatus> fetchZVNHost(const base::http::Client& client, std::string_view base, std::stop_token stop) {
  auto reply = client.get(std::string(base) + "/api/status", std::move(stop));
  if (!reply) return base::fail(reply.error());
  if (reply->status != 200) return base::fail(base::errorf("host status: %s", reply->statusLine));
  ZVN_TRY(std::string_view body, base::http::wholeBody(*reply));
  zvnHostStatus status;
  ZVN_TRY_VOID(decodeHostRecord(body, status));
  return status;
}

std::string zvnHomeState::hostURL(std::string_view path) const { return services_.hostAPIBase + std::string(path); }

base::http::Client zvnHomeState::pollClient() const {
  return base::http::Client(hostClientOptions(services_.timings.hostPollTimeout));
}

base::http::Client zvnHomeState::actionClient() const {
  return base::http::Client(hostClientOptions(services_.timings.hostActionTimeout));
}

// Runs its requests one after another on the calling thread and takes mu_ only to store answers,
// not during a request, so a slow host does not hold up readers of fields_. Answers are stored in
// steps, so a reader may briefly see new sessions beside old pins. The redraw is left to the
// caller.
void zvnHomeState::refreshSettings(const base::http::Client& client, bool fast, bool slow, std::stop_token stop) {
  if (fast) {
    auto sessions = fetchDecoded<std::vector<zvnHostSession>>(client, hostURL("/api/sessions"), stop);
    auto chat = fetchDecoded<zvnHostChat>(client, hostURL("/api/chat"), stop);
    std::unique_lock lock(mu_);
    if (sessions) fields_.sessions = std::move(*sessions);
    if (chat) fields_.chat = std::move(*chat);
  }
  if (!slow) return;
  {
    auto grants = fetchKeyList<std::vector<zvnGrant>>(client, hostURL("/api/permissions"), stop);
    std::unique_lock lock(mu_);
    applyKeyList(grants, fields_.grants, fields_.grantsKnown);
  }
  {
    auto log = fetchKeyList<zvnAccessLog>(client, hostURL("/api/access-log"), stop);
    std::unique_lock lock(mu_);
    // applyKeyList does not fit here, as the state keeps the rows and not the whole record.
    // Unknown brings a default record, so its empty Rows clear the list.
    if (log.first != KeyListOutcome::Keep) {
      fields_.access = log.second.Rows;  // its "days" and "path" are not kept
      fields_.accessKnown = log.first == KeyListOutcome::Replace;
    }
  }
  {
    auto pins = fetchKeyList<std::vector<zvnPin>>(client, hostURL("/api/pins"), stop);
    std::unique_lock lock(mu_);
    applyKeyList(pins, fields_.pins, fields_.pinsKnown);
  }
  auto e2e = fetchDecoded<zvnE2EStatus>(client, hostURL("/api/e2e"), stop);
  auto service = fetchDecoded<zvnServiceStatus>(client, hostURL("/api/service"), stop);
  auto menu = fetchDecoded<zvnMenuStatus>(client, hostURL("/api/menuentry"), stop);
  auto autostart = fetchDecoded<zvnAutostartStatus>(client, hostURL("/api/autostart"), stop);
  std::unique_lock lock(mu_);
  if (e2e) fields_.e2eCustom = e2e->Custom;
  if (service) fields_.service = *service;
  if (autostart) fields_.autostart = *autostart;
  if (menu) fields_.menu = *menu;
}

void zvnHomeState::post(std::string path, base::Json body, std::string note) {
  sendAction(ActionKind::Post, std::move(path), std::move(body), std::move(note));
}

void zvnHomeState::put(std::string path, base::Json body, std::string note) {
  sendAction(ActionKind::Put, std::move(path), std::move(body), std::move(note));
}

void zvnHomeState::del(std::string path, base::Json body, std::string note) {
  sendAction(ActionKind::Delete, std::move(path), std::move(body), std::move(note));
}

void zvnHomeState::sendAction(ActionKind kind, std::string path, base::Json body, std::string note) {
  // The task owns its path, body and note, since sendAction may have returned before it runs. It
  // reaches the state through this, so the state must outlive the task.
  auto started = spawn("home-action", [this, kind, path = std::move(path), body = std::move(body), note = std::move(note)](std::stop_token stop) {
    const base::http::Client client = actionClient();
    base::http::Request request;
    request.method = kind == ActionKind::Post ? "POST" : kind == ActionKind::Put ? "PUT" : "DELETE";
    request.url = hostURL(path);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = encodeBody(body);  // a map's keys come out in alphabetical order
    // A PUT reads at most 512 bytes, all that its error text can show; the others take up to 64 <<
    // 10 = 65536, though only their status counts.
    request.maxBodyBytes = kind == ActionKind::Put ? kRefusalBodyBytes : kActionReplyBytes;
    auto reply = client.send(request, stop);
    if (stop.stop_requested()) return;

    std::string error;
    if (!reply) {
      error = reply.error().text();
    } else if (!reply->success()) {
      if (kind == ActionKind::Put) {
        const std::string_view cut(reply->body.data(), base::utf8Floor(reply->body, kRefusalBodyBytes));
        error = std::string(base::trimSpace(cut));
        // An empty error means success below, so a refusal with a blank body has to get a text
        // here; otherwise the page would show the note.
        if (error.empty()) error = std::string(uitext::T("the host refused: ")) + reply->statusLine;
      } else {
        error = base::format("host returned %s", reply->statusLine);
      }
    }
    {
      // The lock ends with this block because refreshSettings locks mu_ itself. Error and note
      // change together, so an old note does not stay beside a new error.
      std::unique_lock lock(mu_);
      fields_.actionErr = error;
      fields_.actionNote = error.empty() ? note : std::string();
    }
    // Repeats all nine list and flag requests, so the page shows what the action changed. After a
    // success the redraw is asked for only when they are done; after an error, at once.
    if (error.empty()) refreshSettings(client, true, true, stop);
    invalidate();
  });
  if (started) return;
  {
    // No task runs in this case, so the error is recorded here, on the caller's thread.
    std::unique_lock lock(mu_);
    fields_.actionErr = started.error().text();
    fields_.actionNote.clear();
  }
  invalidate();
}

}  // namespace viewerapp
