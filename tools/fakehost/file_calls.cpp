// FileSession's remote file calls: every "fsx-" kind the viewer sends, each answered by exactly
// one "fsx-r" with the call's id (unless the fault script keeps it silent), carrying an error or
// the call's result fields.
#include <cerrno>

#include "base/format.h"
#include "fakehost/file_listing.h"
#include "fakehost/file_side.h"
#include "fakehost/host_session.h"

namespace fakehost {

// Picks the answer in a fixed order: silence, scripted error, session not accepted, generated
// folder, and only then the real work in perform(). The script is copied once at the top, so a
// setFaults() in the meantime cannot mix two scripts in one answer.
void FileSession::answerCall(const wire::Msg& call) {
  const FileFaults faults = side_->faults();
  const CallFaults& script = faults.calls;
  if (script.silent.contains(call.Kind)) {
    session_.logEvent("call unanswered", base::format("%s id %d", call.Kind, call.ID));
    return;
  }
  wire::Msg reply;
  reply.Kind = "fsx-r";
  reply.ID = call.ID;
  int64_t generated = 0;
  // Scripted errors come before the acceptance check, so a test gets its own text even on a
  // session that is not accepted, and the store is not touched.
  if (auto scripted = script.errors.find(call.Kind); scripted != script.errors.end()) {
    reply.Error = scripted->second;
  } else if (!session_.accepted()) {
    reply.Error = "the session has not been accepted yet";
  } else if (call.Kind == "fsx-readdir" && isGeneratedFolder(side_->sandbox(), faults.listing, call.Path)) {
    // Only the count is kept and reply.Entries stays empty; replyText() writes that many records
    // straight into the text.
    generated = faults.listing.generatedCount;
  } else {
    perform(call, faults, reply);
  }
  const bool badData = script.badBase64 && call.Kind == "fsx-read" && reply.Error.empty();
  // An empty delayKind matches every kind. With delayKind "fsx-read", an "fsx-stat" still goes
  // through sendLater(), with a delay of zero.
  const bool delayed = script.delayKind.empty() || script.delayKind == call.Kind;
  sendLater(delayed ? script.replyDelay : base::Duration::zero(), replyText(reply, faults.listing, badData, generated));
}

void FileSession::perform(const wire::Msg& call, const FileFaults& faults, wire::Msg& reply) {
  const FileStore& store = side_->store();
  const FileSandbox& box = side_->sandbox();
  const auto fail = [&](const base::Error& error) { reply.Error = error.text(); };
  const std::string& kind = call.Kind;

  if (kind == "fsx-stat") {
    // No value means the generated folder has no say and the store is asked. A value is final,
    // even one for a name that the generated folder does not hold.
    auto found = generatedStat(box, faults.listing, call.Path);
    if (!found) {
      auto stat = store.stat(call.Path);
      if (!stat) return fail(stat.error());
      found = *stat;
    }
    reply.Exists = found->exists;
    reply.IsDir = found->isDir;
    reply.Size = found->size;
    reply.Mtime = found->mtime;
    return;
  }
  if (kind == "fsx-statfs") {
    const FileSideOptions& options = side_->options();
    // One option set is enough to leave the store out, and the other is then raised to 0:
    // volumeTotal 1000 with volumeFree -1 answers Total 1000 and Free 0.
    if (options.volumeTotal >= 0 || options.volumeFree >= 0) {
      reply.Total = std::max<int64_t>(options.volumeTotal, 0);
      reply.Free = std::max<int64_t>(options.volumeFree, 0);
      return;
    }
    auto volume = store.volume(call.Path);
    if (!volume) return fail(volume.error());
    reply.Total = volume->total;
    reply.Free = volume->free;
    return;
  }
  if (kind == "fsx-readdir") {
    auto listing = store.list(call.Path);
    if (!listing) return fail(listing.error());
    reply.Entries = std::move(listing->entries);
    // Only the entries were moved out, so listing->path is still whole for the comparison with the
    // generated folder's parent.
    decorateListing(box, faults.listing, listing->path, reply.Entries);
    return;
  }
  if (kind == "fsx-read") {
    auto bytes = store.read(call.Path, call.Offset, call.Length);
    if (!bytes) return fail(bytes.error());
    reply.Data = std::move(*bytes);
    return;
  }
  if (kind == "fsx-write") {
    // A scripted count of 0 also counts as set: it answers N = 0 and writes nothing.
    if (faults.calls.writeCount >= 0) {
      reply.N = faults.calls.writeCount;
      return;
    }
    auto written = store.write(call.Path, call.Offset, call.Data);
    if (!written) return fail(written.error());
    reply.N = *written;
    return;
  }
  base::Status done = base::ok();
  if (kind == "fsx-create") done = store.create(call.Path);
  else if (kind == "fsx-truncate") done = store.truncate(call.Path, call.Size);
  else if (kind == "fsx-unlink") done = store.unlink(call.Path);
  else if (kind == "fsx-mkdir") done = store.mkdir(call.Path);
  else if (kind == "fsx-rmdir") done = store.rmdir(call.Path);
  else if (kind == "fsx-rename") done = store.rename(call.Path, call.To);
  else if (kind == "fsx-droptarget") {
    const std::string& target = side_->options().dropTarget;
    if (target.empty()) done = base::fail("fakehost: no folder lies under that point");
    reply.Path = target;
  } else {
    done = base::fail(base::errorf("fakehost: unknown call %q", kind));
  }
  if (!done) fail(done.error());
}

}  // namespace fakehost
