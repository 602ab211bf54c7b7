// What a fake host's sessions share: the options, the current script, the message log, the
// file side and the upgrade secrets of the live sessions, keyed by their fingerprints.
//
// Threads: mutex guards script and live; the log has its own lock; inbound is atomic. Nothing
// here is held across I/O.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "e2e/e2e.h"
#include "fakehost/file_side.h"
#include "fakehost/message_log.h"
#include "fakehost/options.h"
#include "fakehost/viewer_roster.h"

namespace fakehost {

struct HostCore {
  explicit HostCore(Options opts)
      : options(std::move(opts)),
        clock(options.clock != nullptr ? *options.clock : base::systemClock()),
        log(clock),
        script(options.script) {
    log.setOnLog(options.onLog);
    if (options.handover) roster = std::make_unique<ViewerRoster>(clock);
  }

  Script currentScript() {
    std::lock_guard lock(mutex);
    return script;
  }
  void setScript(Script next) {
    std::lock_guard lock(mutex);
    script = std::move(next);
  }
  void addLive(const std::string& fingerprint, const e2e::Key& secret) {
    std::lock_guard lock(mutex);
    live[fingerprint] = secret;
  }
  void removeLive(const std::string& fingerprint) {
    std::lock_guard lock(mutex);
    live.erase(fingerprint);
  }
  std::optional<e2e::Key> liveSecret(const std::string& fingerprint) {
    std::lock_guard lock(mutex);
    auto it = live.find(fingerprint);
    if (it == live.end()) return std::nullopt;
    return it->second;
  }

  const Options options;
  base::Clock& clock;
  MessageLog log;
  std::atomic<uint64_t> inbound{0};  // sealed messages received, all sessions
  // The viewers attached and the hand-over between them (viewer_roster.h); null unless
  // Options::handover.
  std::unique_ptr<ViewerRoster> roster;
  // The file side when the host shares a folder; set once before the host listens.
  std::shared_ptr<FileSide> files;
  // An upgraded session heard from the viewer: the live session with that fingerprint (not the
  // new one, `by`) is dropped. Set once by the host before it listens.
  std::function<void(const std::string& fingerprint, uint64_t by)> onUpgraded;

 private:
  std::mutex mutex;
  Script script;                          // guarded by mutex
  std::map<std::string, e2e::Key> live;   // guarded by mutex
};

}  // namespace fakehost
