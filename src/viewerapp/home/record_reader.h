// Reading JSON records the lenient way the host program and the home's own file are written:
// member names match in any letter case, unknown members are ignored, absent or null members
// leave the field alone, and a member of the wrong type is skipped while the rest still decode.
// The first such fault is kept, so a caller can refuse the whole record (a status answer) or keep
// what did decode (the preferences file).
//
//   RecordReader in(object, "status");
//   in.text("version", status.Version);
//   in.list("warnings", status.Warnings, readText);
//   if (!in.ok()) return in.status();
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace viewerapp {

class RecordReader {
 public:
  // A value that is not an object (nor null) is itself a fault.
  RecordReader(const base::Json& value, std::string_view what);

  void text(std::string_view key, std::string& out);
  void boolean(std::string_view key, bool& out);
  void integer(std::string_view key, int64_t& out);
  void integer(std::string_view key, int& out);
  void unsignedInteger(std::string_view key, uint64_t& out);

  // A nested object, read by `read` with a reader of its own; its faults become ours.
  void object(std::string_view key, const std::function<void(RecordReader&)>& read);

  // A list: each element read by `element` (false for an element of the wrong type, which is
  // then left out). A null list becomes empty, as a missing one stays as it was.
  template <class T>
  void list(std::string_view key, std::vector<T>& out, const std::function<bool(const base::Json&, T&, RecordReader&)>& element) {
    const base::Json* member = present(key);
    if (member == nullptr) {
      if (isNull(key)) out.clear();
      return;
    }
    if (!member->is_array()) return wrongType(key);
    std::vector<T> items;
    items.reserve(member->size());
    for (const auto& value : *member) {
      T item{};
      if (element(value, item, *this)) items.push_back(std::move(item));
      else wrongType(key);
    }
    out = std::move(items);
  }

  // A fault found by a caller's own check.
  void wrongType(std::string_view key);
  // Takes over the first fault of a reader of a nested value.
  void absorb(const RecordReader& inner);

  bool ok() const { return fault_.empty(); }
  base::Status status() const;

 private:
  const base::Json* present(std::string_view key) const;
  bool isNull(std::string_view key) const;

  const base::Json& value_;
  std::string what_;
  std::string fault_;
};

// Element readers for lists of plain values.
bool readTextElement(const base::Json& value, std::string& out, RecordReader& reader);

}  // namespace viewerapp
