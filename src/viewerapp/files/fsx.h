// fsxClient: the remote file calls. A call asks the host to do one file-system operation on the
// remote machine (look at a file, list a folder, read or write bytes, create, truncate, delete,
// make or remove a folder, rename, name the folder under a point of the remote screen) and waits
// for its answer. A call is a control message with a request id; the host answers every call
// with exactly one kFsxAnswer carrying that id, which the session's dispatcher hands to answer().
//
//   auto stat = files.fsx().fsxStatTimed("C:\\Users\\ana\\report.pdf.part");
//   if (!stat) note(stat.error().text());          // "fsx timeout", the host's own text, ...
//   else if (stat->exists) resumeFrom(stat->size);
//
// Rules:
//   - ids start at 1 and grow by one per call for the whole life of the session (a new link or
//     target never resets them), so an answer meant for an earlier link's call is never taken
//     for a new call's;
//   - a call is only sent while the session has a link and the host has accepted it; otherwise
//     it fails at once with kFsxNotConnected or kFsxNotAccepted and nothing is sent;
//   - a call waits at most fileTimings::fsxCallLimit (kFsxTimeout); it looks every
//     fileTimings::fsxLinkCheck whether its link is still the session's and fails with
//     kFsxDropped when it is not, although the session may go on over a new link;
//   - an answer that comes after its call returned finds no waiter and is dropped;
//   - of the diagnostic lines about failing calls (refused, link lost, timed out) each kind is
//     written at most once per fileTimings::fsxLogEvery (the gate is process-wide by default).
//
// Threads: calls come from any task or thread (the drive's file-system threads among them) and
// block their caller; answer() runs on the link's read task and never blocks. Locks: `mu_`
// guards `fsxSeq_` and `fsxWaiters_` only and is held only to register, remove or count; each
// waiter's own lock is a leaf. The session's state is read through fsxHooks (App's `mu`) with neither
// held, and no lock is held while waiting.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "viewerapp/files/fsx_calls.h"
#include "viewerapp/files/fsx_replies.h"
#include "viewerapp/files/timings.h"
#include "wire/msg.h"

namespace viewerapp {

class client;

extern const base::Error kFsxNotConnected;  // "not connected"
extern const base::Error kFsxNotAccepted;   // "the session has not been accepted yet"
extern const base::Error kFsxDropped;       // "the session dropped while the request was in flight"
extern const base::Error kFsxTimeout;       // "fsx timeout"

// What a call needs of its session.
struct fsxHooks {
  struct linkState {
    std::shared_ptr<client> link;  // null without a link
    bool accepted = false;         // the host has accepted the session (connected)
  };
  // The current link and whether the session is accepted, read together.
  std::function<linkState()> session;
  // Whether `link` is still the session's current link.
  std::function<bool(const std::shared_ptr<client>& link)> isCurrent;
  std::function<void(std::string_view)> quiet;
};

// The time of the last diagnostic line of each kind, so that fifty calls failing together write
// one line per kind and second, not fifty.
class fsxLogGate {
 public:
  enum class Kind { Refused, LinkLost, TimedOut };
  // True, and the kind's stamp set to now, when `every` has passed since its last line.
  bool sayNow(Kind kind, base::SteadyTime now, base::Duration every);
  // The gate of the whole process.
  static fsxLogGate& process();

 private:
  static constexpr int64_t kNever = INT64_MIN;
  std::atomic<int64_t> stamps_[3] = {kNever, kNever, kNever};
};

class fsxClient final : public fsxCalls {
 public:
  fsxClient(fsxHooks hooks, base::Clock& clock, fileTimings timings, fsxLogGate& gate = fsxLogGate::process());
  fsxClient(const fsxClient&) = delete;
  fsxClient& operator=(const fsxClient&) = delete;

  // [SECTION] The mechanism (the typed calls over it: fsx_calls.h)
  // Sends the request with the next id and waits for its answer. The answer is returned whatever
  // its "error" says; the error is one of the kFsx sentinels above or the send's own.
  base::Result<wire::Msg> fsxCall(wire::Msg request) override;
  // A kFsxAnswer from the host: offered to the call waiting under its id, never blocking; an answer
  // nobody waits for (or a second one for the same id) is dropped.
  void answer(const wire::Msg& reply);
  // How many calls are waiting now.
  size_t fsxPending() const;

 private:
  struct waiter;
  base::Result<wire::Msg> waitFor(const std::shared_ptr<client>& link, waiter& slot, base::SteadyTime start,
                                  const std::string& kind);

  const fsxHooks hooks_;
  base::Clock& clock_;
  const fileTimings timings_;
  fsxLogGate& gate_;

  mutable std::mutex mu_;
  int64_t fsxSeq_ = 0;                                     // (mu_) the last id given out
  std::map<int64_t, std::shared_ptr<waiter>> fsxWaiters_;  // (mu_)
};

}  // namespace viewerapp
