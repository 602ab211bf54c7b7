/*
 * Answers the viewer's file messages and keeps the fault state that the sessions of one host
 * share. Control messages enter through onControl() and file-channel payloads through
 * onFileChannel(); each counts the kind in FileSide and then hands the message to one handler. The
 * methods that claim a fault test and record it under one lock, so two sessions cannot take the
 * same one. Once stop() has run, both entries ignore whatever arrives.
 */
#include "fakehost/file_side.h"

#include <cerrno>

#include "base/format.h"
#include "base/text.h"
#include "fakehost/file_download.h"
#include "fakehost/file_listing.h"
#include "fakehost/host_session.h"
#include "wire/codec.h"

namespace fakehost {
namespace {

// What the host answers before it has accepted the viewer.
constexpr std::string_view kNotAcceptedText = "the session has not been accepted yet";

// "fsx-" needs its own test, since its third character is not the dash of "fs-".
bool isFileKind(std::string_view kind) {
  return base::startsWith(kind, "fs-") || base::startsWith(kind, "fsx-") || base::startsWith(kind, "file-");
}

}  // namespace

// [SECTION] FileSide

base::Result<std::shared_ptr<FileSide>> FileSide::make(const FileSideOptions& options) {
  ZVN_TRY(FileSandbox box, FileSandbox::open(options.root, options.mode, options.drives));
  // The constructor is private, which std::make_shared could not reach.
  std::shared_ptr<FileSide> side(new FileSide(options, FileStore(std::move(box))));
  side->faults_ = options.faults;
  return side;
}

// Hands out a copy, so a handler keeps one consistent script even if setFaults() runs meanwhile.
FileFaults FileSide::faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

void FileSide::setFaults(FileFaults faults) {
  std::lock_guard lock(mutex_);
  faults_ = std::move(faults);
  notAcceptedSent_ = 0;
  verdictFailures_ = 0;
  cutFired_ = false;
}

int64_t FileSide::calls(std::string_view kind) const {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(kind);
  return it == counts_.end() ? 0 : it->second;
}

int64_t FileSide::callsStartingWith(std::string_view prefix) const {
  std::lock_guard lock(mutex_);
  int64_t total = 0;
  for (const auto& [kind, count] : counts_) {
    if (base::startsWith(kind, prefix)) total += count;
  }
  return total;
}

std::map<std::string, int64_t> FileSide::callCounts() const {
  std::lock_guard lock(mutex_);
  return {counts_.begin(), counts_.end()};
}

void FileSide::resetCalls() {
  std::lock_guard lock(mutex_);
  counts_.clear();
}

void FileSide::count(std::string_view kind) {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(kind);
  // The map's transparent comparator finds a string_view directly; a string is built only for a
  // kind's first call.
  if (it == counts_.end()) it = counts_.emplace(std::string(kind), 0).first;
  ++it->second;
}

bool FileSide::takeNotAccepted() {
  std::lock_guard lock(mutex_);
  // With notAccepted 2, the first two requests are refused and the third goes through.
  if (notAcceptedSent_ >= faults_.download.notAccepted) return false;
  ++notAcceptedSent_;
  return true;
}

bool FileSide::takeVerdictFailure() {
  std::lock_guard lock(mutex_);
  if (faults_.upload.verdict != VerdictFault::Fail) return false;
  // A failTimes of 0 sets no limit; with 2, two verdicts fail and later ones pass.
  if (faults_.upload.failTimes > 0 && verdictFailures_ >= faults_.upload.failTimes) return false;
  ++verdictFailures_;
  return true;
}

std::optional<int64_t> FileSide::cutPoint() const {
  std::lock_guard lock(mutex_);
  if (cutFired_ || faults_.cutAtByte < 0) return std::nullopt;
  return faults_.cutAtByte;
}

bool FileSide::fireCut() {
  std::lock_guard lock(mutex_);
  // Tested again because another session may have fired the cut since the caller read cutPoint().
  if (cutFired_ || faults_.cutAtByte < 0) return false;
  cutFired_ = true;
  return true;
}

// [SECTION] FileSession: dispatch

FileSession::FileSession(std::shared_ptr<FileSide> side, HostSession& session)
    : side_(std::move(side)), session_(session) {}

FileSession::~FileSession() { stop(); }

void FileSession::stop() {
  // The destructor calls stop() too, so a second call must do nothing.
  if (stopped_) return;
  stopped_ = true;
  download_.reset();
  later_.reset();  // a delayed reply still planned is dropped with the session
  if (upload_) {
    // Counts the bytes kept from an earlier run as well: offset 1000 and 500 written are logged as
    // 1500.
    const std::string detail = base::format("%s: %d bytes kept", upload_->name, upload_->offset + upload_->written);
    closeUpload(true);
    session_.logEvent("upload interrupted", detail);
  }
}

void FileSession::onControl(const wire::Msg& msg) {
  if (stopped_ || !isFileKind(msg.Kind)) return;
  side_->count(msg.Kind);
  if (base::startsWith(msg.Kind, "fsx-")) return answerCall(msg);
  if (msg.Kind == "fs-list") return list(msg);
  if (msg.Kind == "fs-delete") return remove(msg);
  if (msg.Kind == "fs-get") return startDownload(msg);
  if (msg.Kind == "fs-cancel") return cancelDownload();
  session_.logEvent("file kind not served", msg.Kind);
}

void FileSession::onFileChannel(std::span<const uint8_t> payload) {
  if (stopped_ || payload.empty()) return;
  // The first byte is a tag: 'j' marks JSON metadata, and anything else is taken as upload data.
  if (payload[0] != 'j') {
    side_->count(kDataKind);
    return uploadBytes(payload.subspan(1));
  }
  auto msg = wire::decodeMsg(std::string_view(reinterpret_cast<const char*>(payload.data()) + 1, payload.size() - 1));
  if (!msg) {
    session_.logEvent("file metadata undecodable", msg.error().text());
    return;
  }
  side_->count(msg->Kind);
  if (msg->Kind == "file-begin") return beginUpload(*msg);
  if (msg->Kind == "file-end") return endUpload(*msg);
  if (msg->Kind == "file-cancel") return cancelUpload();
  session_.logEvent("file kind not served", msg->Kind);
}

void FileSession::sendLater(base::Duration delay, std::string json) {
  if (delay <= base::Duration::zero()) {
    (void)session_.sendCtrlText(json);
    return;
  }
  if (!later_) later_ = std::make_unique<base::Scheduler>(session_.clock());
  // The callback holds `this` and owns its text, so the scheduler must go before the session does;
  // stop() sees to that.
  later_->runAfter(delay, [this, json = std::move(json)] { (void)session_.sendCtrlText(json); });
}

// [SECTION] Listings and deletes

void FileSession::list(const wire::Msg& msg) {
  const FileSandbox& box = side_->sandbox();
  const FileFaults faults = side_->faults();
  std::string target = msg.Name.empty() ? msg.Path : box.join(msg.Path, msg.Name);
  // With path and name both empty and no startFolder set, the target stays "", which is the drive
  // list.
  if (target.empty()) target = side_->options().startFolder;
  wire::Msg reply;
  reply.Kind = "fs-listing";
  reply.ID = msg.ID;
  // Set up front so that an error reply still names the folder asked for; a successful listing
  // replaces it with the canonical form.
  reply.Path = target;
  reply.Parent = box.parent(target);
  int64_t generated = 0;
  if (!session_.accepted()) {
    reply.Error = kNotAcceptedText;
  } else if (isGeneratedFolder(box, faults.listing, target)) {
    reply.Path = box.resolve(target)->host;
    reply.Parent = box.parent(reply.Path);
    // Only the number is passed on; replyText() writes the entries, and reply.Entries stays empty.
    generated = faults.listing.generatedCount;
  } else if (auto listing = side_->store().list(target); !listing) {
    reply.Error = listing.error().text();
  } else {
    reply.Path = listing->path;
    reply.Parent = listing->parent;
    reply.Entries = std::move(listing->entries);
    decorateListing(box, faults.listing, reply.Path, reply.Entries);
  }
  (void)session_.sendCtrlText(replyText(reply, faults.listing, false, generated));
}

void FileSession::remove(const wire::Msg& msg) {
  const FileSandbox& box = side_->sandbox();
  // The name must be checked before joining: an empty one would turn "/docs" into "/docs/", which
  // resolves to the folder itself, and the whole folder would be deleted.
  base::Status done = box.checkName(msg.Name);
  if (done && !session_.accepted()) done = base::fail(std::string(kNotAcceptedText));
  // Under this fault the viewer gets neither an error nor a new listing.
  if (done && side_->faults().keepDeleted) {
    session_.logEvent("delete kept", box.join(msg.Path, msg.Name));
    return;
  }
  if (done) done = side_->store().removeAll(box.join(msg.Path, msg.Name));
  if (!done) {
    wire::Msg error;
    error.Kind = "fs-error";
    error.Name = msg.Name;
    error.Error = done.error().text();
    (void)session_.sendCtrl(error);
    return;
  }
  session_.logEvent("deleted", box.join(msg.Path, msg.Name));
  list(wire::Msg{.Kind = "fs-list", .Path = msg.Path});  // unasked: id 0
}

// [SECTION] Downloads

void FileSession::startDownload(const wire::Msg& msg) {
  const auto refuse = [&](std::string error, std::string reason = {}) {
    wire::Msg reply;
    reply.Kind = "fs-error";
    reply.Name = msg.Name;
    reply.Error = std::move(error);
    reply.Reason = std::move(reason);
    (void)session_.sendCtrl(reply);
  };
  // The order matters: a session that is not accepted is refused without using up one of the
  // counted refusals.
  if (!session_.accepted() || side_->takeNotAccepted()) return refuse(std::string(kNotAcceptedText), "not-accepted");
  const FileSandbox& box = side_->sandbox();
  if (auto name = box.checkName(msg.Name); !name) return refuse(name.error().text());
  const std::string path = box.join(msg.Path, msg.Name);
  auto where = box.resolve(path);
  if (!where) return refuse(where.error().text());
  // resolve() treats a missing entry as success, so the "no such file" error is made here.
  if (!where->exists) return refuse(systemError("open", where->host, ENOENT).text());
  if (where->isDir) return refuse(base::errorf("fakehost: %s is a folder", where->host).text());
  // Comes after the checks, so a bad request still gets its error and only a valid one is left
  // unanswered.
  if (side_->faults().download.neverBegin) {
    session_.logEvent("download never begun", where->host);
    return;
  }
  // Without this reset, the new sender would be constructed while the old one still existed, as
  // assignment destroys the old one last.
  download_.reset();  // a download still running gives way to the new request
  download_ = std::make_unique<DownloadSender>(
      session_, *side_, DownloadRequest{msg.ID, msg.Name, where->host, where->disk, msg.Offset, msg.Mtime});
}

void FileSession::cancelDownload() {
  // A finished sender stays in download_ until the next request or stop(), so a late cancel has to
  // be ignored here.
  if (download_ && !download_->finished()) download_->cancel();
}

}  // namespace fakehost
