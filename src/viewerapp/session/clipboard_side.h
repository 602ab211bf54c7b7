// ClipboardSide: keeps this machine's clipboard and the host's in step while the host has
// accepted the session. A loop polls the clipboard every kClipboardTick and sends what the local
// user copied (kClipboard text, kClipboardImage PNG in base64); what the host sends is put on
// the clipboard and remembered (exchangeState::lastRecvClip/lastRecvImg in App::exchange_, set by
// App::onClipboard) so the loop never sends it back.
//
// One tick: the picture first — one present with a digest that is neither the last sent nor the
// host's last is sent, and the text is not looked at; else the text — a new one (not empty, not
// the last seen) is sent unless it is the host's last text or a secret this program copied
// (clipboard::Clipboard::IsSecret), which are only recorded. A text read failure is logged once
// per run ("clipboard unavailable: %v"). An item whose message would pass the link's message
// limit is not sent and logged once ("clipboard: %d bytes is over the %d-byte limit — not
// synced"). The first step of a run only records the text already there: it is not sent.
//
// The host's items are put on the clipboard by the loop's own task, never by the link's read task:
// a write waits on the X server and, behind a read that waits on a program that never answers,
// for that read's limit, and the link must go on being read meanwhile (the picture, input answers
// and every other message). The read task only hands an item over (setClipboardText/Image); only
// the newest waits: an item that comes before the one waiting was put on the clipboard replaces
// it (the clipboard would end with the newest anyway). A step puts a waiting item on the
// clipboard before it looks at the clipboard, and a task of its own is asked for it at once, so
// an item does not wait for the next tick. A write that fails is logged there ("clipboard set:
// %v", "clipboard image: %v").
//
// The clipboard may be out of reach when the host accepts (a session started with the program
// can be accepted before the window through which the clipboard is reached is up). Then the run
// has not started: each tick tries the first step again, and a failure is said only after
// kClipboardQuietStartSteps tries. An item the host sends meanwhile waits for the first step and
// is put on the clipboard by each of its tries, after the read, whether the read worked or not:
// a read fails too while the program that holds the clipboard never answers (or not within the
// read's limit), and taking the clipboard from that program asks it nothing. An item that cannot
// be put there either waits for the next try.
//
// Threads: the loop's timer runs on the session's scheduler (App::scheduler, on the session
// clock) and only asks for a tick; each tick, and each host item's write, runs on one coalesced
// task (never two at once; tasks_, keyed "step" and "host") that holds the App alive while it runs
// and owns the run's state. startClipboard and the setters run on the link's read task,
// stopClipboard on any ending path. mu_ guards run_ and timer_; it comes before the App's `mu` and
// is not held across a clipboard call, a send or a log line. A hostInbox's mu is a leaf, held
// only to hand an item over.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/scheduler.h"
#include "base/task.h"
#include "clipboard/clipboard.h"
#include "viewerapp/session/clipboard_part.h"
#include "wire/msg.h"

namespace viewerapp {

class App;

// How often the loop looks at the local clipboard.
inline constexpr auto kClipboardTick = std::chrono::milliseconds(700);
// A run that cannot read the clipboard at its start says so after this many tries (about 5 s):
// the window that reaches the clipboard may still be opening.
inline constexpr int kClipboardQuietStartSteps = 8;
// The largest message the link carries (the host's read limit): a larger item is not sent.
inline constexpr size_t kClipboardMessageLimit = size_t{64} << 20;

struct ClipboardSideOptions {
  clipboard::Clipboard* board = nullptr;   // clipboard::process()
  base::Duration tick = kClipboardTick;
  size_t messageLimit = kClipboardMessageLimit;
  // Sends one message on the session's link (App::sendCtrlOK by default); tests and the
  // benchmark watch what would go out.
  std::function<bool(const wire::Msg&)> send;
};

class ClipboardSide final : public ClipboardPart {
 public:
  explicit ClipboardSide(App& app, ClipboardSideOptions options = {});
  ~ClipboardSide() override;

  void startClipboard() override;
  void stopClipboard() override;
  base::Status setClipboardText(const std::string& text) override;
  base::Status setClipboardImage(const std::string& png) override;

  // Steps the loop has finished in this App's runs so far (the first step of a run included).
  uint64_t steps() const { return steps_->load(); }
  bool running() const;
  // Waits until the host's items handed over so far are on the clipboard (or were given up), at
  // most `limit`; true when nothing is left to do. Never from the loop's own task.
  bool waitHostItemsPut(base::Duration limit) const { return tasks_.waitIdle(limit); }

  // An item from the host: a text, or PNG bytes.
  struct hostItem {
    bool picture = false;
    std::string bytes;
  };
  // The host's item on its way to the clipboard, shared by the side and its runs.
  struct hostInbox {
    std::mutex mu;                   // a leaf
    std::optional<hostItem> newest;  // guarded by mu
    bool holdBack = false;           // guarded by mu: a run waits for its first step to reach the clipboard
  };

  // The state of one run of the loop, owned by its tick task.
  struct loopRun {
    clipboard::Clipboard* board = nullptr;
    std::function<bool(const wire::Msg&)> send;
    std::weak_ptr<App> app;
    std::shared_ptr<std::atomic<uint64_t>> steps;
    size_t messageLimit = kClipboardMessageLimit;
    std::atomic<bool> stopped{false};
    std::shared_ptr<hostInbox> inbox = std::make_shared<hostInbox>();
    bool primed = false;                // the first step recorded the text already there
    int startFailures = 0;                    // the first step's failed tries
    std::string last;                   // the last local text seen
    std::array<uint8_t, 32> lastImg{};  // the digest of the last picture sent (or passed over)
    bool warned = false;                // a text read failure was logged in this run
    bool pictureWarned = false;         // a picture read failure was noted in this run
    // The pasteboard's change count at the last look that read what it needed (nullopt: read at
    // the next tick whatever the count says).
    std::optional<uint64_t> seenChanges;
  };
  // One step of a run, as its task runs it (the benchmark calls it directly).
  static void step(App& app, loopRun& run);

 private:
  // The first step: records the text already there and puts a waiting host item on the clipboard.
  static void start(App& app, loopRun& run, std::optional<uint64_t> changes);
  // Hands the host's item to the loop's task.
  base::Status handOver(hostItem item);
  // On the loop's task: puts the waiting host item on the clipboard, unless a run holds it back.
  static void putWaitingHostItem(App& app, clipboard::Clipboard& board, hostInbox& inbox);

  App& app_;
  clipboard::Clipboard& board_;
  const base::Duration tick_;
  const size_t messageLimit_;
  const std::function<bool(const wire::Msg&)> send_;
  const std::shared_ptr<std::atomic<uint64_t>> steps_ = std::make_shared<std::atomic<uint64_t>>(0);
  const std::shared_ptr<hostInbox> inbox_ = std::make_shared<hostInbox>();
  base::CoalescedJobs tasks_{"clipboard-sync"};
  mutable std::mutex mu_;
  std::shared_ptr<loopRun> run_;          // guarded by mu_: present while the loop runs
  std::optional<base::TimerId> timer_;    // guarded by mu_
};

}  // namespace viewerapp
