// What rows dragged from one file pane to the other carry: the two data types (each pane offers
// its own and accepts only the other's, so rows never drop on their own pane) and the JSON
// document a drop hands over: {"paths": [...]} from the local pane, {"entries": [...]} from the
// remote one, each key left out when its list is empty.
//
//   paneDragData doc = paneDragDataFor(false, "/tmp/a", rows, {"x.txt", "y.txt"});
//   auto text = encodePaneDragData(doc);   // {"paths":["/tmp/a/x.txt","/tmp/a/y.txt"]}
//   auto back = decodePaneDragData(*text);
//
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "wire/codec.h"
#include "wire/msg.h"

namespace viewerapp {

// The data types of rows dragged out of the local and the remote pane.
inline constexpr std::string_view kLocalRowsType = "application/x-zvn-local-rows";
inline constexpr std::string_view kRemoteRowsType = "application/x-zvn-remote-rows";

// A drag document is never read past this size: as large as a listing the link carries, so any
// selection of a listed folder fits.
inline constexpr size_t kMaxPaneDragBytes = wire::kMaxMessageBytes;

struct paneDragData {
  std::vector<std::string> paths;      // full local paths, in row order
  std::vector<wire::DirEntry> entries;  // remote rows as the host listed them, in row order
  bool operator==(const paneDragData&) const = default;
};

// The document for the dragged `names` of a pane showing `path`: for the local pane each name
// joined to the folder (the name alone at the drive list, whose "/" stays "/"); for the remote
// pane the visible rows of those names, copied whole, in row order.
paneDragData paneDragDataFor(bool remote, const std::string& path, const std::vector<wire::DirEntry>& rows,
                             const std::vector<std::string>& names);

// The document's text; fails ("pane drag: ...") when a name is not valid UTF-8, so no document
// that would read back as other paths is ever offered.
base::Result<std::string> encodePaneDragData(const paneDragData& data);
// A document from its text: a JSON object whose "paths" is a list of texts and "entries" a list
// of directory entries (either may be absent or null; other keys are ignored). Anything else
// fails ("pane drag: ...").
base::Result<paneDragData> decodePaneDragData(std::string_view text);

}  // namespace viewerapp
