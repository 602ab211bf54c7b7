// The file side's fault script: how the fake host misbehaves with uploads, downloads, remote file
// calls and listings. Plain data with defaults that behave well, so a test states one fault in
// one line (`faults.download.notAccepted = 2`) and a person gives the same with --files-faults
// (file_flags.h). FakeHost::files().setFaults() replaces the script while the host runs; each
// counted fault (failTimes, notAccepted, cutAtByte) counts from that moment.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "base/clock.h"

namespace fakehost {

// What the host says after "file-end".
enum class VerdictFault {
  None,       // stored when the size and the sum match, "file-result" at once
  Missing,    // stored, but no "file-result" ever comes
  Swallowed,  // neither stored (the ".part" copy stays) nor answered
  Late,       // stored, "file-result" after UploadFaults::verdictDelay
  Fail,       // not stored; "file-result" with UploadFaults::failError and failReason
};

struct UploadFaults {
  VerdictFault verdict = VerdictFault::None;
  base::Duration verdictDelay{0};  // Late: on the host's clock
  std::string failError = "checksum mismatch";
  std::string failReason;          // Fail: "" or a word ("no-files", "no-delete" are final)
  int failTimes = 0;               // Fail: only the first N verdicts fail (0: every one)
  // Non-empty: once refuseAfterBytes bytes of an upload have arrived, the host refuses it with
  // "file-result" {error, reason: refuseReason} and drops the rest ("no-files", "no-delete").
  std::string refuseReason;
  int64_t refuseAfterBytes = 0;
};

// Which id "download-begin" and "download-end" carry.
enum class IdFault {
  None,     // the request's id
  Wrong,    // one more than the request's
  Missing,  // none (0, left out)
};

struct DownloadFaults {
  int notAccepted = 0;           // the first N "fs-get" get "fs-error" reason "not-accepted"
  bool neverBegin = false;       // "fs-get" gets no answer at all
  int64_t stallAfterBytes = -1;  // >= 0: after this many bytes of a run the sender goes quiet
  bool wrongSum = false;         // "download-end" carries the sum of other bytes
  int64_t shortBy = 0;           // the last N bytes are never sent ("download-end" counts them)
  int64_t extraBytes = 0;        // N bytes more than the file follow its own
  IdFault id = IdFault::None;
  int64_t beginOffset = -1;      // >= 0: begins (and sends) from there, whatever was asked
};

struct CallFaults {
  base::Duration replyDelay{0};  // "fsx-r" this long after its call (host's clock)
  std::string delayKind;         // only calls of this kind are delayed; "" = every kind
  bool badBase64 = false;        // "fsx-read" answers carry data that is not base64
  std::map<std::string, std::string> errors;  // kind -> error text answered in place of a result
  std::set<std::string> silent;               // kinds that are never answered
  int64_t writeCount = -1;  // >= 0: "fsx-write" writes nothing and answers this count of bytes
};

struct ListingFaults {
  // Listings ("fs-listing", "fsx-readdir") also hold the entries of hostileNames()
  // (file_listing.h): "/" and "\" inside names, NUL, "..", ".", control characters, a
  // bidirectional override, invalid UTF-8 (as U+FFFD, the way a JSON encoder sends it).
  bool hostileNames = false;
  // With hostileNames: the invalid UTF-8 bytes go raw into the JSON text instead, which no JSON
  // reader accepts: the whole listing is undecodable.
  bool rawInvalidUtf8 = false;
  // Non-empty: this folder (host form, "/huge" or "C:\huge") holds generatedCount made-up
  // files, none on disk; its parent's listing shows it.
  std::string generatedFolder;
  int64_t generatedCount = 300'000;
};

struct FileFaults {
  UploadFaults upload;
  DownloadFaults download;
  CallFaults calls;
  ListingFaults listing;
  // >= 0: the connection is cut without a word when a transfer (either way) reaches this byte of
  // its file (an upload's ".part" then holds exactly that many bytes). Once per script.
  int64_t cutAtByte = -1;
  // "fs-delete" is taken without a word, but nothing is deleted (as a host whose file is locked).
  bool keepDeleted = false;
};

}  // namespace fakehost
