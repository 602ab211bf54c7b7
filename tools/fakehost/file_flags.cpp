/*
 * Turns the command line's text and typed commands into the file side's options and fault script.
 * fileOptionsFrom() checks the parsed flags and passes the fault list to parseFileFaults(), which
 * runs each item through applyFault(). The "files-faults" command uses the same parser on a
 * running host, so both ways in accept the same words. Each script is built from defaults in a
 * local value and handed over only when the whole list has parsed.
 */
#include "fakehost/file_flags.h"

#include <chrono>
#include <limits>

#include "base/format.h"
#include "base/text.h"

namespace fakehost {
namespace {

// Negative numbers are refused, so the -1 that means "off" in several faults cannot be typed;
// leaving the key out keeps it.
base::Result<int64_t> count(std::string_view key, std::string_view value) {
  auto number = base::parseInt(value);
  if (!number || *number < 0) return base::fail(base::errorf("fakehost: %s wants a number of 0 or more, not %q", key, value));
  return static_cast<int64_t>(*number);
}

base::Result<base::Duration> millis(std::string_view key, std::string_view value) {
  ZVN_TRY(int64_t ms, count(key, value));
  return std::chrono::duration_cast<base::Duration>(std::chrono::milliseconds(ms));
}

// Checks the range before narrowing: 3000000000 passes count() but is above the largest 32-bit
// int, and the cast would change it.
base::Result<int> smallCount(std::string_view key, std::string_view value) {
  ZVN_TRY(int64_t number, count(key, value));
  if (number > std::numeric_limits<int>::max()) return base::fail(base::errorf("fakehost: %s is too large", key));
  return static_cast<int>(number);
}

// There is no word for VerdictFault::None: "verdict=none" is an error, and good behaviour comes
// from leaving the key out.
base::Status applyVerdict(std::string_view value, UploadFaults& upload) {
  if (value == "missing") upload.verdict = VerdictFault::Missing;
  else if (value == "swallowed") upload.verdict = VerdictFault::Swallowed;
  else if (value == "fail") upload.verdict = VerdictFault::Fail;
  else if (base::startsWith(value, "late:")) {
    upload.verdict = VerdictFault::Late;
    // "late:" is five characters long, so "late:250" hands "250" to millis().
    ZVN_TRY(upload.verdictDelay, millis("verdict=late", value.substr(5)));
  } else {
    return base::fail(base::errorf("fakehost: verdict=%s is not missing, swallowed, fail or late:<ms>", value));
  }
  return base::ok();
}

// One item of the list.
base::Status applyFault(std::string_view key, std::string_view value, FileFaults& faults) {
  UploadFaults& up = faults.upload;
  DownloadFaults& down = faults.download;
  CallFaults& calls = faults.calls;
  ListingFaults& listing = faults.listing;
  if (key == "verdict") return applyVerdict(value, up);
  if (key == "fail-times") {
    ZVN_TRY(up.failTimes, smallCount(key, value));
  } else if (key == "fail-reason") {
    up.failReason = value;
  } else if (key == "refuse") {
    // Checked against two words, while fail-reason above takes any text.
    if (value != "no-files" && value != "no-delete") return base::fail("fakehost: refuse= takes no-files or no-delete");
    up.refuseReason = value;
  } else if (key == "refuse-after") {
    ZVN_TRY(up.refuseAfterBytes, count(key, value));
  } else if (key == "not-accepted") {
    ZVN_TRY(down.notAccepted, smallCount(key, value));
  } else if (key == "never-begin") {
    // Faults without a number ignore their value, so "never-begin=no" turns this one on as well.
    down.neverBegin = true;
  } else if (key == "stall-after") {
    ZVN_TRY(down.stallAfterBytes, count(key, value));
  } else if (key == "wrong-sum") {
    down.wrongSum = true;
  } else if (key == "short-by") {
    ZVN_TRY(down.shortBy, count(key, value));
  } else if (key == "extra") {
    ZVN_TRY(down.extraBytes, count(key, value));
  } else if (key == "id") {
    if (value == "wrong") down.id = IdFault::Wrong;
    else if (value == "missing") down.id = IdFault::Missing;
    else return base::fail("fakehost: id= takes wrong or missing");
  } else if (key == "begin-offset") {
    // Zero is a fault of its own here: it makes each run start over, whatever was asked, while the
    // default of -1 leaves the request's offset in force.
    ZVN_TRY(down.beginOffset, count(key, value));
  } else if (key == "cut-at") {
    ZVN_TRY(faults.cutAtByte, count(key, value));
  } else if (key == "keep-deleted") {
    faults.keepDeleted = true;
  } else if (key == "call-delay") {
    ZVN_TRY(calls.replyDelay, millis(key, value));
  } else if (key == "call-delay-kind") {
    calls.delayKind = value;
  } else if (key == "bad-base64") {
    calls.badBase64 = true;
  } else if (key == "call-error") {
    const size_t colon = value.find(':');
    // The first colon ends the kind, so the text may hold more of them: "fsx-read:open: denied"
    // gives the kind "fsx-read" and the text "open: denied". Naming a kind twice keeps the later
    // text.
    if (colon == std::string_view::npos || colon == 0) return base::fail("fakehost: call-error= takes KIND:TEXT");
    calls.errors[std::string(value.substr(0, colon))] = std::string(value.substr(colon + 1));
  } else if (key == "silent") {
    // Kinds add up: one silent= item is needed for each kind to be muted.
    calls.silent.insert(std::string(value));
  } else if (key == "write-count") {
    ZVN_TRY(calls.writeCount, count(key, value));
  } else if (key == "hostile-names") {
    listing.hostileNames = true;
  } else if (key == "raw-utf8") {
    // replyText() swaps in the raw bytes only when both flags are set, so this key sets the two
    // together.
    listing.hostileNames = true;
    listing.rawInvalidUtf8 = true;
  } else if (key == "generated") {
    listing.generatedFolder = value;
  } else if (key == "generated-count") {
    ZVN_TRY(listing.generatedCount, count(key, value));
  } else {
    return base::fail(base::errorf("fakehost: %q is not a file fault", key));
  }
  return base::ok();
}

}  // namespace

// Binds each flag to a field of `values` and checks nothing; a bad mode or fault list first shows
// up in fileOptionsFrom().
void addFileFlags(base::FlagSet& flags, FileFlags& values) {
  flags.stringFlag("files-root", &values.root, "share this folder on the file side (none: no file side)");
  flags.stringFlag("files-mode", &values.mode, "path style of the shared folder: posix or windows");
  flags.stringFlag("files-drives", &values.drives, "windows mode: the drive letters, each a folder of the root");
  flags.stringFlag("files-start", &values.start, "the folder listed for \"\" in place of the drive list");
  flags.stringFlag("files-drop-target", &values.dropTarget,
                   "the folder named for any point of the screen (host form; none: the call fails)");
  flags.stringFlag("files-faults", &values.faults, "file side faults, comma-separated (see the README)");
}

base::Result<FileSideOptions> fileOptionsFrom(const FileFlags& values) {
  FileSideOptions options;
  options.root = values.root;
  // The match is exact, so "Windows" with a capital is refused.
  if (values.mode == "posix") options.mode = PathMode::Posix;
  else if (values.mode == "windows") options.mode = PathMode::Windows;
  else return base::fail(base::errorf("fakehost: files-mode %q is not posix or windows", values.mode));
  options.drives = values.drives;
  options.startFolder = values.start;
  options.dropTarget = values.dropTarget;
  ZVN_TRY(options.faults, parseFileFaults(values.faults));
  return options;
}

base::Result<FileFaults> parseFileFaults(std::string_view list) {
  FileFaults faults;
  list = base::trimSpace(list);
  // "none" counts only as the whole list. In "none,wrong-sum" it reaches applyFault() as a key and
  // fails.
  if (list.empty() || list == "none") return faults;
  // Commas split first, so no value can contain one. Items apply from left to right:
  // "id=wrong,id=missing" ends as Missing.
  for (const std::string& item : base::split(list, ",")) {
    const std::string_view trimmed = base::trimSpace(item);
    // Splits at the first '=', so "generated=/a=b" names the folder "/a=b". Without one, substr()
    // takes the whole item as the key and the value is empty.
    const size_t equals = trimmed.find('=');
    const std::string_view key = trimmed.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? "" : trimmed.substr(equals + 1);
    ZVN_TRY_VOID(applyFault(key, value, faults));
  }
  return faults;
}

std::string runFilesCommand(FakeHost& host, std::string_view word, std::string_view arguments) {
  FileSide* files = host.files();
  if (files == nullptr) return "no file side: start with --files-root";
  if (word == "files-faults") {
    // Parsed before anything is set, so a mistyped list leaves the running script and its counters
    // as they were.
    auto faults = parseFileFaults(arguments);
    if (!faults) return faults.error().text();
    files->setFaults(*faults);
    return "file faults set";
  }
  if (arguments == "reset") {
    files->resetCalls();
    return "file calls reset";
  }
  // Any argument other than "reset" ends up here, as does any word other than "files-faults". The
  // line reads like "file calls: fsx-read=3 fsx-stat=1".
  std::string out = "file calls:";
  for (const auto& [kind, calls] : files->callCounts()) out += base::format(" %s=%d", kind, calls);
  return out;
}

}  // namespace fakehost
