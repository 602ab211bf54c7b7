#include "viewerapp/session/clipboard_side.h"

#include "base/text.h"
#include "e2e/bytes.h"
#include "e2e/kdf.h"
#include "e2e/seal.h"
#include "viewerapp/session/app.h"
#include "wire/codec.h"
#include "wire/message_kinds.h"

namespace viewerapp {
namespace {

// The bytes a control message takes on the link: the channel byte, then the sealed JSON.
size_t onLinkBytes(size_t jsonBytes) { return 1 + e2e::kSealOverhead + jsonBytes; }

// The JSON of a kClipboardImage with `base64Bytes` of base64, which needs no escaping.
size_t pictureJsonBytes(size_t base64Bytes) {
  static const size_t overhead = [] {
    wire::Msg probe;
    probe.Kind = wire::kind::kClipboardImage;
    probe.Text = "A";
    return wire::encode(probe).size() - 1;
  }();
  return overhead + base64Bytes;
}

// Sends `msg` unless it would pass the link's limit; that is said once, as the item is then
// recorded and never looked at again.
void sendOrRefuse(App& app, ClipboardSide::loopRun& run, const wire::Msg& msg, size_t linkBytes) {
  if (linkBytes > run.messageLimit)
    return app.logf("clipboard: %d bytes is over the %d-byte limit — not synced", linkBytes, run.messageLimit);
  // A failed send (no link, a broken one) is not retried: the item stays recorded as seen.
  (void)(run.send ? run.send(msg) : app.sendCtrlOK(msg));
}

base::Status putOnClipboard(clipboard::Clipboard& board, const ClipboardSide::hostItem& item) {
  return item.picture ? board.SetImage(item.bytes) : board.SetText(item.bytes);
}

// A try of a run's first step that could not read the clipboard: the host's waiting item is put
// there all the same, as the read's failure says nothing of a write (the program that holds the
// clipboard may never answer, or not within the read's limit, and taking the clipboard from it
// asks it nothing). An item that cannot be put there either (the clipboard is out of reach) waits
// for the next try, unless the run stopped or a newer item came meanwhile.
void putHostItemBeforeStart(ClipboardSide::loopRun& run) {
  ClipboardSide::hostInbox& inbox = *run.inbox;
  std::optional<ClipboardSide::hostItem> item;
  {
    std::lock_guard lock(inbox.mu);
    item = std::exchange(inbox.newest, std::nullopt);
  }
  if (!item || putOnClipboard(*run.board, *item)) return;
  std::lock_guard lock(inbox.mu);
  if (!run.stopped.load() && inbox.holdBack && !inbox.newest) inbox.newest = std::move(item);
}

}  // namespace

ClipboardSide::ClipboardSide(App& app, ClipboardSideOptions options)
    : app_(app),
      board_(options.board != nullptr ? *options.board : clipboard::process()),
      tick_(options.tick),
      messageLimit_(options.messageLimit),
      send_(std::move(options.send)) {}

ClipboardSide::~ClipboardSide() { stopClipboard(); }

void ClipboardSide::startClipboard() {
  auto run = std::make_shared<loopRun>();
  run->board = &board_;
  run->send = send_;
  run->app = app_.weak_from_this();
  run->steps = steps_;
  run->messageLimit = messageLimit_;
  run->inbox = inbox_;
  {
    std::lock_guard lock(mu_);
    if (run_) return;  // one loop per session
    run_ = run;
    std::lock_guard hold(inbox_->mu);
    inbox_->holdBack = true;  // until the run's first step has reached the clipboard
  }
  // A step on the loop's task: it holds the session while it runs and does nothing once the
  // run was stopped.
  auto stepTask = [run] {
    std::shared_ptr<App> app = run->app.lock();
    if (!app || run->stopped.load()) return;
    step(*app, *run);
  };
  auto first = tasks_.request("step", stepTask);
  const base::TimerId timer = app_.scheduler().runEvery(tick_, [this, stepTask] {
    // The scheduler's thread only asks: the tick itself may wait on the clipboard.
    if (auto asked = tasks_.request("step", stepTask); !asked) app_.quietf("clipboard: tick not run: %v", asked.error());
  });
  bool stale = false;
  {
    std::lock_guard lock(mu_);
    stale = run_ != run;  // stopped while the timer was being set
    if (!stale) timer_ = timer;
  }
  if (stale) (void)app_.scheduler().cancel(timer);
  if (!first) app_.logf("clipboard sync could not start: %v", first.error());
}

void ClipboardSide::stopClipboard() {
  std::shared_ptr<loopRun> run;
  std::optional<base::TimerId> timer;
  {
    std::lock_guard lock(mu_);
    run = std::move(run_);
    timer = std::exchange(timer_, std::nullopt);
  }
  if (run) {
    run->stopped.store(true);
    std::lock_guard lock(inbox_->mu);
    // An item held back for a run that never reached the clipboard goes with the run.
    if (inbox_->holdBack) inbox_->newest.reset();
    inbox_->holdBack = false;
  }
  if (timer) (void)app_.scheduler().cancel(*timer);
}

bool ClipboardSide::running() const {
  std::lock_guard lock(mu_);
  return run_ != nullptr;
}

base::Status ClipboardSide::setClipboardText(const std::string& text) { return handOver({false, text}); }

base::Status ClipboardSide::setClipboardImage(const std::string& png) {
  if (png.empty()) return base::fail("no picture to put on the clipboard");
  return handOver({true, png});
}

base::Status ClipboardSide::handOver(hostItem item) {
  {
    std::lock_guard lock(inbox_->mu);
    inbox_->newest = std::move(item);  // an older one still waiting is replaced
  }
  // A turn of its own on the loop's task: the item does not wait for the next tick.
  auto asked = tasks_.request("host", [app = app_.weak_from_this(), board = &board_, inbox = inbox_] {
    if (std::shared_ptr<App> alive = app.lock()) putWaitingHostItem(*alive, *board, *inbox);
  });
  if (!asked) {
    std::lock_guard lock(inbox_->mu);
    inbox_->newest.reset();  // said as not put there: it is not put there later either
  }
  return asked;
}

void ClipboardSide::putWaitingHostItem(App& app, clipboard::Clipboard& board, hostInbox& inbox) {
  std::optional<hostItem> item;
  {
    std::lock_guard lock(inbox.mu);
    if (inbox.holdBack) return;
    item = std::exchange(inbox.newest, std::nullopt);
  }
  if (!item) return;
  const base::Status put = putOnClipboard(board, *item);
  if (put) return;
  if (item->picture) return app.logf("clipboard image: %v", put.error());
  app.logf("clipboard set: %v", put.error());
}

void ClipboardSide::start(App& app, loopRun& run, std::optional<uint64_t> changes) {
  auto text = run.board->Text();
  if (!text) {
    if (++run.startFailures == 1) app.quietf("clipboard: not reachable at the start, trying again: %v", text.error());
    if (run.startFailures == kClipboardQuietStartSteps && !run.warned) {
      app.logf("clipboard unavailable: %v", text.error());
      run.warned = true;
    }
    putHostItemBeforeStart(run);
    return;
  }
  // What is on the clipboard when the host accepts is not sent.
  run.last = std::move(*text);
  run.seenChanges = changes;
  run.primed = true;
  {
    std::lock_guard lock(run.inbox->mu);
    run.inbox->holdBack = false;
  }
  // The host's item that waited for the clipboard goes there now, after the text was recorded.
  putWaitingHostItem(app, *run.board, *run.inbox);
}

void ClipboardSide::step(App& app, loopRun& run) {
  clipboard::Clipboard& board = *run.board;
  // The host's newest item first: the look below then finds it there and only records it.
  if (run.primed) putWaitingHostItem(app, board, *run.inbox);
  // Taken before the reads: a copy made while they run moves it again, and the next tick reads.
  const std::optional<uint64_t> changes = board.ChangeCount();
  if (!run.primed) {
    start(app, run, changes);
    run.steps->fetch_add(1);
    return;
  }
  if (changes && changes == run.seenChanges) {
    // Nothing was copied since the last look: reading would find what it found then.
    run.steps->fetch_add(1);
    return;
  }
  run.seenChanges.reset();  // until this look has read what it needs
  auto picture = board.Image();
  if (!picture && !run.pictureWarned) {
    run.pictureWarned = true;
    app.quietf("clipboard: picture not readable, looking at the text: %v", picture.error());
  }
  if (picture && *picture) {
    const std::string& png = **picture;
    const auto digest = e2e::sha256(e2e::asBytes(png));
    if (digest != run.lastImg && !app.isReceivedClipImage(digest)) {
      run.lastImg = digest;
      run.last.clear();  // the text seen before the picture counts as new after it
      wire::Msg msg;
      msg.Kind = wire::kind::kClipboardImage;
      msg.Text = base::base64Encode(png);
      sendOrRefuse(app, run, msg, onLinkBytes(pictureJsonBytes(msg.Text.size())));
    }
    run.seenChanges = changes;
    run.steps->fetch_add(1);
    return;  // the text is not looked at while a picture is there
  }
  auto text = board.Text();
  if (!text) {
    if (!run.warned) app.logf("clipboard unavailable: %v", text.error());
    run.warned = true;
  } else if (picture) {
    run.seenChanges = changes;  // a picture that could not be read is looked for again next tick
  }
  if (text && !text->empty() && *text != run.last) {
    run.last = *text;
    // The host's own text, and a key this program copied, are only recorded.
    if (!app.isReceivedClipText(run.last) && !board.IsSecret(run.last)) {
      wire::Msg msg;
      msg.Kind = wire::kind::kClipboard;
      msg.Text = run.last;
      sendOrRefuse(app, run, msg, onLinkBytes(wire::encode(msg).size()));
    }
  }
  run.steps->fetch_add(1);
}

}  // namespace viewerapp
