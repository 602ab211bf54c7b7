// The new-key composer's calls to the host: the opening draft, a new number, the description of a
// choice, the host's folder chooser, the creation of the key and the editor's words.
//
// The host decides every rule and wording; the record comp only follows its answers. Descriptions
// may overlap: each choice takes a new Seq under the lock before its request starts, and an
// answer is applied only while its Seq is still the newest, so a slow answer to an older choice
// (or to a choice made before the composer was opened again) never overwrites a newer one. Busy
// keeps a folder pick and a creation from running twice or together. The new number and the
// refusal bodies are never logged.
#include <algorithm>
#include <utility>

#include "base/format.h"
#include "base/json.h"
#include "base/text.h"
#include "uitext/uitext.h"
#include "viewerapp/home/home_state.h"
#include "viewerapp/home/host_api.h"
#include "viewerapp/home/record_reader.h"

namespace viewerapp {

namespace {

// The host's refusal in words: the first 512 bytes of its answer, trimmed, or the status line
// (the prefix is not translated: the texts of the host and the transport are shown as they come).
std::string refusal(const base::http::Response& reply) {
  const std::string_view cut(reply.body.data(), base::utf8Floor(reply.body, kRefusalBodyBytes));
  std::string text(base::trimSpace(cut));
  if (text.empty()) text = "the host refused: " + reply.statusLine;
  return text;
}

std::string encodeBody(const base::Json& body) {
  try {
    return body.dump();
  } catch (const base::Json::exception&) {
    return "";
  }
}

// A composer record from "/api/capsentence", whatever the status.
base::Result<zvnComposer> fetchComposer(const base::http::Client& client, const std::string& url, std::stop_token stop,
                                        const base::Json* body) {
  base::Result<base::http::Response> reply =
      body == nullptr ? client.get(url, stop) : client.sendJSON("POST", url, encodeBody(*body), stop);
  if (!reply) return base::fail(reply.error());
  ZVN_TRY(std::string_view text, base::http::wholeBody(*reply));
  zvnComposer record;
  ZVN_TRY_VOID(decodeHostRecord(text, record));
  return record;
}

struct FolderPick {
  bool ok = false;
  std::string folder;
};

}  // namespace

void zvnHomeState::spawnComposer(std::string name, std::function<void(std::stop_token)> body) {
  auto started = spawn(std::move(name), std::move(body));
  if (started) return;
  {
    std::unique_lock lock(mu_);
    fields_.comp.Busy = false;
    fields_.comp.Err = started.error().text();
  }
  invalidate();
}

void zvnHomeState::openComposer() {
  spawnComposer("composer-open", [this](std::stop_token stop) {
    auto reply = fetchComposer(actionClient(), hostURL("/api/capsentence"), stop, nullptr);
    if (stop.stop_requested()) return;
    {
      std::unique_lock lock(mu_);
      zvnComposer& comp = fields_.comp;
      if (!reply) {
        comp.Err = std::string(uitext::T("could not ask this machine what a new key should open: ")) +
                   reply.error().text();
      } else {
        zvnComposer fresh = std::move(*reply);
        fresh.Seq = comp.Seq + 1;
        fresh.PinSeq = comp.PinSeq + 1;
        fresh.Created = comp.Created;
        fresh.Busy = false;
        fresh.Err = fresh.PinError;
        comp = std::move(fresh);
      }
    }
    invalidate();
  });
}

void zvnHomeState::regenerate() {
  spawnComposer("composer-number", [this](std::stop_token stop) {
    auto reply = fetchComposer(actionClient(), hostURL("/api/capsentence"), stop, nullptr);
    if (stop.stop_requested()) return;
    {
      std::unique_lock lock(mu_);
      zvnComposer& comp = fields_.comp;
      if (!reply) {
        comp.Err = std::string(uitext::T("could not generate a number: ")) + reply.error().text();
      } else {
        comp.Pin = reply->Pin;
        comp.PinSeq += 1;
        comp.Err = reply->PinError;
      }
    }
    invalidate();
  });
}

void zvnHomeState::composeCaps(std::vector<std::string> caps, std::string folder) {
  int64_t seq = 0;
  {
    std::unique_lock lock(mu_);
    zvnComposer& comp = fields_.comp;
    seq = ++comp.Seq;
    comp.Caps = caps;
    comp.Folder = folder;
    std::vector<zvnCap> rows = comp.Rows;
    for (zvnCap& row : rows) row.On = std::find(caps.begin(), caps.end(), row.Key) != caps.end();
    comp.Rows = std::move(rows);
  }
  invalidate();

  base::Json body = base::Json::object();
  body["caps"] = base::Json::array();
  for (const std::string& cap : caps) body["caps"].push_back(cap);
  body["folder"] = folder;
  spawnComposer("composer-caps", [this, seq, body = std::move(body)](std::stop_token stop) {
    auto reply = fetchComposer(actionClient(), hostURL("/api/capsentence"), stop, &body);
    if (stop.stop_requested()) return;
    {
      std::unique_lock lock(mu_);
      zvnComposer& comp = fields_.comp;
      if (comp.Seq > seq) return;  // a newer choice, or a new opening, came in between
      if (!reply) {
        comp.Err = std::string(uitext::T("could not read back what this key would open: ")) + reply.error().text();
      } else {
        comp.Caps = std::move(reply->Caps);
        comp.Folder = std::move(reply->Folder);
        comp.Rows = std::move(reply->Rows);
        comp.PresetName = std::move(reply->PresetName);
        comp.Custom = std::move(reply->Custom);
        comp.Sentence = std::move(reply->Sentence);
        comp.Wide = reply->Wide;
        comp.Err.clear();
      }
    }
    invalidate();
  });
}

void zvnHomeState::pickComposerFolder(std::vector<std::string> caps) {
  {
    std::unique_lock lock(mu_);
    if (fields_.comp.Busy) return;
    fields_.comp.Busy = true;
    fields_.comp.Err.clear();
  }
  invalidate();
  spawnComposer("composer-folder", [this, caps = std::move(caps)](std::stop_token stop) {
    const base::http::Client client(hostClientOptions(services_.timings.folderPickTimeout));
    base::http::Request request;
    request.url = hostURL("/api/folderpick");
    request.maxBodyBytes = kRefusalBodyBytes;
    auto reply = client.send(request, stop);
    if (stop.stop_requested()) return;

    std::string error;
    FolderPick pick;
    if (!reply) {
      error = reply.error().text();
    } else if (!reply->success()) {
      error = refusal(*reply);
    } else if (auto document = base::parseJson(reply->body, kRefusalBodyBytes); !document) {
      error = document.error().text();
    } else {
      RecordReader in(*document, "folder pick");
      in.boolean("ok", pick.ok);
      in.text("folder", pick.folder);
      if (auto read = in.status(); !read) error = read.error().text();
    }
    {
      std::unique_lock lock(mu_);
      fields_.comp.Busy = false;
      if (!error.empty()) fields_.comp.Err = error;
    }
    invalidate();
    if (error.empty() && pick.ok) composeCaps(caps, pick.folder);
  });
}

void zvnHomeState::createKey(std::string name, std::string pin, std::vector<std::string> caps, int64_t days,
                             std::string folder, bool once, std::string until) {
  {
    std::unique_lock lock(mu_);
    if (fields_.comp.Busy) return;
    fields_.comp.Busy = true;
    fields_.comp.Err.clear();
  }
  invalidate();

  base::Json body = base::Json::object();
  body["caps"] = base::Json::array();
  for (const std::string& cap : caps) body["caps"].push_back(cap);
  body["days"] = days;
  body["folder"] = std::move(folder);
  body["name"] = std::move(name);
  body["once"] = once;
  body["pin"] = std::move(pin);
  if (!until.empty()) body["until"] = std::move(until);
  spawnComposer("composer-create", [this, body = std::move(body)](std::stop_token stop) {
    const base::http::Client client = actionClient();
    base::http::Request request;
    request.method = "POST";
    request.url = hostURL("/api/pins");
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = encodeBody(body);  // keys in alphabetical order
    request.maxBodyBytes = kRefusalBodyBytes;
    auto reply = client.send(request, stop);
    if (stop.stop_requested()) return;

    std::string error;
    if (!reply) {
      error = reply.error().text();
    } else if (!reply->success()) {
      error = refusal(*reply);
    }
    {
      std::unique_lock lock(mu_);
      zvnComposer& comp = fields_.comp;
      comp.Busy = false;
      comp.Err = error;
      if (error.empty()) {
        comp.Created += 1;
        fields_.actionErr.clear();
        fields_.actionNote = "Key created. Give the number to the person who needs it \u2014 it is not shown again.";
      }
    }
    if (error.empty()) refreshSettings(client, true, true, stop);
    invalidate();
  });
}

void zvnHomeState::fetchGrantWords() {
  auto started = spawn("composer-words", [this](std::stop_token stop) {
    auto reply = fetchComposer(actionClient(), hostURL("/api/capsentence"), stop, nullptr);
    if (stop.stop_requested() || !reply) return;  // quiet: every opening brings the words too
    {
      std::unique_lock lock(mu_);
      zvnComposer& comp = fields_.comp;
      comp.Levels = std::move(reply->Levels);
      comp.Lives = std::move(reply->Lives);
      if (comp.Custom.empty()) comp.Custom = std::move(reply->Custom);
    }
    invalidate();
  });
  (void)started;  // nothing is shown for the words; the next opening of the composer asks again
}

}  // namespace viewerapp
