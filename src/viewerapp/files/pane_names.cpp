/*
 * Decides whether a name stays inside its folder and builds the notes shown when an operation is
 * refused or fails.
 */
#include "viewerapp/files/pane_names.h"

#include "base/text.h"

namespace viewerapp {
namespace {

// The joined text is made printable as a whole, so error text gets the same treatment as the name.
std::string about(std::string_view name, std::string_view what) {
  return base::printableText(std::string(name) + std::string(what));
}

}  // namespace

bool isSingleName(std::string_view name, NameSide side) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit lengths keep the NUL in the set; a plain literal would end before it. A name like
  // a\b passes for Local and fails for Remote.
  const std::string_view separators = side == NameSide::Local ? std::string_view("/\0", 2) : std::string_view("/\\\0", 3);
  return name.find_first_of(separators) == std::string_view::npos;
}

std::string notValidNameNote(std::string_view name) { return about(name, ": not a valid name"); }

std::string driveRootNote(std::string_view name) { return about(name, ": refusing to delete a drive root"); }

std::string holdsMountNote(std::string_view name) {
  return about(name, ": holds a mounted drive — it was left in place");
}

std::string failedNote(std::string_view name, std::string_view error) {
  return about(name, ": " + std::string(error));
}

std::string createFailedNote(std::string_view name, std::string_view error) {
  return about(name, ": could not create the folder — " + std::string(error));
}

std::string renameFailedNote(std::string_view name, std::string_view error) {
  return about(name, ": rename failed — " + std::string(error));
}

}  // namespace viewerapp
