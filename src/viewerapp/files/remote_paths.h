// Paths of the remote machine in the host's own spelling: POSIX ("/home/ana/docs") or Windows
// ("C:\Users\ana", "\\server\share"). They are separated, joined and taken apart here and nowhere
// else. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace viewerapp {

// The separator of a remote path: "\" for a drive path (a letter, ":", then nothing or "\"), a
// network path (two leading backslashes) or a path with "\" and no "/"; otherwise "/".
char remoteSep(std::string_view path);

// A remote folder and a name: the name alone for the empty folder (the drive list), folder + name
// when the folder ends in a separator, else folder + the folder's separator + name.
std::string remoteJoin(std::string_view folder, std::string_view name);

// The parent folder, split at the path's own separator (remoteSep) after trailing ones are
// dropped: "C:\" for "C:\Users", "" (the drive list) for "C:\", "/" for "/home", "" for "/",
// "/home" for "/home/a/", "/srv" for "/srv/a\b", "C:" for "C:/x". The parent is always a proper
// prefix of the path, or "".
std::string parentOfRemotePath(std::string_view path);

// A path being typed, in either style, taken apart at its last "/" or "\": the folder part, the
// last part and the separator found ("/" when there is none). The folder keeps a separator
// where it is a root: "/" for "/ho", "C:\" for "C:\Us" (so the folder is C:\ and the tail Us),
// "" with the whole text as the tail when there is no separator.
struct typedPath {
  std::string dir;
  std::string tail;
  char sep = '/';
  bool operator==(const typedPath&) const = default;
};
typedPath splitPathAny(std::string_view text);

}  // namespace viewerapp
