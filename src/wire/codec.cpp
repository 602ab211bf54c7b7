/*
 * Turns wire records into JSON and back by handing a visitor to fields::visit, which calls it for
 * each field with its key and rule. Encoder builds an ordered JSON value, TextEncoder appends text
 * directly, and Decoder looks each key up in a parsed object and gives the member to the readValue
 * overload for the field's type. Lists of records recurse through toJson, writeRecord or fromJson
 * for each element. Encoder and TextEncoder must keep the same omission tests, or their outputs
 * would differ.
 */
#include "wire/codec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "base/base64.h"
#include "base/format.h"
#include "base/text.h"
#include "wire/decode_rules.h"
#include "wire/fields.h"

namespace wire {
namespace {

using fields::Rule;

// [SECTION] Encoding

struct Encoder {
  base::OrderedJson& out;

  void operator()(const char* key, const std::string& value, Rule rule) const {
    if (rule == Rule::Base64Bytes) {
      if (!value.empty()) out[key] = base::base64Encode(value);
      return;
    }
    if (rule == Rule::Always || !value.empty()) out[key] = value;
  }
  void operator()(const char* key, bool value, Rule rule) const {
    if (rule == Rule::Always || value) out[key] = value;
  }
  void operator()(const char* key, int64_t value, Rule rule) const {
    if (rule == Rule::Always || value != 0) out[key] = value;
  }
  void operator()(const char* key, uint64_t value, Rule rule) const {
    if (rule == Rule::Always || value != 0) out[key] = value;
  }
  void operator()(const char* key, double value, Rule rule) const {
    // JSON has no NaN or infinity: such a coordinate goes out as absent, which reads as 0.
    if (!std::isfinite(value)) return;
    // Negative zero compares equal to 0, so an OmitEmpty field holding it is left out and reads
    // back as plain 0.
    if (rule == Rule::Always || value != 0) out[key] = value;
  }
  void operator()(const char* key, const std::vector<std::string>& values, Rule rule) const {
    if (rule == Rule::Always || !values.empty()) out[key] = values;
  }
  template <class Record>
  void operator()(const char* key, const std::vector<Record>& records, Rule rule) const {
    if (rule != Rule::Always && records.empty()) return;
    base::OrderedJson list = base::OrderedJson::array();
    for (const Record& record : records) list.push_back(toJson(record));
    out[key] = std::move(list);
  }
};

template <class Record>
base::OrderedJson recordToJson(const Record& record) {
  // Starts as an object because a default JSON value is null: a record with nothing to write must
  // still give {}.
  base::OrderedJson out = base::OrderedJson::object();
  fields::visit(record, Encoder{out});
  return out;
}

// The text encode() writes: byte for byte what toJson(record).dump(-1, ' ', false, replace)
// writes (compact, UTF-8 kept, bad bytes replaced by U+FFFD), without building the JSON value
// first. Texts that need escaping or a UTF-8 check, and the numbers' digits, go through
// nlohmann's own code, so the two can never differ.
void writeText(std::string& out, std::string_view text) {
  // Printable ASCII but the quote and the backslash is written as it is.
  const bool plain =
      std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
  // Bytes from 0x80 up fail the test whether char is signed (negative, so below 0x20) or unsigned
  // (above 0x7e), so non-ASCII text always takes the checked path.
  if (!plain) {
    out += base::OrderedJson(std::string(text)).dump(-1, ' ', false, base::OrderedJson::error_handler_t::replace);
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

template <class Number>
void writeInteger(std::string& out, Number value) {
  // The longest values, -9223372036854775808 and 18446744073709551615, take 20 characters, so
  // to_chars cannot run out of room. It writes no terminator, hence the length from its end
  // pointer.
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<size_t>(end - digits));
}

// The value must be finite, which TextEncoder checks before it calls this.
void writeDouble(std::string& out, double value) {
  // The shortest text that reads back as the same double, as nlohmann writes it ("1.0", "1e-07").
  std::array<char, 64> digits;
  const char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), static_cast<size_t>(end - digits.data()));
}

template <class Record>
void writeRecord(std::string& out, const Record& record);

// Writes one JSON object. `first` belongs to that object, so each nested record needs an encoder
// of its own on the shared `out`.
struct TextEncoder {
  std::string& out;
  bool first = true;

  // Opens the object before the first key and puts a comma before later ones: "kind" then "value"
  // gives {"kind":"viewing","value":1. A key cannot be taken back, so callers decide on omission
  // first. Names go out unescaped and must need no escaping.
  void key(const char* name) {
    out += first ? '{' : ',';
    first = false;
    out += '"';
    out += name;
    out += "\":";
  }
  void operator()(const char* name, const std::string& value, Rule rule) {
    if (rule == Rule::Base64Bytes) {
      if (value.empty()) return;
      key(name);
      // The alphabet needs no escaping.
      out += '"';
      base::base64EncodeAppend(out, value);
      out += '"';
      return;
    }
    if (rule != Rule::Always && value.empty()) return;
    key(name);
    writeText(out, value);
  }
  void operator()(const char* name, bool value, Rule rule) {
    if (rule != Rule::Always && !value) return;
    key(name);
    out += value ? "true" : "false";
  }
  void operator()(const char* name, int64_t value, Rule rule) {
    if (rule != Rule::Always && value == 0) return;
    key(name);
    writeInteger(out, value);
  }
  void operator()(const char* name, uint64_t value, Rule rule) {
    if (rule != Rule::Always && value == 0) return;
    key(name);
    writeInteger(out, value);
  }
  void operator()(const char* name, double value, Rule rule) {
    if (!std::isfinite(value)) return;  // as the Encoder: absent, which reads as 0
    if (rule != Rule::Always && value == 0) return;
    key(name);
    writeDouble(out, value);
  }
  void operator()(const char* name, const std::vector<std::string>& values, Rule rule) {
    if (rule != Rule::Always && values.empty()) return;
    key(name);
    out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out += ',';
      writeText(out, values[i]);
    }
    out += ']';
  }
  template <class Record>
  void operator()(const char* name, const std::vector<Record>& records, Rule rule) {
    if (rule != Rule::Always && records.empty()) return;
    key(name);
    out += '[';
    for (size_t i = 0; i < records.size(); ++i) {
      if (i > 0) out += ',';
      writeRecord(out, records[i]);
    }
    out += ']';
  }
};

template <class Record>
void writeRecord(std::string& out, const Record& record) {
  TextEncoder encoder{out};
  // Passed as an lvalue, so that `first` can be read after the visit.
  fields::visit(record, encoder);
  // With no field written, key() never opened the object; this makes the result {} instead of a
  // lone brace.
  if (encoder.first) out += '{';
  out += '}';
}

// [SECTION] Decoding

bool readValue(const base::Json& value, std::string& out, Rule) {
  if (!value.is_string()) return false;
  out = value.get_ref<const std::string&>();
  return true;
}

bool readValue(const base::Json& value, bool& out, Rule) {
  if (!value.is_boolean()) return false;
  out = value.get<bool>();
  return true;
}

bool readValue(const base::Json& value, int64_t& out, Rule) {
  // Unsigned is tested first because is_number_integer() is true for unsigned values too, and
  // get<int64_t>() would wrap a large one. Parsed text gives 5 as unsigned, -5 as signed and 5.0
  // as floating point.
  if (value.is_number_unsigned()) return rules::toInt64(value.get<uint64_t>(), out);
  if (value.is_number_integer()) {
    out = value.get<int64_t>();
    return true;
  }
  return value.is_number_float() && rules::toInt64(value.get<double>(), out);
}

bool readValue(const base::Json& value, uint64_t& out, Rule) {
  if (value.is_number_unsigned()) {
    out = value.get<uint64_t>();
    return true;
  }
  // Only signed values get here, so -1 is refused by the range check rather than wrapped.
  if (value.is_number_integer()) return rules::toUint64(value.get<int64_t>(), out);
  return value.is_number_float() && rules::toUint64(value.get<double>(), out);
}

bool readValue(const base::Json& value, double& out, Rule) {
  if (!value.is_number()) return false;
  out = value.get<double>();
  return true;
}

bool readValue(const base::Json& value, std::vector<std::string>& out, Rule) {
  if (!value.is_array()) return false;
  // Filled aside and moved in at the end, so a bad element leaves `out` as it was.
  std::vector<std::string> list;
  list.reserve(value.size());
  for (const base::Json& element : value) {
    // A null element is an empty text, as the host's decoder reads it.
    if (element.is_null()) {
      list.emplace_back();
      continue;
    }
    if (!element.is_string()) return false;
    list.push_back(element.get<std::string>());
  }
  out = std::move(list);
  return true;
}

template <class Record>
bool readValue(const base::Json& value, std::vector<Record>& out, Rule) {
  if (!value.is_array()) return false;
  std::vector<Record> list;
  list.reserve(value.size());
  for (const base::Json& element : value) {
    if (element.is_null()) {
      list.emplace_back();
      continue;
    }
    auto record = fromJson<Record>(element);
    // The element's own error text is dropped; the Decoder names the list's key instead, such as
    // "entries".
    if (!record) return false;
    list.push_back(std::move(*record));
  }
  out = std::move(list);
  return true;
}

// Fills a record field by field. After the first error the remaining fields are skipped, so the
// error names the first bad field in the record's order, not in the text's.
struct Decoder {
  const base::Json& in;
  std::optional<base::Error> error;
  std::string* base64Error = nullptr;  // where a Base64Bytes field's decoding error goes

  template <class Field>
  void operator()(const char* key, Field& field, Rule rule) {
    if (error) return;
    const base::Json* member = base::findKey(in, key);
    // The field keeps its default value.
    if (member == nullptr || member->is_null()) return;
    if (!readValue(*member, field, rule)) error = base::errorf("wire: %q holds a value of the wrong type", key);
    // decodeBase64 takes a std::string, so the call must not be compiled for other field types.
    // readValue has just stored the base64 text in the field, and it is decoded in place; a
    // failure there does not set `error`.
    if constexpr (std::is_same_v<Field, std::string>) {
      if (rule == Rule::Base64Bytes && !error) rules::decodeBase64(key, field, base64Error);
    }
  }
};

template <class Record>
base::Result<Record> recordFromJson(const base::Json& value) {
  if (!value.is_object()) return base::fail("wire: record is not a JSON object");
  Record record;
  Decoder decoder{value, std::nullopt};
  // Only Msg has a DataError. The pointer refers to the local record, which outlives the visit.
  if constexpr (std::is_same_v<Record, Msg>) decoder.base64Error = &record.DataError;
  fields::visit(record, decoder);
  // The partly filled record is discarded here.
  if (decoder.error) return base::fail(*decoder.error);
  return record;
}

}  // namespace

// The Encoder's list overload calls these for its elements, so a new element type needs an
// overload here.
base::OrderedJson toJson(const Msg& msg) { return recordToJson(msg); }
base::OrderedJson toJson(const DirEntry& entry) { return recordToJson(entry); }
base::OrderedJson toJson(const Viewer& viewer) { return recordToJson(viewer); }
base::OrderedJson toJson(const LANPeer& peer) { return recordToJson(peer); }

std::string encode(const Msg& msg) {
  std::string out;
  encodeTo(msg, out);
  return out;
}

void encodeTo(const Msg& msg, std::string& out) {
  // writeRecord only appends, so old text must go first.
  out.clear();
  writeRecord(out, msg);
}

template <class Record>
base::Result<Record> fromJson(const base::Json& value) {
  return recordFromJson<Record>(value);
}
// The template's body is visible only in this source file, so each record type that other files
// decode needs an instantiation here or linking fails.
template base::Result<Msg> fromJson<Msg>(const base::Json&);
template base::Result<DirEntry> fromJson<DirEntry>(const base::Json&);
template base::Result<Viewer> fromJson<Viewer>(const base::Json&);
template base::Result<LANPeer> fromJson<LANPeer>(const base::Json&);

}  // namespace wire
