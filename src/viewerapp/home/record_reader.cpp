/*
 * Reads the members of one JSON object into the caller's variables and keeps the first fault
 * instead of stopping at it. A caller can therefore read member after member and ask for the
 * status once at the end. Nested objects get a reader of their own, whose fault is passed up to
 * the outer one.
 */
#include "viewerapp/home/record_reader.h"

#include "base/format.h"

namespace viewerapp {

RecordReader::RecordReader(const base::Json& value, std::string_view what) : value_(value), what_(what) {
  // Null raises no fault here, while an array, string or number does.
  if (!value_.is_object() && !value_.is_null()) fault_ = base::format("home: %s: not a JSON object", what_);
}

// Treats an absent member and an explicit null alike; isNull tells them apart.
const base::Json* RecordReader::present(std::string_view key) const {
  const base::Json* member = base::findKey(value_, key);
  if (member == nullptr || member->is_null()) return nullptr;
  return member;
}

bool RecordReader::isNull(std::string_view key) const {
  const base::Json* member = base::findKey(value_, key);
  return member != nullptr && member->is_null();
}

void RecordReader::wrongType(std::string_view key) {
  // A later fault never replaces the first.
  if (fault_.empty()) fault_ = base::format("home: %s: member %q has the wrong type", what_, key);
}

void RecordReader::absorb(const RecordReader& inner) {
  if (fault_.empty()) fault_ = inner.fault_;
}

void RecordReader::text(std::string_view key, std::string& out) {
  if (!base::readMember(value_, key, out)) wrongType(key);
}

void RecordReader::boolean(std::string_view key, bool& out) {
  if (!base::readMember(value_, key, out)) wrongType(key);
}

void RecordReader::integer(std::string_view key, int64_t& out) {
  if (!base::readMember(value_, key, out)) wrongType(key);
}

void RecordReader::integer(std::string_view key, int& out) {
  if (!base::readMember(value_, key, out)) wrongType(key);
}

void RecordReader::unsignedInteger(std::string_view key, uint64_t& out) {
  const base::Json* member = present(key);
  if (member == nullptr) return;
  if (member->is_number_unsigned()) {
    out = member->get<uint64_t>();
    return;
  }
  // A signed value passes if it is not negative: 5 is stored as 5, -1 ends in wrongType and leaves
  // out unchanged.
  if (member->is_number_integer() && member->get<int64_t>() >= 0) {
    out = static_cast<uint64_t>(member->get<int64_t>());
    return;
  }
  wrongType(key);
}

void RecordReader::object(std::string_view key, const std::function<void(RecordReader&)>& read) {
  const base::Json* member = present(key);
  if (member == nullptr) return;
  if (!member->is_object()) return wrongType(key);
  // The name grows into a path, "a" with key "b" giving "a.b", so a fault tells where it arose.
  // The inner reader ends with this call, so the callback must not keep a reference to it.
  RecordReader inner(*member, what_ + "." + std::string(key));
  read(inner);
  absorb(inner);
}

base::Status RecordReader::status() const {
  if (fault_.empty()) return base::ok();
  return base::fail(fault_);
}

// A value that is not a string leaves out untouched and records no fault in the reader; the caller
// learns of it only from the false result.
bool readTextElement(const base::Json& value, std::string& out, RecordReader&) {
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

}  // namespace viewerapp
