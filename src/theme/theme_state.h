// ThemeState: the colour mode of the process, its file "theme.json", the system appearance
// and the watchers told when the effective appearance may have changed.
//
// The process has one (theme.h); tests make their own with a temporary data folder, a fake
// probe and a scheduler on a manual clock.
//
// Threads and locks: any thread may call any method.
//   - modeMutex_ (read-write) guards mode_ and loaded_. Load holds it while it reads the file
//     and calls the fallback, once per process; Current and Resolve take it shared.
//   - writeMutex_ serialises writes of the file, so the file always ends with the last Set.
//   - watchers_->mutex guards the watcher map; callbacks run after it is released.
//   - The system flags and the revision counter are atomics.
//   Lock order: writeMutex_, then modeMutex_. The watcher mutex is never held together with
//   either.
// While the mode follows the system, one scheduler timer asks the system every pollInterval;
// each question runs as a task of its own (at most one at a time), never on the timer thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "base/scheduler.h"
#include "base/task.h"
#include "theme/appearance.h"
#include "theme/mode.h"

namespace theme {

// How often the system appearance is asked again while the mode follows it.
inline constexpr std::chrono::seconds kSystemPollInterval{10};

// The mode of older preference files: a stored dark choice gives Nightshine, a light one
// Sunshine; nullopt when none is stored. Called under the mode lock: it must not call back.
using LegacyFallback = std::function<std::optional<Mode>()>;

// The full path of a file of the data directory.
using DataPath = std::function<std::string(std::string_view name)>;

// The file in the program's data directory (appdir::Path).
std::string defaultDataPath(std::string_view name);

struct ThemeOptions {
  DataPath dataPath = defaultDataPath;
  AppearanceProbe probe = probeSystemAppearance;
  base::Scheduler* scheduler = nullptr;  // nullptr: base::Scheduler::shared()
  base::Duration pollInterval = kSystemPollInterval;
};

inline constexpr std::string_view kThemeFileName = "theme.json";

class ThemeState {
 public:
  explicit ThemeState(ThemeOptions options = {});
  ~ThemeState();
  ThemeState(const ThemeState&) = delete;
  ThemeState& operator=(const ThemeState&) = delete;

  // The first call reads "theme.json" (then the fallback, then Nightshine); later calls return
  // the current mode. Never writes the file, never raises the revision.
  Mode Load(const LegacyFallback& fallback = {});
  Mode Current() const;
  // Makes the mode current and writes the file (even when nothing changed); a file that did not
  // load is kept as "theme.json.bad" first, and a failed write is reported through
  // base::reportSaveFailure. A change — or the first Set of the process — raises the revision and
  // tells the watchers.
  void Set(Mode mode);

  // System becomes Sunshine when the system answered light, else Nightshine; other modes stay.
  // The first resolution of System asks the system once (waiting for the answer) and starts
  // the poll.
  Mode Resolve(Mode mode);
  // Nightshine when the mode resolves to Nightshine, else Sunshine.
  Mode Surface(Mode mode);
  // Sunshine only when the mode resolves to Sunshine, else Nightshine.
  Mode Chrome(Mode mode);
  bool SurfaceIsDark(Mode mode) { return Surface(mode) == Mode::Nightshine; }
  bool ChromeIsDark(Mode mode) { return Chrome(mode) == Mode::Nightshine; }

  // Registers a callback; the returned remover removes exactly that registration and may be
  // called any number of times, also after this object is gone. An empty callback registers
  // nothing. Callbacks run on the thread that raised the revision and may call Watch or a remover.
  std::function<void()> Watch(std::function<void()> callback);
  uint64_t Revision() const { return revision_.load(std::memory_order_acquire); }

  bool systemPrefersDark() const { return systemDark_.load(std::memory_order_acquire); }
  bool systemAnswered() const { return systemAnswered_.load(std::memory_order_acquire); }

 private:
  struct Watchers {
    std::mutex mutex;
    std::map<uint64_t, std::function<void()>> callbacks;
    uint64_t nextId = 0;
  };

  std::optional<Mode> readStoredMode() const;
  base::Status writeStoredMode(Mode mode) const;
  // Asks the system and stores the flags; true when either flag changed.
  bool probeSystem();
  void startSystemPoll();
  void pollTick();
  void announceChange();

  const ThemeOptions options_;
  base::Scheduler& scheduler_;

  mutable std::shared_mutex modeMutex_;
  Mode mode_ = Mode::Nightshine;
  bool loaded_ = false;
  std::mutex writeMutex_;

  std::atomic<bool> systemDark_{false};
  std::atomic<bool> systemAnswered_{false};
  std::atomic<uint64_t> revision_{0};
  std::shared_ptr<Watchers> watchers_ = std::make_shared<Watchers>();

  std::once_flag pollStarted_;
  std::atomic<base::TimerId> pollTimer_{0};
  std::atomic<bool> probing_{false};
  base::TaskGroup probeTasks_;
};

}  // namespace theme
