// FileSession's uploads: "file-begin" opens name + ".part" in the folder (keeping `offset` bytes
// of an earlier copy), the data is written and hashed as it comes, "file-end" checks the size
// and the SHA-256 and renames the copy to its name; "file-result" says how it went. The upload
// faults (file_faults.h) withhold, delay or fail the verdict, or refuse the file while it flows.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/format.h"
#include "base/text.h"
#include "fakehost/file_listing.h"
#include "fakehost/file_side.h"
#include "fakehost/host_session.h"
#include "fakehost/sha256_stream.h"
#include "wire/codec.h"

namespace fakehost {
namespace {

constexpr std::string_view kPartSuffix = ".part";

// The host's words for a refusal while the bytes flow.
std::string refusalText(std::string_view reason) {
  // An unknown reason gets the general sentence; the reason itself still travels in the message's
  // Reason field.
  if (reason == "no-files") return "this viewer may not send files to this host";
  if (reason == "no-delete") return "this viewer may not replace or delete files on this host";
  return "the host refused the file";
}

// An empty error is the verdict of success. The folder is the path as the viewer sent it, not its
// canonical form.
wire::Msg result(const std::string& name, const std::string& folder, const std::string& error,
                 const std::string& reason) {
  wire::Msg msg;
  msg.Kind = "file-result";
  msg.Name = name;
  msg.Path = folder;
  msg.Error = error;
  msg.Reason = reason;
  return msg;
}

}  // namespace

void FileSession::verdict(const std::string& name, const std::string& folder, const std::string& error,
                          const std::string& reason) {
  (void)session_.sendCtrl(result(name, folder, error, reason));
}

// A kept ".part" is what a later "file-begin" with an offset resumes. The reset destroys the
// upload's strings, so callers copy what they still need beforehand.
void FileSession::closeUpload(bool keepPart) {
  if (!upload_) return;
  if (upload_->fd >= 0) ::close(upload_->fd);
  if (!keepPart) ::unlink(upload_->part.c_str());
  upload_.reset();
}

// Holds one upload at a time and leaves the new copy untouched until the name, folder and target
// have passed their checks. Only a refusal is answered here; a begun upload hears nothing until
// its verdict.
void FileSession::beginUpload(const wire::Msg& msg) {
  if (upload_) {
    session_.logEvent("upload abandoned", upload_->name);
    closeUpload(true);
  }
  // Runs while upload_ is empty, so data that still arrives for a refused file is dropped by
  // uploadBytes().
  const auto refuse = [&](const std::string& error, const std::string& reason = {}) {
    session_.logEvent("upload refused", base::format("%s: %s", msg.Name, error));
    verdict(msg.Name, msg.Path, error, reason);
  };
  if (!session_.accepted()) return refuse("the session has not been accepted yet", "not-accepted");
  // An offset equal to the size is allowed: the copy is then complete and only has to be checked
  // and renamed.
  if (msg.Size < 0 || msg.Offset < 0 || msg.Offset > msg.Size)
    return refuse(base::format("fakehost: offset %d does not fit a file of %d bytes", msg.Offset, msg.Size));
  const FileSandbox& box = side_->sandbox();
  if (auto name = box.checkName(msg.Name); !name) return refuse(name.error().text());
  auto folder = box.resolve(msg.Path);
  if (!folder) return refuse(folder.error().text());
  if (!folder->exists || !folder->isDir) return refuse(base::errorf("fakehost: %s is not a folder", msg.Path).text());
  const std::string finalHost = box.join(folder->host, msg.Name);
  auto target = side_->store().placeFor(finalHost);
  if (!target) return refuse(target.error().text());
  // Tests the path from placeFor(), so a name that differs only in case counts as taken where the
  // sandbox compares that way.
  if (!msg.Overwrite && ::access(target->c_str(), F_OK) == 0)
    return refuse(base::errorf("fakehost: %s already exists", finalHost).text(), "exists");
  auto part = side_->store().placeFor(finalHost + std::string(kPartSuffix));
  if (!part) return refuse(part.error().text());

  // A resumed copy is read as well: its kept bytes start the checksum.
  const int flags = O_CLOEXEC | (msg.Offset == 0 ? O_WRONLY | O_CREAT | O_TRUNC : O_RDWR);
  // Offset 0 creates or empties the copy. A resume has no O_CREAT, so it fails when the copy is no
  // longer there.
  const int fd = ::open(part->c_str(), flags, 0644);
  if (fd < 0) return refuse(systemError("open", finalHost + std::string(kPartSuffix), errno).text());
  struct stat info {};
  // With 300 bytes on disk and offset 500, the ftruncate below would add 200 zeros that the viewer
  // never sent.
  if (msg.Offset > 0 && (::fstat(fd, &info) != 0 || info.st_size < msg.Offset)) {
    ::close(fd);
    return refuse(base::format("fakehost: the partial copy holds %d bytes, fewer than the offset %d",
                               static_cast<int64_t>(info.st_size), msg.Offset),
                  "offset");
  }
  // An 800-byte copy resumed at 500 loses its last 300 bytes. The seek matters because
  // uploadBytes() writes at the current position.
  if (::ftruncate(fd, static_cast<off_t>(msg.Offset)) != 0 || ::lseek(fd, static_cast<off_t>(msg.Offset), SEEK_SET) < 0) {
    // Saved first, as close() may change errno.
    const int error = errno;
    ::close(fd);
    return refuse(systemError("seek", finalHost + std::string(kPartSuffix), error).text());
  }
  auto sum = std::make_shared<Sha256Stream>();
  // SHA-256 depends on order, so the kept bytes go in before new ones. At offset 0 the range is
  // empty, and the descriptor is write-only.
  if (auto kept = sum->addFile(fd, 0, msg.Offset); !kept) {
    ::close(fd);
    return refuse(base::format("fakehost: reading %s%s: %v", finalHost, kPartSuffix, kept.error()));
  }
  // From here upload_ owns the descriptor; every refusal above had to close it itself.
  upload_ = Upload{.name = msg.Name, .folder = msg.Path, .part = *part, .target = *target, .fd = fd,
                   .size = msg.Size, .offset = msg.Offset, .sum = std::move(sum)};
  session_.logEvent("upload begun", base::format("%s: %d bytes from offset %d", finalHost, msg.Size, msg.Offset));
}

void FileSession::uploadBytes(std::span<const uint8_t> bytes) {
  if (!upload_) return;  // stray data (no upload, or one refused or canceled) is dropped
  Upload& up = *upload_;
  int64_t position = up.offset + up.written;
  // Bytes past the announced size are counted, not written.
  const int64_t room = std::max<int64_t>(up.size - position, 0);
  // With size 100, position 90 and 25 bytes arriving, 10 are taken and 15 go to overflow, which
  // endUpload() turns into a "size" failure.
  size_t take = static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(bytes.size())));
  up.overflow += static_cast<int64_t>(bytes.size() - take);
  const std::optional<int64_t> cut = side_->cutPoint();
  // fireCut() stands last, so it is called only for a piece that contains the cut point.
  const bool cutHere = cut && *cut >= position && *cut < position + static_cast<int64_t>(bytes.size()) && side_->fireCut();
  // Position 1000 and a cut at 1200 leave 200 bytes to write.
  if (cutHere) take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(take), *cut - position));
  size_t put = 0;
  while (put < take) {
    const ssize_t n = ::write(up.fd, bytes.data() + put, take - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string error = systemError("write", up.name + std::string(kPartSuffix), errno).text();
      // Copied because up refers into upload_, which closeUpload() destroys.
      const std::string name = up.name, folder = up.folder;
      closeUpload(false);
      verdict(name, folder, error, "");
      return;
    }
    put += static_cast<size_t>(n);
  }
  // Hashes just what reached the file, so the checksum and the copy stay in step.
  up.sum->add(bytes.first(put));
  up.written += static_cast<int64_t>(put);
  position += static_cast<int64_t>(put);
  if (cutHere) {
    const std::string detail = base::format("%s at byte %d", up.name, position);
    // Kept so that the viewer can resume from the cut after reconnecting.
    closeUpload(true);
    session_.logEvent("upload cut", detail);
    session_.cut();
    return;
  }
  const UploadFaults script = side_->faults().upload;
  // Counts bytes written in this upload, not those kept from before. A limit of 1000 with pieces
  // of 400 refuses after the third, at 1200.
  if (!script.refuseReason.empty() && up.written >= script.refuseAfterBytes) {
    session_.logEvent("upload refused", base::format("%s after %d bytes: %s", up.name, up.written, script.refuseReason));
    const std::string name = up.name, folder = up.folder;
    closeUpload(false);  // gone before the viewer hears of it
    verdict(name, folder, refusalText(script.refuseReason), script.refuseReason);
  }
}

// Checks the copy, then applies the scripted faults, then renames. An empty Sum skips the hash
// comparison.
void FileSession::endUpload(const wire::Msg& msg) {
  if (!upload_) return;
  // A copy, since fail() resets upload_ and still needs the name and folder; the hash is shared
  // through its pointer.
  const Upload up = *upload_;
  ::close(upload_->fd);
  // Keeps closeUpload() from closing a number that may by then belong to another file.
  upload_->fd = -1;
  const auto fail = [&](const std::string& error, const std::string& reason) {
    session_.logEvent("upload failed", base::format("%s: %s", up.name, error));
    closeUpload(false);
    verdict(up.name, up.folder, error, reason);
  };
  struct stat info {};
  // A copy that cannot be found gives -1, which no valid size equals.
  const int64_t onDisk = ::stat(up.part.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
  // Tested first because the surplus was never written: 115 bytes sent for 100 announced leave
  // exactly 100 on disk.
  if (up.overflow > 0) return fail(base::format("fakehost: %d bytes more than the %d announced", up.overflow, up.size), "size");
  if (onDisk != up.size) return fail(base::format("fakehost: incomplete upload: %d of %d bytes", onDisk, up.size), "size");
  // The copy holds exactly the bytes hashed: the kept ones and every write, none past the size.
  if (!msg.Sum.empty() && up.sum->hex() != base::toLowerAscii(msg.Sum)) return fail("checksum mismatch", "checksum");
  const UploadFaults script = side_->faults().upload;
  // Reached only by a copy that passed its own checks, so a scripted failure falls on uploads that
  // would otherwise succeed.
  if (side_->takeVerdictFailure()) return fail(script.failError, script.failReason);
  if (script.verdict == VerdictFault::Swallowed) {
    session_.logEvent("upload swallowed", up.name);
    upload_.reset();  // the ".part" copy stays, nothing is said
    return;
  }
  // Replaces an existing target in one step. Swallowed has returned before this; Missing and Late
  // still store the file and differ only in what the viewer hears.
  if (::rename(up.part.c_str(), up.target.c_str()) != 0) return fail(systemError("rename", up.name, errno).text(), "");
  upload_.reset();
  session_.logEvent("upload stored", base::format("%s: %d bytes", up.name, up.size));
  if (script.verdict == VerdictFault::Missing) {
    session_.logEvent("verdict withheld", up.name);
    return;
  }
  const base::Duration delay = script.verdict == VerdictFault::Late ? script.verdictDelay : base::Duration::zero();
  sendLater(delay, wire::encode(result(up.name, up.folder, "", "")));
}

// Sends no verdict. The detail is built first because closeUpload() destroys the upload.
void FileSession::cancelUpload() {
  if (!upload_) return;
  const std::string detail = base::format("%s after %d bytes", upload_->name, upload_->written);
  closeUpload(false);
  session_.logEvent("upload canceled", detail);  // logged once done, so a test that saw it finds no copy
}

}  // namespace fakehost
