// When each part of the preference record was last written, in one order that every viewer
// program on the folder shares, so that a program can tell whether the value the file holds is
// older or newer than the one it wrote itself.
//
// A part is a plain member ("lang", "winW", ...), one entry of a map member ("remotePaths",
// "nicks", "menuDocks") or one book entry (by address). Each write stamps the parts it changes
// with one number: the wall clock in microseconds, raised above every stamp the write read
// (writeStamp), so writes under the lock file follow each other even if the clock steps back, and
// a file written again from what one program held (it was found damaged or missing) still ranks
// below a later write of another program. The stamps travel in the file itself ("writeOrder",
// its last member, which earlier versions pass over), so a value and its stamp are replaced
// together. A removed entry keeps its stamp for a while (a bounded number per member), so an
// older copy of it is not put back. The secret members have no stamps: they live in the
// credential item, which a damaged file leaves alone.
//
//   WriteOrder order = ...;                            // as read with the file
//   const uint64_t stamp = writeStamp(order, clock);
//   stampChanges(before, after, stamp, order);        // then written with the record
//
// Pure functions and values; no I/O, any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "viewerapp/session/prefs.h"

namespace viewerapp {

// The file's member holding the stamps.
inline constexpr const char* kWriteOrderKey = "writeOrder";
// Stamps are whole numbers below 2^53, exact in any JSON reader; anything else reads as no stamp.
inline constexpr uint64_t kMaxWriteStamp = (uint64_t{1} << 53) - 1;
// Stamps kept per map member (and the book) for entries no longer in the record.
inline constexpr size_t kMaxRemovedEntryStamps = 64;

struct WriteOrder {
  std::map<std::string, uint64_t> members;                         // plain members, by file key
  std::map<std::string, std::map<std::string, uint64_t>> entries;  // "remotePaths", "nicks", "menuDocks", "book"
  bool operator==(const WriteOrder&) const = default;
  bool empty() const { return members.empty() && entries.empty(); }
  // The newest stamp held, 0 for none.
  uint64_t newest() const;
};

// The stamp of the next write: above every stamp of `read` and no earlier than the clock.
uint64_t writeStamp(const WriteOrder& read, const base::Clock& clock);

// Stamps every part that differs between `before` and `after` with `stamp` in `order`.
void stampChanges(const Prefs& before, const Prefs& after, uint64_t stamp, WriteOrder& order);

// For each part stamped in `mine` (what this program wrote): where `order` ranks it older (or has
// no stamp), the value of `known` goes into `record` (an entry `known` lacks is removed) and the
// stamp into `order`; where `order` ranks it newer, it is someone else's now and leaves `mine`.
void reconcileOwnParts(WriteOrder& mine, const Prefs& known, Prefs& record, WriteOrder& order);

// For a file that carries no order (an earlier version wrote it): the parts whose value differs
// between `known` and `read` were written elsewhere since and leave `mine`.
void forgetChangedParts(WriteOrder& mine, const Prefs& known, const Prefs& read);

// The order of a record written again from what this program held: `rebuilt` is `known` with
// what still decoded of the damaged file laid over it. A part keeps its stamp from `knownOrder`
// where its value is the known one, else the damaged file's stamp where one decoded.
WriteOrder rebuiltOrder(const Prefs& known, const WriteOrder& knownOrder, const Prefs& rebuilt,
                        const WriteOrder& fileOrder);

// Drops stamps of entries `record` no longer holds beyond the newest kMaxRemovedEntryStamps per
// member, and entries' stamps of members without entries.
void boundRemovedStamps(const Prefs& record, WriteOrder& order);

// The JSON form, and its reading: members and entries that are not stamps of known parts are
// passed over. Returns false when the member is there but not an object.
base::OrderedJson writeOrderJson(const WriteOrder& order);
bool readWriteOrder(const base::Json& member, WriteOrder& out);

}  // namespace viewerapp
