/*
 * Finds the host program, launches it detached from the viewer's terminal and mirrors its status
 * into the home state. The monitor task makes one trial poll in begin, whose failure hands the
 * launch to a separate task, and then ticks until stop is requested. Each tick polls, writes the
 * outcome into the shared fields, refreshes the lists and compares a text built from those fields
 * to decide on a redraw. The launch and the ticks meet in the starting and online flags: startHost
 * sets starting, and a good poll, a failed launch or a failed exit clears it.
 */
#include "viewerapp/home/host_supervisor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <type_traits>

#include "base/files.h"
#include "base/format.h"
#include "base/process.h"
#include "base/text.h"
#include "dbg/quiet.h"
#include "viewerapp/home/home_state.h"
#include "viewerapp/home/host_api.h"
#include "viewerapp/session/startup.h"

namespace viewerapp {
namespace {

// How often the reaper looks at its stop token while the host program runs.
constexpr auto kReaperPoll = std::chrono::milliseconds(250);

}  // namespace

// [SECTION] Finding the host program

bool zvnExecutable(const std::string& path) {
  // An empty path or a failed stat counts as not usable. The mask tests all three execute bits at
  // once: mode 0644 gives 0 and is refused, 0744 gives 0100 and passes, even if that bit does not
  // apply to the current user.
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return false;
  return !S_ISDIR(info.st_mode) && (info.st_mode & 0111) != 0;
}

// Only builds paths and touches no disk. Order is what matters, because the search takes the first
// usable one. A bundle yields 4 × 3 + 1 + 5 = 18 paths, any other folder the last five.
std::vector<std::string> zvnHostCandidates(std::string_view exeDir) {
  using base::joinPath;
  std::vector<std::string> out;
  const std::string dir(exeDir);
  if (base::baseName(dir) == "MacOS") {
    // For "/Applications/ZVN.app/Contents/MacOS", contents is "/Applications/ZVN.app/Contents" and
    // beside is "/Applications".
    const std::string contents = base::dirName(dir);
    const std::string beside = base::dirName(base::dirName(contents));  // the folder that holds the bundle
    const std::string helpers = joinPath(contents, "Helpers");
    for (const char* name : {"ZVN Combo", "ZVN Host", "zvn-combo", "zvn-host"}) {
      const std::string app = std::string(name) + ".app";
      out.push_back(joinPath(helpers, joinPath(app, "Contents/MacOS/zvn-combo")));
      out.push_back(joinPath(helpers, joinPath(app, "Contents/MacOS/zvn-host")));
      out.push_back(joinPath(beside, joinPath(app, "Contents/MacOS/zvn-combo")));
    }
    out.push_back(joinPath(helpers, "zvn-combo"));
  }
  for (const char* name : {"zvn-combo", "components/zvn-combo", "zvn-host", "components/zvn-host", "Quorvath"})
    out.push_back(joinPath(dir, name));
  return out;
}

base::Result<std::string> zvnHostBinaryFrom(std::string_view envValue, std::string_view exeDir,
                                            const std::function<bool(const std::string&)>& usable) {
  const std::string fromEnv(base::trimSpace(envValue));
  // A value that is blank after trimming counts as unset, and one that names an unusable file is
  // no error either: the search goes on to the candidates.
  if (!fromEnv.empty() && usable(fromEnv)) return fromEnv;
  for (const std::string& candidate : zvnHostCandidates(exeDir)) {
    if (usable(candidate)) return candidate;
  }
  return base::fail(kHostMissingText);
}

base::Result<std::string> zvnHostBinary() {
  // getenv returns null for an unset variable, and a string_view must not be built from null,
  // hence the empty string below.
  const char* fromEnv = std::getenv(kHostBinaryEnv);
  const std::string executable = absoluteExecutablePath(base::executablePath(), base::startDir());
  return zvnHostBinaryFrom(fromEnv ? fromEnv : "", base::dirName(executable), zvnExecutable);
}

bool hostProgramFound() {
  // The static is initialised once even when several threads arrive together. The answer then
  // stands until the process ends, so a program installed later is not noticed here, while
  // zvnHostBinary searches afresh on each call.
  static const bool found = zvnHostBinary().has_value();
  return found;
}

zvnShareVerdict shareVerdictWhenUnreachable() { return {}; }

// [SECTION] Starting the host program

void zvnHomeState::startHost() {
  {
    // The test and the set share one lock, so of two callers arriving together only one goes on to
    // spawn a process.
    std::unique_lock lock(mu_);
    if (fields_.online || fields_.starting) return;
    fields_.starting = true;
    fields_.hostErr.clear();
  }
  invalidate();

  // Ends an attempt that produced no process. Clearing starting is what lets a later call try
  // again.
  auto fail = [this](const base::Error& error) {
    {
      std::unique_lock lock(mu_);
      fields_.starting = false;
      fields_.hostErr = error.text();
    }
    invalidate();
  };
  auto path = services_.findHostBinary();
  if (!path) return fail(path.error());
  base::ProcessOptions options;
  options.argv = {*path, kBackgroundArg};
  options.extraEnvironment = {kEmbeddedHostEnv};
  options.stdinMode = base::StdinMode::Null;
  options.output = base::OutputMode::Null;
  options.newSession = true;  // our terminal's signals must not end the host with us
  auto spawned = base::Process::spawn(std::move(options));
  if (!spawned) return fail(spawned.error());

  // Shared because two places may need it: the reaper task, and the code below that detaches the
  // process when that task could not be started.
  std::shared_ptr<base::Process> process = std::move(*spawned);
  auto reaper = spawn("host-reaper", [this, process](std::stop_token stop) {
    for (;;) {
      if (stop.stop_requested()) {
        (void)process->detach();  // the home goes away; the host program runs on
        return;
      }
      // The wait is bounded so that a stop request is noticed within about one poll interval
      // instead of only when the host program exits.
      auto status = process->wait(kReaperPoll);
      if (!status) continue;  // still running
      // A program that failed at once would leave "starting" set for good and the offline card's
      // button dead; a clean exit (a launcher that hands over to the service) changes nothing.
      if (status->success()) return;
      bool changed = false;
      {
        std::unique_lock lock(mu_);
        // Checked again under the lock, since a poll may have found the host online in the
        // meantime; its result must then stand.
        if (fields_.starting && !fields_.online) {
          fields_.starting = false;
          changed = true;
        }
      }
      if (changed) invalidate();
      return;
    }
  });
  if (!reaper) {
    (void)process->detach();  // it runs on unwatched; the monitor still sees it come online
    dbg::Quiet("home: host program not watched: %v", reaper.error());
  }
}

// [SECTION] The supervisor loop

zvnTicker::zvnTicker(base::Clock& clock, base::Duration interval)
    : clock_(clock), interval_(std::max(interval, base::Duration(1))), start_(clock.now()), next_(start_ + interval_) {}

// A stop request wins over a tick that is already due. A late tick is taken at once without
// sleeping, and after a sleep the clock is read again because the thread may wake later than
// planned.
bool zvnTicker::wait(std::stop_token stop) {
  if (stop.stop_requested()) return false;
  if (tryTake()) return true;
  if (!clock_.sleepUntil(next_, stop)) return false;
  take(clock_.now());
  return true;
}

bool zvnTicker::tryTake() {
  const base::SteadyTime now = clock_.now();
  if (now < next_) return false;
  take(now);
  return true;
}

// With an interval of 1000 ms, next_ at 5000 and now at 7300, 2300 / 1000 + 1 = 3 intervals are
// added: next_ becomes 8000, and the ticks of 6000 and 7000 are dropped. Call it only once next_
// has been reached, as the + 1 would otherwise skip a tick not yet due. The constructor keeps the
// interval at one unit or more, so the division is defined.
void zvnTicker::take(base::SteadyTime now) {
  // The tick due at next_ is taken; those that fell due after it, up to now, are dropped.
  next_ += interval_ * ((now - next_) / interval_ + 1);
}

// Derived from the clock and the two constant members alone, not from next_, which the owner
// thread changes. At 2500 ms after the start with a 1000 ms interval the result is 2.
uint64_t zvnTicker::fired() const {
  const base::SteadyTime now = clock_.now();
  return now <= start_ ? 0 : uint64_t((now - start_) / interval_);
}

zvnHostMonitor::zvnHostMonitor(zvnHomeState& state) : state_(state), client_(state.pollClient()) {}

void zvnHostMonitor::begin(std::stop_token stop) {
  auto first = fetchZVNHost(client_, state_.services().hostAPIBase, stop);
  if (first || stop.stop_requested()) return;
  // The task captures the state and not this monitor, which is a local of runHostMonitor and may
  // be gone before the task finishes.
  zvnHomeState* state = &state_;
  if (auto started = state_.spawn("host-start", [state](std::stop_token) { state->startHost(); }); !started)
    dbg::Quiet("home: host program not started: %v", started.error());
}

void zvnHostMonitor::tick(std::stop_token stop) {
  auto status = fetchZVNHost(client_, state_.services().hostAPIBase, stop);
  if (status) {
    // The count starts over on success and stops rising at the limit, so a host that stays away
    // for long cannot overflow it.
    failures_ = 0;
  } else if (failures_ < kOfflineAfterFailures) {
    ++failures_;
  }
  state_.update([&](zvnHomeFields& f) {
    if (status) {
      // Copied before the next line moves the whole status away; the other way round, Share would
      // be read from a moved-from object.
      f.share = status->Share;
      f.host = std::move(*status);
      f.online = true;
      f.starting = false;
      f.hostErr.clear();
    } else if (failures_ >= kOfflineAfterFailures) {
      f.online = false;
      f.share = shareVerdictWhenUnreachable();
    }
  });
  // A count of zero means this tick's poll succeeded. Tick 0 refreshes both groups, ticks 2 and 4
  // the fast one, tick 6 both again. The counter also advances on failed ticks, so a slow refresh
  // missed at 6 waits for 12.
  if (failures_ == 0) state_.refreshSettings(client_, counter_ % kFastRefreshEvery == 0, counter_ % kSlowRefreshEvery == 0, stop);
  std::string fingerprint = state_.homeFingerprint();
  // lastFingerprint_ starts without a value, which differs from every text, so the first tick
  // always redraws.
  if (fingerprint != lastFingerprint_) {
    lastFingerprint_ = std::move(fingerprint);
    state_.invalidate();
  }
  ++counter_;
}

// The ticker is created after begin, so the first tick falls due one full interval after the trial
// poll has finished.
void zvnHomeState::runHostMonitor(std::stop_token stop) {
  zvnHostMonitor monitor(*this);
  monitor.begin(stop);
  zvnTicker ticker(*services_.clock, services_.timings.monitorTick);
  while (ticker.wait(stop)) monitor.tick(stop);
}

void zvnHomeState::startHostMonitor() {
  if (auto started = spawn("host-monitor", [this](std::stop_token stop) { runHostMonitor(stop); }); !started)
    dbg::Quiet("home: host monitor not started: %v", started.error());
}

// [SECTION] The fingerprint

namespace {

// Each value goes in with its length, so that no two different sets of values give one text
// (plain concatenation would read 12 and 3 the same as 1 and 23).
class FingerprintText {
 public:
  // The values 12 and 3 become "2:121:3", while 1 and 23 become "1:12:23".
  FingerprintText& operator<<(std::string_view text) {
    out_ += base::format("%d:", text.size());
    out_ += text;
    return *this;
  }
  FingerprintText& operator<<(const std::string& text) { return *this << std::string_view(text); }
  // Needed because a character pointer would otherwise convert to bool in preference to
  // string_view. The bool overload passes such a pointer and would then call itself without end.
  FingerprintText& operator<<(const char* text) { return *this << std::string_view(text); }
  FingerprintText& operator<<(bool value) { return *this << (value ? "true" : "false"); }
  template <class Number>
    requires std::is_arithmetic_v<Number>
  FingerprintText& operator<<(Number value) {
    return *this << base::format("%d", value);
  }
  // Ends a group of the fingerprint.
  FingerprintText& group() {
    out_ += '|';
    return *this;
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace

std::string zvnHomeState::homeFingerprint() const {
  FingerprintText out;
  // A shared lock held for the whole build, so the text describes one consistent state and other
  // readers are not kept out.
  std::shared_lock lock(mu_);
  const zvnHomeFields& f = fields_;
  const zvnHostStatus& h = f.host;
  out << h.Version << h.ID << h.Name << h.Viewers << h.PinSet;
  out.group() << h.BytesUp << h.DirectBytes << h.RelayBytes << h.GrantSaved;
  out.group() << h.InControl << h.PinFails << h.Sharing << h.ShareSwitch << h.RelayToday << h.Warnings.size();
  for (const auto& warning : h.Warnings) out << warning;
  out.group() << f.menu.Supported << f.menu.Installed;
  out.group() << f.online << f.starting << f.hostErr << f.share.State << f.share.Text << f.share.Reason;
  out.group() << f.e2eCustom;
  out.group() << f.sessions.size();
  // The connection time in Seconds is left out on purpose of the comparison: it grows steadily and
  // would make the text differ with each refresh of the sessions.
  for (const auto& session : f.sessions) out << session.ID << session.Who << session.Transport;
  out.group() << f.service.Supported << f.service.Installed << f.service.Running << f.autostart.Supported
              << f.autostart.Installed << f.autostart.Asked;
  out.group() << f.chat.Ver;
  out.group() << f.grantsKnown << f.pinsKnown << f.grants.size();
  for (const auto& grant : f.grants) out << grant.ID << grant.Summary;
  out << f.pins.size();
  for (const auto& pin : f.pins) out << pin.ID << pin.Summary;
  out.group() << h.Receipt;
  const zvnComposer& c = f.comp;
  // The four lists enter by size alone, so a change inside an entry is noticed only if one of the
  // other values here changes with it.
  out.group() << c.Seq << c.PinSeq << c.Created << c.Busy << c.Pin << c.Sentence << c.Folder << c.Err << c.Rows.size()
              << c.Presets.size() << c.Lives.size() << c.Levels.size();
  return out.take();
}

}  // namespace viewerapp
