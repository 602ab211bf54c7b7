// transfer: lists a folder of this computer in the form in which the host lists its own folders
// (wire::DirEntry), so that both file panes are filled and drawn alike, and turns names that come
// from the host into safe single path elements. It does not move files: the transfer queue and the
// panes of viewerapp do. Plain functions; any thread; ListDir blocks on the file system.
//
//   transfer::dirListing listed = transfer::ListDir("/home/ana/./docs/");
//   listed.path;                      // "/home/ana/docs", also when listing failed
//   if (listed.entries) show(*listed.entries); else showError(listed.entries.error());
//   transfer::SafeBaseName("..\\..\\evil.txt", "download.bin");   // "evil.txt"
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "wire/msg.h"

namespace transfer {

// Counting the names inside the folders of one listing stops once this has passed; the listing
// then carries no child counts at all (a slow disk never shows some folders counted and others not).
inline constexpr auto kChildCountBudget = std::chrono::milliseconds(120);

struct listOptions {
  base::Clock* clock = nullptr;  // the count budget's clock; systemClock() when null
  base::Duration countBudget = kChildCountBudget;
};

struct dirListing {
  // The path listed, cleaned lexically; "" for the list of file-system roots. Set in every case.
  std::string path;
  // Folders first, then files; within each by the lower-cased name. The error of opening or
  // reading the folder when that failed.
  base::Result<std::vector<wire::DirEntry>> entries;
};

// Lists a folder: every name with its metadata, read without following symbolic links (a link
// is listed as a file of the link's own size; a name whose metadata cannot be read is left out),
// `Hidden` for names that begin with ".", and the folders' child counts (countChildren). The
// empty path lists the file-system roots: one folder entry "/".
dirListing ListDir(std::string_view path, const listOptions& options = {});

// Fills `Items` of every folder entry with the number of names inside it (hidden ones included;
// 0 when the folder cannot be read) — for all folders when every one was counted within the
// budget, else for none.
void countChildren(const std::string& folder, std::vector<wire::DirEntry>& entries, const listOptions& options = {});

// The last element of a name from another machine, safe to join to a local folder: "\" counts
// as a separator too, trailing separators are ignored and white space is trimmed at both ends.
// When nothing usable remains — empty, ".", "..", a separator, or a name isRefusedName refuses —
// the fallback is returned instead.
std::string SafeBaseName(std::string_view name, std::string_view fallback);
// Whether a name from another machine is one no file on this side is given: NUL or another
// control character (an escape sequence, a line break, U+2028 and U+2029 among them) would reach
// every program that lists the folder, a bidirectional mark, embedding, override or isolate
// shows the name in another order than it has ("evil\u202Etxt.exe" reads "evilexe.txt"), and a
// name made only of invisible characters (U+200B, U+FEFF, ...) shows as no name —
// base::unfitName. Downloads (SafeBaseName) and the network drive refuse such names alike.
bool isRefusedName(std::string_view name);

// The path cleaned lexically: repeated separators, "." and ".." elements and a trailing
// separator removed ("" becomes ".", "/.." becomes "/").
std::string cleanPath(std::string_view path);
// The folder that holds the cleaned path: "/home" for "/home/ana", "/" for "/home", "." for a
// bare name.
std::string parentDir(std::string_view path);
// Whether the cleaned local path is its own parent folder: a file-system root ("/"). The empty
// path and "." count as roots too, so a caller that refuses roots refuses them as well.
bool isFSRoot(std::string_view localPath);

}  // namespace transfer
