// The names a batch works with: the name index of a remote folder (compared without case on a
// host whose paths use "\"), the free names of Keep both on either side, the clash lines of the
// overwrite prompt and the choices made from them, and the uploads already under way that a new
// batch leaves out. Pure functions apart from the local name look-ups; any thread.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "viewerapp/files/batch_records.h"
#include "wire/msg.h"

namespace viewerapp {

// The names of one remote folder's listing. On a host whose separator is "\" names compare
// without case (its file systems do); with "/" exactly.
class remoteNames {
 public:
  remoteNames(char sep, const std::vector<wire::DirEntry>& entries);
  bool folds() const { return fold_; }
  // The key a name is filed under (lower-cased when folding).
  std::string key(std::string_view name) const;
  std::optional<wire::DirEntry> get(std::string_view name) const;
  bool has(std::string_view name) const { return names_.contains(key(name)); }
  // Records the name as taken (by an entry that carries only the name).
  void take(std::string_view name);

 private:
  bool fold_ = false;
  std::map<std::string, wire::DirEntry, std::less<>> names_;
};

// A name split before its extension: the extension runs from the last "." that comes after
// any "/" (dot included; empty without one).
struct stemAndExt {
  std::string stem, ext;
};
stemAndExt splitExtension(std::string_view name);

// The first "stem (n)ext" for n = 1..999 the index does not hold, or the name itself when it is
// free or every number is taken; the result is recorded in the index so that later items of the
// batch see it taken. Without an index the name comes back as it is.
std::string uniqueRemoteName(remoteNames* index, std::string_view name);

// dir joined with name when nothing is there, else the first "name (n)" for n = 1..999 that is
// free; when all are taken, dir joined with name (merged into).
std::string uniqueLocalDir(const std::string& dir, const std::string& name);
// The first dir joined with "stem (n)ext", n = 1, 2, ..., that is free: the plain name is never
// tried. Fails only after kMaxLocalNameTries taken names.
inline constexpr int kMaxLocalNameTries = 1'000'000;
base::Result<std::string> uniqueLocalPath(const std::string& dir, const std::string& name);

// [SECTION] The overwrite prompt's text and choices

// The clash lines shown: six at most, then "… (+%d more)".
inline constexpr size_t kShownConflicts = 6;
std::string conflictLine(const xferConflict& conflict);
std::vector<std::string> conflictLines(const std::vector<xferConflict>& conflicts);
// The names Skip existing leaves out (lower-cased when folding).
std::set<std::string> conflictSkipSet(const std::vector<xferConflict>& conflicts, bool fold);

// The choices of the overwrite prompt.
enum class overwriteChoice { Overwrite = 0, KeepBoth = 1, SkipExisting = 2 };

// [SECTION] Uploads already under way

// The paths whose destination (remoteDir joined with their base name) is not among `dests`,
// in order.
std::vector<std::string> dropAlreadyUploading(const std::vector<std::string>& paths, const std::string& remoteDir,
                                              const std::set<std::string>& dests);

}  // namespace viewerapp
