// What the pane operations accept as a name and the notes they write on refusing one. A name
// given for a new folder or a rename, or taken from a listing to delete, must be one element of
// its folder: a separator, a NUL or the names "." and ".." would reach somewhere else. Pure
// functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace viewerapp {

// The note of every pane operation asked for at the drive list ("This PC").
inline constexpr std::string_view kThisPCNote =
    "This PC lists the drives — open one before creating, renaming or deleting.";

// Which machine a name is for: locally only "/" separates; the host may take "\" as well.
enum class NameSide { Local, Remote };

// Whether `name` names one entry inside a folder of that side.
bool isSingleName(std::string_view name, NameSide side);

// The pane notes of the operations, each beginning with the name it is about. Names come from
// the user or the host: the note shows them as printable text.
std::string notValidNameNote(std::string_view name);         // name + ": not a valid name"
std::string driveRootNote(std::string_view name);            // name + ": refusing to delete a drive root"
std::string holdsMountNote(std::string_view name);           // name + ": holds a mounted drive — it was left in place"
std::string failedNote(std::string_view name, std::string_view error);  // name + ": " + error
std::string createFailedNote(std::string_view name, std::string_view error);
std::string renameFailedNote(std::string_view name, std::string_view error);

}  // namespace viewerapp
