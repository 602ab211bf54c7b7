// A home built with the host inside this process, on a tall headless window, whose host API is the
// fake local host: its key lists are the fake's, read into the state as the monitor would, and
// every change the pages send arrives there.
#pragma once

#include <string>
#include <vector>

#include "fakelocalhost/fake_local_host.h"
#include "home_page_fixture.h"

namespace viewerapp::home_page_testing {

using base::Json;

inline Json capJson(std::string key, bool on, std::string label = {}) {
  return Json{{"key", key}, {"label", label.empty() ? key : label}, {"on", on}, {"detail", ""}};
}

inline Json keyJson(std::string id, std::string name, Json caps = Json::array(), std::string expiry = "never expires",
                    std::string folder = {}) {
  return Json{{"id", id},         {"name", name},        {"level", ""},        {"folder", folder}, {"summary", ""},
              {"sentence", ""},   {"wide", false},       {"caps", caps},       {"expiry", expiry}, {"lastUsed", ""}};
}

class KeysPageTest : public HomePageTest {
 protected:
  KeysPageTest() {
    auto host = fakelocalhost::FakeLocalHost::start();
    if (!host) throw std::runtime_error(host.error().text());
    host_ = std::move(*host);
    size_ = {1200, 4000};
  }
  ~KeysPageTest() override { home_.reset(); }  // its tasks end before the host goes

  zvnHome& makeKeysHome(bool embedded = true) {
    harness();
    zvnHomeOptions o = options();
    o.services.hostAPIBase = host_->baseURL();
    o.services.timings.hostActionTimeout = std::chrono::seconds(4);
    o.embeddedHost = embedded;
    home_ = newZVNHome([this] { redraws_.fetch_add(1); }, [](const std::string&, const std::string&) {},
                       std::move(o));
    return *home_;
  }

  // A click where the last frame drew the control, and the frame that acts on it.
  void clickOn(gx::Tag tag) {
    HomePageTest::clickOn(tag);
    frame();
  }

  // The host answers: its status and every list read into the state, as the monitor does.
  void bringOnline() {
    home_->state->update([&](zvnHomeFields& f) {
      f.online = true;
      f.host.ID = "4839201175";
      f.host.Name = "fake-host";
    });
    readLists();
  }
  void readLists() { home_->state->refreshSettings(home_->state->actionClient(), false, true); }

  // The words of the row editor and the composer.
  void setWords(Json levels, Json lives, std::string custom = "Custom") {
    Json draft = host_->resource("/api/capsentence");
    draft["levels"] = std::move(levels);
    draft["lives"] = std::move(lives);
    draft["custom"] = std::move(custom);
    host_->setResource("/api/capsentence", draft);
  }

  // Navigates to the Keys page through the rail and waits for the words to arrive.
  void openKeys() {
    frame();
    clickOn(&home_->shareNav);
    frame();
    clickOn(&home_->keysNav);
    frame();
    ASSERT_EQ(home_->section, kSectionKeys);
    for (int i = 0; i < 1500 && home_->state->frame().comp.Lives.empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(home_->state->frame().comp.Lives.empty())
        << host_->count("GET", "/api/capsentence") << " asks; online " << home_->state->frame().online << "; "
        << text();
    frame();
  }

  void waitFor(const std::function<bool()>& pred) {
    for (int i = 0; i < 1500 && !pred(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(pred());
  }

  // The body of the last request of method and path.
  Json lastBody(const std::string& method, const std::string& path) {
    Json body;
    for (const auto& r : host_->requests()) {
      if (r.method == method && r.path == path) body = Json::parse(r.body);
    }
    return body;
  }
  // Waits for the n-th request of method and path and for its note or error to reach the page.
  Json sent(const std::string& method, const std::string& path, size_t n = 1) {
    EXPECT_TRUE(host_->waitForCount(method, path, n, std::chrono::seconds(5))) << method << " " << path;
    return lastBody(method, path);
  }
  std::string actionNote() {
    std::string note;
    waitFor([&] {
      note = home_->state->frame().actionNote;
      return !note.empty();
    });
    return note;
  }
  void clearOutcome() {
    home_->state->update([](zvnHomeFields& f) {
      f.actionNote.clear();
      f.actionErr.clear();
    });
  }

  std::unique_ptr<fakelocalhost::FakeLocalHost> host_;
};

}  // namespace viewerapp::home_page_testing
