// dirListing: a folder's entries as a file pane keeps them, one immutable list shared by the
// pane and by every frame that draws it. A new listing replaces the list whole and never changes
// it in place, so a frame's copy of the pane copies a pointer, not 100,000 entries, and keeps
// seeing the listing it took however the pane moves on meanwhile.
//
//   pane.entries = std::move(listed);          // a new list
//   for (const wire::DirEntry& e : pane.entries) ...
//   sorted(cache, pane.entries, ver, sort);    // reads as the vector it holds
//
// Thread: a value; copies may be read on any thread (the list they share is never written).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

#include "wire/msg.h"

namespace viewerapp {

class dirListing {
 public:
  using list = std::vector<wire::DirEntry>;

  dirListing() = default;
  // Implicit, so that a pane takes a listing by plain assignment.
  dirListing(list entries)  // NOLINT(google-explicit-constructor)
      : list_(entries.empty() ? nullptr : std::make_shared<const list>(std::move(entries))) {}
  dirListing(std::initializer_list<wire::DirEntry> entries) : dirListing(list(entries)) {}

  const list& all() const { return list_ ? *list_ : empty_(); }
  operator const list&() const { return all(); }  // NOLINT(google-explicit-constructor)

  size_t size() const { return all().size(); }
  bool empty() const { return all().empty(); }
  list::const_iterator begin() const { return all().begin(); }
  list::const_iterator end() const { return all().end(); }
  const wire::DirEntry& operator[](size_t i) const { return all()[i]; }
  const wire::DirEntry& front() const { return all().front(); }
  const wire::DirEntry& back() const { return all().back(); }
  void clear() { list_.reset(); }

  bool operator==(const list& other) const { return all() == other; }
  bool operator==(const dirListing& other) const { return list_ == other.list_ || all() == other.all(); }
  // Whether two copies share one list (a copy made without copying the entries).
  bool sharesWith(const dirListing& other) const { return list_ == other.list_; }

 private:
  static const list& empty_() {
    static const list none;
    return none;
  }
  std::shared_ptr<const list> list_;
};

}  // namespace viewerapp
