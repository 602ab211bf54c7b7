/*
 * Holds the current mode, keeps it in a small JSON file and tells watchers when the effective
 * appearance may have changed. Set updates memory first, then the file, then announces. Resolving
 * System for the first time asks the system on the calling thread and starts a repeating timer,
 * whose ticks hand later questions to a task. Set and those tasks both end in announceChange,
 * which raises the revision and runs the callbacks with none of this object's locks held.
 */
#include "theme/theme_state.h"

#include <exception>
#include <utility>
#include <vector>

#include "appdir/appdir.h"
#include "base/files.h"
#include "base/json.h"
#include "base/stored_file.h"
#include "base/stdlog.h"

namespace theme {
namespace {

// "theme.json" holds one short object; anything longer is not ours.
constexpr size_t kMaxThemeFileBytes = 64 << 10;
constexpr base::StoredFileRules kThemeFileRules{.maxBytes = kMaxThemeFileBytes};

std::optional<Mode> parseStoredMode(std::string_view text) {
  auto json = base::parseJson(text, kMaxThemeFileBytes);
  if (!json || !json->is_object()) return std::nullopt;
  std::string name;
  if (!base::readMember(*json, "theme", name)) return std::nullopt;
  return Parse(name);
}

}  // namespace

std::string defaultDataPath(std::string_view name) { return appdir::Path(name); }

ThemeState::ThemeState(ThemeOptions options)
    : options_(std::move(options)),
      scheduler_(options_.scheduler != nullptr ? *options_.scheduler : base::Scheduler::shared()) {}

// Timer 0 means the poll never started. The cancel comes before the join because a tick can spawn
// another task, and the join is needed because a running probe still uses this object's members.
ThemeState::~ThemeState() {
  if (const base::TimerId timer = pollTimer_.load(); timer != 0) scheduler_.cancel(timer);
  probeTasks_.requestStop();
  probeTasks_.join();
}

std::optional<Mode> ThemeState::readStoredMode() const {
  auto bytes = base::readStoredFile(options_.dataPath(kThemeFileName), kThemeFileRules);
  // A failed read and a read that yields no content both count as nothing stored, so Load moves on
  // to its fallback.
  if (!bytes || !*bytes) return std::nullopt;
  return parseStoredMode(**bytes);
}

base::Status ThemeState::writeStoredMode(Mode mode) const {
  const std::string path = options_.dataPath(kThemeFileName);
  base::OrderedJson stored = base::OrderedJson::object();
  stored["theme"] = std::string(String(mode));
  ZVN_TRY_VOID(base::makeDirs(base::dirName(path)));
  // A file that did not load is kept as "theme.json.bad" rather than overwritten.
  ZVN_TRY_VOID(base::keepUndecodableStoredFile(path, kThemeFileRules, [](std::string_view text) {
    // Uses the same parser as Load, so valid JSON with an unknown mode, such as {"theme":"blue"},
    // also counts as not loaded.
    return parseStoredMode(text).has_value();
  }));
  base::AtomicWriteOptions write;
  write.mode = 0644;
  return base::writeFileAtomic(path, stored.dump(), write);
}

Mode ThemeState::Load(const LegacyFallback& fallback) {
  std::unique_lock lock(modeMutex_);
  if (loaded_) return mode_;
  // Set whatever the source turns out to be, so a missing file is not looked up again and a later
  // fallback is ignored.
  loaded_ = true;
  if (const auto stored = readStoredMode()) {
    mode_ = *stored;
    return mode_;
  }
  if (fallback) {
    if (const auto legacy = fallback()) {
      mode_ = normalized(*legacy);
      return mode_;
    }
  }
  mode_ = Mode::Nightshine;
  return mode_;
}

Mode ThemeState::Current() const {
  std::shared_lock lock(modeMutex_);
  return mode_;
}

void ThemeState::Set(Mode mode) {
  mode = normalized(mode);
  bool changed = false;
  base::Status written;
  {
    std::lock_guard write(writeMutex_);
    {
      std::unique_lock lock(modeMutex_);
      // With !loaded_, a first Set(Nightshine) counts as a change although mode_ already holds
      // that default.
      changed = !loaded_ || mode != mode_;
      mode_ = mode;
      loaded_ = true;
    }
    // Written under writeMutex_ but after modeMutex_ is released, so Current and Resolve do not
    // wait for the disk.
    written = writeStoredMode(mode);
  }
  // The mode still changes for this process when the file cannot be written.
  if (!written) base::reportSaveFailure(base::SavedThing::Theme, base::Error::wrap("theme", written.error()));
  // Both locks are released by now, so a watcher may call Current or even Set without deadlock.
  if (changed) announceChange();
}

Mode ThemeState::Resolve(Mode mode) {
  mode = normalized(mode);
  if (mode != Mode::System) return mode;
  // Threads arriving during the first question wait here until it is answered, so none of them
  // decides from flags that were never filled in.
  std::call_once(pollStarted_, [this] { startSystemPoll(); });
  // No answer leaves both flags false, which gives Nightshine; Sunshine needs an answer that was
  // not dark.
  return systemAnswered() && !systemPrefersDark() ? Mode::Sunshine : Mode::Nightshine;
}

// Surface and Chrome test for opposite ends, which is what splits Sunrise: it equals neither, so
// Surface gives Sunshine and Chrome gives Nightshine.
Mode ThemeState::Surface(Mode mode) { return Resolve(mode) == Mode::Nightshine ? Mode::Nightshine : Mode::Sunshine; }

Mode ThemeState::Chrome(Mode mode) { return Resolve(mode) == Mode::Sunshine ? Mode::Sunshine : Mode::Nightshine; }

bool ThemeState::probeSystem() {
  const bool wasDark = systemPrefersDark();
  const bool wasAnswered = systemAnswered();
  const Appearance answer = options_.probe ? options_.probe() : Appearance::NoAnswer;
  const bool dark = answer == Appearance::Dark;
  const bool answered = answer != Appearance::NoAnswer;
  systemDark_.store(dark, std::memory_order_release);
  systemAnswered_.store(answered, std::memory_order_release);
  return dark != wasDark || answered != wasAnswered;
}

void ThemeState::startSystemPoll() {
  // The result is not announced: the Resolve call that led here reads the new flags itself.
  probeSystem();
  pollTimer_.store(scheduler_.runEvery(options_.pollInterval, [this] { pollTick(); }));
}

// The timer keeps running after the mode leaves System; its ticks then return early, and asking
// resumes once System is chosen again.
void ThemeState::pollTick() {
  // On the scheduler's thread: only decide, the question itself runs as a task.
  if (Current() != Mode::System) return;
  // Testing and setting in one step lets a single tick win, so probes slower than the interval do
  // not pile up.
  if (probing_.exchange(true)) return;  // the previous question is still out
  auto started = probeTasks_.spawn("theme-probe", [this](std::stop_token stop) {
    const bool changed = probeSystem();
    // Cleared before the watchers run, so a slow callback does not hold up the next question.
    probing_.store(false);
    if (changed && !stop.stop_requested()) announceChange();
  });
  // No task this time: the next tick asks again.
  if (!started) probing_.store(false);
}

void ThemeState::announceChange() {
  // Raised before the callbacks, so a watcher that compares Revision() already sees the new
  // number.
  revision_.fetch_add(1, std::memory_order_acq_rel);
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(watchers_->mutex);
    callbacks.reserve(watchers_->callbacks.size());
    // Copied so that a callback can take the watcher mutex itself through Watch or a remover. A
    // callback removed after the copy may still run once.
    for (const auto& [id, callback] : watchers_->callbacks) callbacks.push_back(callback);
  }
  for (const auto& callback : callbacks) {
    try {
      callback();
    } catch (const std::exception& e) {
      base::logf("theme: a watcher failed: %s", e.what());
    }
  }
}

std::function<void()> ThemeState::Watch(std::function<void()> callback) {
  if (!callback) return [] {};
  uint64_t id = 0;
  {
    std::lock_guard lock(watchers_->mutex);
    id = watchers_->nextId++;
    watchers_->callbacks.emplace(id, std::move(callback));
  }
  // The weak pointer lets a remover outlive this object. Ids are not reused, so a repeated call
  // erases nothing.
  return [weak = std::weak_ptr<Watchers>(watchers_), id] {
    const auto watchers = weak.lock();
    if (!watchers) return;
    std::lock_guard lock(watchers->mutex);
    watchers->callbacks.erase(id);
  };
}

}  // namespace theme
