// The members of the preference record whose stored value one program wrote itself, so that it
// can put them back when another program rebuilt the file from what that one knew (the file was
// found damaged or missing at its save): each program then keeps its own remembered folders,
// window size, pane layout, book entries and settings. A member another program changed since is
// no longer ours: its newer value stays.
//
// Maps ("remotePaths", "nicks", "menuDocks") are tracked entry by entry and the book entry by
// entry (by address). The secret members are not tracked: every save reads them afresh from the
// credential item, which a damaged file leaves alone.
//
//   own.noteWrite(read, written);          // after each write of this program
//   own.forgetChangedElsewhere(known, read);  // at each read: what differs was someone else's
//   own.putBack(known, rebuilt);            // after another program rebuilt the file
//
// Not thread-safe: the store keeps it under its preferences lock.
#pragma once

#include <map>
#include <set>
#include <string>

#include "viewerapp/session/prefs.h"

namespace viewerapp {

class OwnFields {
 public:
  // Marks what `after` changes of `before` as written by this program.
  void noteWrite(const Prefs& before, const Prefs& after);
  // Drops the marks of everything that differs between what this program knew (`known`) and
  // what it reads now: another program wrote it since.
  void forgetChangedElsewhere(const Prefs& known, const Prefs& read);
  // Copies the marked members and entries from `known` into `into` (an entry absent from `known`
  // is removed); the remembered folders keep their bound, the book its length.
  void putBack(const Prefs& known, Prefs& into) const;
  bool empty() const { return members_.empty() && entries_.empty() && book_.empty(); }

 private:
  std::set<std::string> members_;                          // plain members, by file key
  std::map<std::string, std::set<std::string>> entries_;   // map members' entries, by file key
  std::set<std::string> book_;                              // book entries, by address
};

}  // namespace viewerapp
