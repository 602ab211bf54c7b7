// Sessions for tests: an App over a temporary preference store, its own key store and registry,
// a recorded quiet log and recording stand-ins for the files and side services; a link over an
// in-memory pipe the test plays the host on, or a real fake host on loopback.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/scheduler.h"
#include "base/task.h"
#include "fakehost/fake_host.h"
#include "relay/client.h"
#include "support/eventually.h"
#include "viewerapp/launch/session_parts.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/link_limits.h"
#include "viewerapp/session/prefs_fixture.h"
#include "viewerapp/session/link_fixture.h"

namespace viewerapp::testing_support {

using namespace std::chrono_literals;

inline constexpr auto kEventually = std::chrono::seconds(15);

// Polls pred every 2 ms until it holds or the limit passes (real time).
inline bool eventually(const std::function<bool()>& pred, base::Duration limit = kEventually) {
  return testsupport::eventually(pred, limit, 2ms);
}

// Calls as lines ("stopDrive", "signalDL connection dropped", ...), under a lock.
class CallLog {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool has(const std::string& line) const {
    std::lock_guard lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class RecordingFiles final : public FileServices {
 public:
  explicit RecordingFiles(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  void linkInstalled() override { log_->add("linkInstalled"); }
  void transferWorker(std::shared_ptr<client>) override { log_->add("transferWorker"); }
  void onFile(bool isMeta, std::span<const uint8_t> bytes) override {
    log_->add(std::string("onFile ") + (isMeta ? "meta " : "bytes ") + std::string(bytes.begin(), bytes.end()));
  }
  void onFileResult(const wire::Msg& msg) override { log_->add("onFileResult " + msg.Name); }
  void onFsxAnswer(const wire::Msg& msg) override { log_->add("onFsxAnswer " + std::to_string(msg.ID)); }
  void onListing(const wire::Msg& msg) override { log_->add("onListing " + msg.Path); }
  void onFsError(const wire::Msg& msg) override { log_->add("onFsError " + msg.Name + ": " + msg.Error); }
  void localBrowse(const std::string& path, const std::string& child) override {
    log_->add("localBrowse " + path + (child.empty() ? "" : " " + child));
  }
  void remoteBrowse(const std::string& path, const std::string& child) override {
    log_->add("remoteBrowse " + path + (child.empty() ? "" : " " + child));
  }
  void setLocalNote(std::string text) override { log_->add("setLocalNote " + text); }
  void setRemoteNote(std::string text) override { log_->add("setRemoteNote " + text); }
  void remoteRequestLost() override { log_->add("remoteRequestLost"); }
  filesView view() override { return {}; }
  void localUp() override { log_->add("localUp"); }
  void remoteUp() override { log_->add("remoteUp"); }
  void computeRemoteSuggest(const std::string& typed) override { log_->add("computeRemoteSuggest " + typed); }
  void newLocalFolder(const std::string& dir, const std::string& name) override {
    log_->add("newLocalFolder " + dir + " " + name);
  }
  void newRemoteFolder(const std::string& dir, const std::string& name) override {
    log_->add("newRemoteFolder " + dir + " " + name);
  }
  void renameLocal(const std::string& dir, const std::string& from, const std::string& to) override {
    log_->add("renameLocal " + dir + " " + from + " " + to);
  }
  void renameRemote(const std::string& dir, const std::string& from, const std::string& to) override {
    log_->add("renameRemote " + dir + " " + from + " " + to);
  }
  void deleteLocalItems(const std::string& dir, const std::vector<wire::DirEntry>& entries) override {
    log_->add("deleteLocalItems " + dir + " " + std::to_string(entries.size()));
  }
  void deleteRemoteItems(const std::string& dir, const std::vector<wire::DirEntry>& entries) override {
    log_->add("deleteRemoteItems " + dir + " " + std::to_string(entries.size()));
  }
  void offerResume() override { log_->add("offerResume"); }
  void signalDL(std::optional<base::Error> result) override {
    log_->add("signalDL " + (result ? result->text() : std::string("done")));
  }
  void closeDownloadFile() override { log_->add("closeDownloadFile"); }
  bool transferHoldsLink() override { return holdsLink; }
  void stopDrive() override { log_->add("stopDrive"); }
  void resetForNewTarget() override { log_->add("files resetForNewTarget"); }
  driveCheck checkDriveDriver() override {
    log_->add("checkDriveDriver");
    std::lock_guard lock(driveMu);
    return driverVerdict;
  }
  void mountDrive(const std::string& folder) override { log_->add("mountDrive " + folder); }
  void unmountDrive() override { log_->add("unmountDrive"); }
  void openDrive() override { log_->add("openDrive"); }
  std::string driveMount() override {
    std::lock_guard lock(driveMu);
    return mountPoint;
  }
  std::string driveMsg() override {
    std::lock_guard lock(driveMu);
    return message;
  }

  // What the drive calls answer; set under driveMu.
  std::mutex driveMu;
  driveCheck driverVerdict{true, ""};
  std::string mountPoint, message;

  std::atomic<bool> holdsLink{false};

 private:
  std::shared_ptr<CallLog> log_;
};

class RecordingSide final : public SideServices {
 public:
  explicit RecordingSide(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  void startAudioPlayback(int64_t rate) override { log_->add("startAudioPlayback " + std::to_string(rate)); }
  void stopAudioPlayback() override { log_->add("stopAudioPlayback"); }
  void resumeAudio() override { log_->add("resumeAudio"); }
  void onAudio(std::span<const uint8_t>) override { log_->add("onAudio"); }
  void startClipboard() override { log_->add("startClipboard"); }
  void stopClipboard() override { log_->add("stopClipboard"); }
  base::Status setClipboardText(const std::string& text) override {
    log_->add("setClipboardText " + text);
    return base::ok();
  }
  base::Status setClipboardImage(const std::string& png) override {
    log_->add("setClipboardImage " + std::to_string(png.size()));
    return base::fail("pasteboard: refused");
  }
  bool handleHandover(const wire::Msg& msg) override {
    log_->add("handleHandover " + msg.Kind);
    return true;
  }
  std::vector<wire::Viewer> Viewers() const override { return {}; }
  std::vector<viewerLine> Lines() const override { return {}; }
  int Others() const override { return 0; }
  std::optional<controlAsk> Ask() const override { return std::nullopt; }
  bool Pending() const override { return false; }
  void RequestControl(const std::string& reason) override { log_->add("RequestControl " + reason); }
  void AnswerControlRequest(const std::string& answer) override { log_->add("AnswerControlRequest " + answer); }
  void SendViewerMessage(const std::string& text) override { log_->add("SendViewerMessage " + text); }
  base::Status addTunnel(int port, const std::string& target) override {
    log_->add("addTunnel " + std::to_string(port) + " " + target);
    return base::ok();
  }
  void removeTunnel(int port) override { log_->add("removeTunnel " + std::to_string(port)); }
  std::vector<tunnelInfo> tunnelSnapshot() const override { return {}; }
  void onTunnel(std::span<const uint8_t>) override { log_->add("onTunnel"); }
  void closeTunnelStreams() override { log_->add("closeTunnelStreams"); }
  void resetForNewTarget() override { log_->add("side resetForNewTarget"); }

 private:
  std::shared_ptr<CallLog> log_;
};

// A quiet log that keeps each line with the time it was written on a given clock.
class QuietRecorder {
 public:
  explicit QuietRecorder(base::Clock& clock) : clock_(clock) {}
  std::function<void(std::string_view)> writer() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.push_back({std::string(line), clock_.now()});
    };
  }
  struct Line {
    std::string text;
    base::SteadyTime at;
  };
  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  size_t count(std::string_view prefix) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(),
                                             [&](const Line& l) { return l.text.starts_with(prefix); }));
  }

 private:
  base::Clock& clock_;
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

class SessionTest : public PrefsTest {
 protected:
  SessionTest() : keys_(*store_), quiet_(base::systemClock()) {}

  ~SessionTest() override { endSessions(); }

  // Disconnects every session the test made, waits for their tasks and lets the sessions go. A
  // fixture whose members those tasks still use (a saver they hand rows to, a host, a clock)
  // calls it in its own destructor or TearDown, before the members go.
  void endSessions() {
    for (auto& app : apps_) app->disconnect();
    EXPECT_TRUE(base::waitForBackgroundTasks(std::chrono::seconds(20))) << "session tasks did not end";
    apps_.clear();
  }

  AppServices services(base::Clock* clock = nullptr) {
    AppServices out;
    out.prefs = store_.get();
    out.keys = &keys_;
    out.registry = &registry_;
    out.clock = clock;
    out.quiet = quiet_.writer();
    out.makeFiles = [log = calls_](App&) { return std::make_unique<RecordingFiles>(log); };
    out.makeSide = [log = calls_](App&) { return std::make_unique<RecordingSide>(log); };
    out.selfMirror = [](std::string_view, int64_t) { return false; };
    // A relay client without endpoints: an ID's lookup fails at once, off the network.
    RelayClientOptions noRelay;
    noRelay.relay.relay = &noRelay_;
    out.relay = std::make_shared<RelayClientDialing>(noRelay);
    return out;
  }

  std::shared_ptr<App> makeApp(std::string host, int port, AppServices with) {
    auto app = newApp(std::move(host), port, "viewer-test", true, withSessionParts(std::move(with)));
    apps_.push_back(app);
    return app;
  }
  std::shared_ptr<App> makeApp(std::string host = "10.0.0.5", int port = 9150) {
    return makeApp(std::move(host), port, services());
  }

  static RecordingFiles& files(App& app) { return static_cast<RecordingFiles&>(app.files()); }

  // Installs a keyed in-memory link as connect would after the key exchange; the test plays the
  // host on pipe.hostEnd.
  void installPipe(App& app, KeyedPipe& pipe) {
    app.setState(kStateConnecting, "");
    ASSERT_TRUE(app.startSession(pipe.link));
    // The link's transfer worker starts on a task of its own: let it report, so that its line
    // never lands in the middle of what a test then records.
    EXPECT_TRUE(eventually([&] { return calls_->has("transferWorker"); }));
  }

  bool logHas(App& app, const std::string& line) {
    const auto lines = app.logSnapshot();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  static wire::Msg msg(std::string kind) {
    wire::Msg out;
    out.Kind = std::move(kind);
    return out;
  }
  static wire::Msg consent(std::string state, std::string resume = {}) {
    wire::Msg out = msg("consent");
    out.State = std::move(state);
    out.Resume = std::move(resume);
    return out;
  }

  relay::Client noRelay_{relay::ClientOptions{}};
  // Timers on manualClock_ (the session's held redraws, say), made on first use.
  base::Scheduler& manualScheduler() {
    if (!manualScheduler_) manualScheduler_ = std::make_unique<base::Scheduler>(manualClock_);
    return *manualScheduler_;
  }

  // A test's scaled time. A member, not a local of the test: background tasks a session started
  // (remembering the host, say) may still read it until the destructor has waited for them.
  base::ManualClock manualClock_;
  // After the clock it runs on, before the sessions whose timers it holds.
  std::unique_ptr<base::Scheduler> manualScheduler_;
  KeyStore keys_;
  LiveRegistry registry_;
  std::shared_ptr<CallLog> calls_ = std::make_shared<CallLog>();
  QuietRecorder quiet_;
  std::vector<std::shared_ptr<App>> apps_;
};

// The viewer's control messages as the host received them, decoded, and each one's bytes as
// they came off the link (opened, not decoded again). The host's opener follows the sealing
// order, so every message is opened once; later calls return everything so far.
class HostInbox {
 public:
  explicit HostInbox(KeyedPipe& pipe) : pipe_(pipe) {}
  std::vector<wire::Msg> sent() {
    std::lock_guard lock(mutex_);
    openNewLocked();
    return messages_;
  }
  // The control messages' plain bytes, in the order sent; the same messages as sent().
  std::vector<std::string> sentBytes() {
    std::lock_guard lock(mutex_);
    openNewLocked();
    return bytes_;
  }

 private:
  void openNewLocked() {
    const auto written = pipe_.written();
    for (; opened_ < written.size(); ++opened_) {
      const auto& message = written[opened_];
      if (message.empty()) continue;
      const uint8_t channel = message[0];
      auto plain = pipe_.hostOpener->Open(std::span<const uint8_t>(message).subspan(1),
                                          std::span<const uint8_t>(&channel, 1));
      if (!plain || channel != kChannelControl) continue;
      std::string text(reinterpret_cast<const char*>(plain->data()), plain->size());
      if (auto decoded = wire::decodeMsg(text)) {
        messages_.push_back(*decoded);
        bytes_.push_back(std::move(text));
      }
    }
  }

  KeyedPipe& pipe_;
  std::mutex mutex_;
  size_t opened_ = 0;
  std::vector<wire::Msg> messages_;
  std::vector<std::string> bytes_;
};

inline std::vector<std::string> kindsOf(const std::vector<wire::Msg>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.Kind);
  return out;
}

}  // namespace viewerapp::testing_support
