/*
 * Settles the names a batch uses and words its clashes. A remoteNames index is filled from one
 * listing, and uniqueRemoteName writes each choice back into it, so one index has to serve the
 * whole batch. The local counterparts keep no record and ask the disk about each candidate. Clash
 * records go two ways: into the lines of the prompt, and into the set of names that skipping
 * leaves out.
 */
#include "viewerapp/files/batch_names.h"

#include "base/files.h"
#include "base/format.h"
#include "viewerapp/files/pane_model.h"
#include "viewerapp/files/peer_listing.h"
#include "viewerapp/files/remote_paths.h"
#include "viewerapp/files/unicode_text.h"
#include "viewerapp/kit/format_helpers.h"

namespace viewerapp {
namespace {

constexpr int kMaxRemoteNameTries = 999;
constexpr int kMaxLocalDirTries = 999;

std::string sizeVerdict(const xferConflict& c) { return c.OldSize == c.NewSize ? "same size" : "different size"; }

// Judges the incoming item by time first: old 100 and new 200 give "newer". Equal times, or a 0 on
// either side, decide nothing, so the sizes are compared instead.
std::string verdict(const xferConflict& c) {
  if (c.NewMtime == 0) return sizeVerdict(c);
  if (c.OldMtime != 0 && c.OldMtime < c.NewMtime) return "newer";
  if (c.OldMtime != 0 && c.NewMtime < c.OldMtime) return "older";
  return sizeVerdict(c);
}

}  // namespace

remoteNames::remoteNames(char sep, const std::vector<wire::DirEntry>& entries) : fold_(sep == '\\') {
  // Two entries that fold to one key leave only the later one.
  for (const wire::DirEntry& e : entries) names_.insert_or_assign(key(e.Name), e);
}

std::string remoteNames::key(std::string_view name) const {
  return fold_ ? unicode::lowerCase(name) : std::string(name);
}

std::optional<wire::DirEntry> remoteNames::get(std::string_view name) const {
  auto found = names_.find(key(name));
  if (found == names_.end()) return std::nullopt;
  return found->second;
}

void remoteNames::take(std::string_view name) { names_.insert_or_assign(key(name), wire::DirEntry{.Name = std::string(name)}); }

stemAndExt splitExtension(std::string_view name) {
  // Searching for both characters keeps a dot in a folder part from counting: "a.b/c" stops at the
  // slash and has no extension, while "x.tar.gz" splits into "x.tar" and ".gz".
  const size_t dot = name.find_last_of("./");
  if (dot == std::string_view::npos || name[dot] != '.') return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string uniqueRemoteName(remoteNames* index, std::string_view name) {
  if (!index) return std::string(name);
  std::string chosen(name);
  if (index->has(name)) {
    const stemAndExt parts = splitExtension(name);
    for (int n = 1; n <= kMaxRemoteNameTries; ++n) {
      std::string candidate = base::format("%s (%d)%s", parts.stem, n, parts.ext);
      if (!index->has(candidate)) {
        chosen = std::move(candidate);
        break;
      }
    }
  }
  // With "a.txt" listed, two items of that name get "a (1).txt" and "a (2).txt", because the first
  // choice is recorded here.
  index->take(chosen);
  return chosen;
}

std::string uniqueLocalDir(const std::string& dir, const std::string& name) {
  const std::string plain = base::joinPath(dir, name);
  if (!base::exists(plain)) return plain;
  for (int n = 1; n <= kMaxLocalDirTries; ++n) {
    // The number goes at the very end, since a dot in a folder name starts no extension here:
    // "v1.2" becomes "v1.2 (1)".
    std::string candidate = base::joinPath(dir, base::format("%s (%d)", name, n));
    if (!base::exists(candidate)) return candidate;
  }
  return plain;
}

base::Result<std::string> uniqueLocalPath(const std::string& dir, const std::string& name) {
  const stemAndExt parts = splitExtension(name);
  for (int n = 1; n <= kMaxLocalNameTries; ++n) {
    std::string candidate = base::joinPath(dir, base::format("%s (%d)%s", parts.stem, n, parts.ext));
    if (!base::exists(candidate)) return candidate;
  }
  return base::fail(base::format("%s: no free name left beside it", name));
}

std::string conflictLine(const xferConflict& c) {
  if (c.IsDir) return shownName(c.Name) + " — folder (contents merge, or both are kept)";
  return base::format("%s — %s · %s  →  %s · %s  (%s)", shownName(c.Name), humanSize(c.OldSize), zvnFileDate(c.OldMtime),
                      humanSize(c.NewSize), zvnFileDate(c.NewMtime), verdict(c));
}

std::vector<std::string> conflictLines(const std::vector<xferConflict>& conflicts) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < conflicts.size() && i < kShownConflicts; ++i) lines.push_back(conflictLine(conflicts[i]));
  // Eight clashes give six lines and "… (+2 more)".
  if (conflicts.size() > kShownConflicts) lines.push_back(base::format("… (+%d more)", conflicts.size() - kShownConflicts));
  return lines;
}

std::set<std::string> conflictSkipSet(const std::vector<xferConflict>& conflicts, bool fold) {
  std::set<std::string> names;
  // Look-ups must use the same form: resolveOverwrite lower-cases each name under the same flag.
  for (const xferConflict& c : conflicts) names.insert(fold ? unicode::lowerCase(c.Name) : c.Name);
  return names;
}

std::vector<std::string> dropAlreadyUploading(const std::vector<std::string>& paths, const std::string& remoteDir,
                                              const std::set<std::string>& dests) {
  if (dests.empty()) return paths;
  std::vector<std::string> kept;
  for (const std::string& path : paths) {
    if (!dests.contains(remoteJoin(remoteDir, base::baseName(path)))) kept.push_back(path);
  }
  return kept;
}

}  // namespace viewerapp
