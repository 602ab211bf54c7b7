// The records of a move between the panes and the parts of it that need no session: the cut, the
// paste plan waiting for the person's confirmation, a running move with its items,
// and the batch name of its copies. The session's move state lives in the files object (files.h,
// under its lock); moves.cpp runs it. Plain values and pure functions; any thread.
//
//   cut in the local pane ─▶ paste in the remote pane ─▶ pendMove (the confirmation)
//     ─▶ Move: startMove ─▶ one batch of overwriting copies, each item's rows counted
//     ─▶ every row of an item verified ─▶ its original deleted ─▶ "Moved %d item(s)."
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/msg.h"

namespace viewerapp {

// The pending cut: the pane it was made in (`remote`), that pane's folder then, the entries cut.
struct cutMarker {
  bool remote = false;
  std::string dir;
  std::vector<wire::DirEntry> items;
};

// A paste waiting for the person's confirmation.
struct pendMove {
  bool destRemote = false;
  std::string destDir;
  int n = 0;  // the items cut
  bool operator==(const pendMove&) const = default;
};

// A local file as its copy found it verified: a file that differs later is not the one copied.
struct localFileMark {
  int64_t size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const localFileMark&) const = default;
};

// One cut item of a running move.
struct moveItem {
  std::string name;
  int pending = 0;        // copy rows queued and not yet verified
  bool deleting = false;  // the deletion of the original has begun
  bool deleted = false;   // the original is known to be gone
  // A local source: the files of the item whose copies verified, by path. Only these are deleted.
  std::map<std::string, localFileMark> verified;
};

// One running move: `batch` is the batch of its copies, `dir` the source folder.
struct moveIntent {
  int batch = 0;
  bool remoteSource = false;
  std::string dir;
  std::vector<moveItem> items;
  bool stopped = false;  // set once, when the move halts
};

// What a paste in a pane comes to.
struct pastePlan {
  std::optional<pendMove> plan;  // to confirm
  bool handled = false;          // false: no cut, the paste is a plain copy
  std::string note;              // for the pane pasted in, when refused
};
pastePlan planPaste(const std::optional<cutMarker>& cut, bool destRemote, const std::string& destDir);

// "Move · " and the single item's name, or "Move · %d items".
std::string moveBatchName(const std::vector<wire::DirEntry>& items);

// [SECTION] Notes
inline constexpr std::string_view kMoveSamePane =
    "Move works between the two panes — the cut files are already on this side.";
inline constexpr std::string_view kMoveIntoDriveList = "Open a folder first — This PC lists the drives.";
inline constexpr std::string_view kMoveNoDeleteRight =
    "This session was not given permission to delete on that machine, so the originals could not be removed — "
    "nothing was moved. Copy them instead, or ask for delete access and cut again.";
inline constexpr std::string_view kMoveNotChecked = "Could not check the destination — nothing was moved. Try again.";
inline constexpr std::string_view kMoveClashRemote =
    " already exists at the destination — move cancelled, nothing was sent or deleted.";
inline constexpr std::string_view kMoveClashLocal = " already exists here — move cancelled, nothing was sent or deleted.";
// A name from the host that is not one plain element of its folder: its deletion could name
// something else, so it is not moved.
inline constexpr std::string_view kMoveUnsafeName =
    " is not a plain file name on the remote machine — move cancelled, nothing was sent or deleted. Copy it instead.";

// [SECTION] Why a move stopped
inline constexpr std::string_view kWhyUnreadable = "could not read everything";
inline constexpr std::string_view kWhyNotVerified = "the far side could not verify the copy";
inline constexpr std::string_view kWhyNoLink = "not connected — the original could not be deleted";
inline constexpr std::string_view kWhyNotAsked = "could not ask the host to delete the original";
inline constexpr std::string_view kWhyDriveRoot = "refusing to delete a drive root";
inline constexpr std::string_view kWhyNotDeleted = "could not delete the original: ";
inline constexpr std::string_view kWhyFolderChanged =
    "the folder changed while it was being moved — what was not copied is still there";
inline constexpr std::string_view kWhyNeverAnswered =
    "the machine never answered when asked whether the original had gone";
inline constexpr std::string_view kWhyStillThere = "the delete was asked for and the original is still there";

// The destination pane's note when a move stops at `name`, and when an item was only copied
// (the fixed parts translated).
std::string moveStoppedNote(std::string_view name, std::string_view reason);
std::string moveKeptNote(std::string_view name, std::string_view reason);

}  // namespace viewerapp
