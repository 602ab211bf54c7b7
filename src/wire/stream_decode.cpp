// decodeMsg: one control message decoded straight from its text into the record, without a JSON
// tree in between. A listing of hundreds of thousands of entries then costs the entries and no
// more: a tree would spend several times the text on its nodes first.
//
// It follows the rules of fromJson exactly (codec.h): keys in any letter case with an exact match
// first and otherwise the smallest key in byte order (the order of the tree's sorted map), the
// later of two equal keys, null as absent, unknown keys skipped, and a value of the wrong type for
// the key that holds a field failing the whole message. Since a later key may take a field over,
// a wrong type only counts once the message has been read to its end.
//
// Bulk bytes: the "data" values of the message are found first (bulk_data.h) and decoded from
// base64 straight into the record at memory speed (base/base64.h); the lexer reads the rest,
// where each of them is left as "". The encoder writes "data" with the same codec.
//
// Frames: one per open object or array the decoder cares about — a record (the message, or one
// element of a record list) with the state of each of its fields, a list of texts, a list of
// records, or a value being skipped.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/base64.h"
#include "base/format.h"
#include "base/json.h"
#include "base/text.h"
#include "wire/bulk_data.h"
#include "wire/codec.h"
#include "wire/decode_rules.h"
#include "wire/fields.h"

namespace wire {
namespace {

using fields::Rule;

// As base::parseJson: deeper documents are refused.
constexpr size_t kMaxDepth = 256;

using RecordRef = std::variant<Msg*, DirEntry*, Viewer*, LANPeer*>;
using Target = std::variant<std::monostate, std::string*, bool*, int64_t*, uint64_t*, double*,
                            std::vector<std::string>*, std::vector<DirEntry>*, std::vector<Viewer>*,
                            std::vector<LANPeer>*>;

// The field of a record that a key names.
struct Slot {
  int index = -1;
  const char* name = nullptr;
  Rule rule = Rule::OmitEmpty;
  Target target;
};

// A record type's field names, for finding the field a key names: the first (in the record's
// order) whose name equals the key in any letter case. Made once per type and searched by
// halves, so a key costs a few comparisons instead of one per field (a message has 70).
class FieldIndex {
 public:
  template <class Record>
  static const FieldIndex& of() {
    static const FieldIndex index = [] {
      FieldIndex made;
      Record record;
      fields::visit(record, [&](const char* name, auto&, Rule) {
        made.names_.push_back({name, static_cast<int>(made.names_.size())});
      });
      // Equal names in any letter case keep the record's order, so the search finds the first.
      std::stable_sort(made.names_.begin(), made.names_.end(),
                       [](const Entry& a, const Entry& b) { return lessFolded(a.name, b.name); });
      return made;
    }();
    return index;
  }

  int count() const { return static_cast<int>(names_.size()); }

  // The field `key` names, or -1.
  int find(std::string_view key) const {
    const auto found = std::lower_bound(names_.begin(), names_.end(), key,
                                        [](const Entry& entry, std::string_view k) { return lessFolded(entry.name, k); });
    if (found == names_.end() || !base::equalFoldAscii(found->name, key)) return -1;
    return found->index;
  }

 private:
  struct Entry {
    std::string_view name;
    int index;
  };

  static unsigned char fold(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
  }
  static bool lessFolded(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return fold(x) < fold(y); });
  }

  std::vector<Entry> names_;
};

const FieldIndex& fieldIndex(const RecordRef& record) {
  return std::visit([](auto* r) -> const FieldIndex& { return FieldIndex::of<std::remove_pointer_t<decltype(r)>>(); },
                    record);
}

Slot slotAt(const RecordRef& record, int wanted) {
  Slot found;
  std::visit(
      [&](auto* r) {
        int index = 0;
        fields::visit(*r, [&](const char* name, auto& field, Rule rule) {
          if (index == wanted) found = Slot{index, name, rule, &field};
          ++index;
        });
      },
      record);
  return found;
}

Slot findSlot(const RecordRef& record, std::string_view key) {
  const int index = fieldIndex(record).find(key);
  return index < 0 ? Slot{} : slotAt(record, index);
}

int fieldCount(const RecordRef& record) { return fieldIndex(record).count(); }

const char* fieldName(const RecordRef& record, int wanted) { return slotAt(record, wanted).name; }

// Which key holds a field now, and whether its value had the wrong type.
struct FieldState {
  std::string key;
  bool held = false;
  bool exact = false;
  bool wrongType = false;
};

// Whether `key` takes the field over from the key that holds it: an exact key always does (the
// later of two), a key in other letter case only from another such key that sorts after it or
// equals it.
bool takesOver(const FieldState& state, std::string_view key, bool exact) {
  if (!state.held || exact) return true;
  if (state.exact) return false;
  return key <= std::string_view(state.key);
}

enum class FrameKind { Record, TextList, RecordList, Skip };

constexpr int kNoKey = -2;       // a record waits for a key
constexpr int kSkipValue = -1;   // the value after the key is not wanted

struct Frame {
  FrameKind kind = FrameKind::Skip;
  // Record: the record and its fields' states; `pending` is the field the last key chose.
  RecordRef record{};
  std::vector<FieldState> fields;
  int pending = kNoKey;
  // Lists: the list (the record below keeps `pending` on the field that holds it).
  Target list;
  // Skip: open objects and arrays inside the skipped value.
  size_t depth = 0;
};

class MsgReader {
 public:
  explicit MsgReader(Msg& msg) : msg_(msg) {}

  // [SECTION] Scalars
  bool null() { return scalar(Null{}); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(int64_t value) { return scalar(value); }
  bool number_unsigned(uint64_t value) { return scalar(value); }
  bool number_float(double value, const std::string&) { return scalar(value); }
  bool string(std::string& value) { return scalar(std::move(value)); }
  bool binary(base::Json::binary_t&) { return scalar(Null{}); }  // never produced for JSON text

  // [SECTION] Containers
  bool start_object(size_t) { return open(true); }
  bool start_array(size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& key) {
    Frame& frame = frames_.back();
    if (frame.kind != FrameKind::Record) return true;  // keys inside a skipped value
    const Slot slot = findSlot(frame.record, key);
    frame.pending = kSkipValue;
    if (slot.index < 0) return true;
    FieldState& state = frame.fields[size_t(slot.index)];
    const bool exact = key == slot.name;
    const bool dataKey = frames_.size() == 1 && slot.index == dataIndex();
    const int ordinal = dataKey ? dataKeys_++ : -1;
    if (!takesOver(state, key, exact)) return true;
    if (dataKey) dataHolder_ = ordinal;
    state = FieldState{std::move(key), true, exact, false};
    resetField(slot);
    frame.pending = slot.index;
    return true;
  }

  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) {
    error_ = base::Error("wire: json: invalid document");
    return false;
  }

  // Which of the message's "data" keys (0 for the first, in any letter case) holds Data; -1
  // when none does.
  int dataHolder() const { return dataHolder_; }

  // After the parse: the message, or why it was dropped.
  base::Result<Msg> result(bool parsed) {
    if (error_) return base::fail(*error_);
    if (!parsed) return base::fail("wire: json: invalid document");
    if (notObject_) return base::fail("wire: message is not a JSON object");
    if (wrongField_) return base::fail(base::errorf("wire: %q holds a value of the wrong type", wrongField_));
    return std::move(msg_);
  }

 private:
  struct Null {};

  // The first field (in the record's order) whose holder had the wrong type, or nullptr.
  static const char* firstWrong(const Frame& frame) {
    for (size_t i = 0; i < frame.fields.size(); ++i)
      if (frame.fields[i].wrongType) return fieldName(frame.record, int(i));
    return nullptr;
  }

  static void resetField(const Slot& slot) {
    std::visit(
        [](auto field) {
          if constexpr (std::is_pointer_v<decltype(field)>) *field = {};
        },
        slot.target);
  }

  // The list on top of the frames got an element of the wrong type: the field of the record
  // below it that holds the list has the wrong type. (That record keeps `pending` on the list's
  // field while the list is open.)
  void markListWrong() {
    Frame& holder = frames_[frames_.size() - 2];
    if (holder.pending >= 0) holder.fields[size_t(holder.pending)].wrongType = true;
  }

  template <class Value>
  bool scalar(Value value) {
    if (frames_.empty()) {  // the whole document is one scalar
      notObject_ = true;
      return true;
    }
    Frame& frame = frames_.back();
    switch (frame.kind) {
      case FrameKind::Skip:
        return true;
      case FrameKind::TextList:
        if constexpr (std::is_same_v<Value, Null>) {
          std::get<std::vector<std::string>*>(frame.list)->emplace_back();  // a null element is an empty text
        } else if constexpr (std::is_same_v<Value, std::string>) {
          std::get<std::vector<std::string>*>(frame.list)->push_back(std::move(value));
        } else {
          markListWrong();
        }
        return true;
      case FrameKind::RecordList:
        if constexpr (std::is_same_v<Value, Null>) {
          appendElement(frame.list);  // a null element is an empty record
        } else {
          markListWrong();
        }
        return true;
      case FrameKind::Record:
        break;
    }
    const int index = frame.pending;
    frame.pending = kNoKey;
    if (index < 0) return true;
    if constexpr (std::is_same_v<Value, Null>) return true;  // null is absent
    else {
      const Slot slot = slotAt(frame.record, index);
      if (!assign(slot, std::move(value))) frame.fields[size_t(index)].wrongType = true;
      return true;
    }
  }

  template <class Value>
  static bool assign(const Slot& slot, Value value) {
    return std::visit(
        [&](auto field) -> bool {
          using Field = std::remove_pointer_t<decltype(field)>;
          if constexpr (!std::is_pointer_v<decltype(field)>) {
            return false;
          } else if constexpr (std::is_same_v<Field, std::string>) {
            if constexpr (!std::is_same_v<Value, std::string>) return false;
            else {
              *field = std::move(value);
              return true;
            }
          } else if constexpr (std::is_same_v<Field, bool>) {
            if constexpr (!std::is_same_v<Value, bool>) return false;
            else {
              *field = value;
              return true;
            }
          } else if constexpr (std::is_same_v<Field, int64_t>) {
            if constexpr (std::is_same_v<Value, uint64_t> || std::is_same_v<Value, double>) return rules::toInt64(value, *field);
            else if constexpr (std::is_same_v<Value, int64_t>) {
              *field = value;
              return true;
            } else return false;
          } else if constexpr (std::is_same_v<Field, uint64_t>) {
            if constexpr (std::is_same_v<Value, int64_t> || std::is_same_v<Value, double>) return rules::toUint64(value, *field);
            else if constexpr (std::is_same_v<Value, uint64_t>) {
              *field = value;
              return true;
            } else return false;
          } else if constexpr (std::is_same_v<Field, double>) {
            if constexpr (std::is_same_v<Value, int64_t> || std::is_same_v<Value, uint64_t> ||
                          std::is_same_v<Value, double>) {
              *field = static_cast<double>(value);
              return true;
            } else return false;
          } else {
            return false;  // a list given a scalar
          }
        },
        slot.target);
  }

  bool open(bool object) {
    if (++depth_ > kMaxDepth) {
      error_ = base::Error("wire: json: nesting too deep");
      return false;
    }
    if (frames_.empty()) {
      if (object) return push(Frame{.kind = FrameKind::Record, .record = &msg_});
      notObject_ = true;  // read on: a broken document still says so
      return push(Frame{.kind = FrameKind::Skip, .depth = 1});
    }
    Frame& frame = frames_.back();
    switch (frame.kind) {
      case FrameKind::Skip:
        ++frame.depth;
        return true;
      case FrameKind::TextList:
        markListWrong();
        return push(Frame{.kind = FrameKind::Skip, .depth = 1});
      case FrameKind::RecordList:
        if (!object) {
          markListWrong();
          return push(Frame{.kind = FrameKind::Skip, .depth = 1});
        }
        return push(Frame{.kind = FrameKind::Record, .record = appendElement(frame.list)});
      case FrameKind::Record:
        break;
    }
    const int index = frame.pending;
    if (index < 0) {
      frame.pending = kNoKey;
      return push(Frame{.kind = FrameKind::Skip, .depth = 1});
    }
    const Slot slot = slotAt(frame.record, index);
    const bool textList = std::holds_alternative<std::vector<std::string>*>(slot.target);
    const bool recordList = std::holds_alternative<std::vector<DirEntry>*>(slot.target) ||
                            std::holds_alternative<std::vector<Viewer>*>(slot.target) ||
                            std::holds_alternative<std::vector<LANPeer>*>(slot.target);
    if (object || (!textList && !recordList)) {
      frame.fields[size_t(index)].wrongType = true;
      frame.pending = kNoKey;
      return push(Frame{.kind = FrameKind::Skip, .depth = 1});
    }
    // The record keeps `pending` while the list is open, so the list can mark its field.
    return push(Frame{.kind = textList ? FrameKind::TextList : FrameKind::RecordList, .list = slot.target});
  }

  static RecordRef appendElement(const Target& list) {
    if (auto* const* entries = std::get_if<std::vector<DirEntry>*>(&list)) return &(*entries)->emplace_back();
    if (auto* const* viewers = std::get_if<std::vector<Viewer>*>(&list)) return &(*viewers)->emplace_back();
    return &(*std::get_if<std::vector<LANPeer>*>(&list))->emplace_back();
  }

  bool push(Frame frame) {
    if (frame.kind == FrameKind::Record) frame.fields.resize(size_t(fieldCount(frame.record)));
    frames_.push_back(std::move(frame));
    return true;
  }

  bool close() {
    --depth_;
    Frame& frame = frames_.back();
    if (frame.kind == FrameKind::Skip && --frame.depth > 0) return true;
    const FrameKind kind = frame.kind;
    const char* wrong = kind == FrameKind::Record ? firstWrong(frame) : nullptr;
    frames_.pop_back();
    if (frames_.empty()) {
      if (kind == FrameKind::Record) wrongField_ = wrong;
      return true;
    }
    Frame& parent = frames_.back();
    if (parent.kind == FrameKind::RecordList && wrong != nullptr) markListWrong();  // an element went wrong
    if (parent.kind == FrameKind::Record) parent.pending = kNoKey;  // its value (a list or a skip) is over
    return true;
  }

  static int dataIndex() {
    static const int index = FieldIndex::of<Msg>().find("data");
    return index;
  }

  Msg& msg_;
  int dataKeys_ = 0;
  int dataHolder_ = -1;
  std::vector<Frame> frames_;
  size_t depth_ = 0;
  bool notObject_ = false;
  const char* wrongField_ = nullptr;
  std::optional<base::Error> error_;
};

}  // namespace

namespace {

// Every text through the JSON lexer, "data" decoded afterwards.
base::Result<Msg> decodeLexed(std::string_view text) {
  Msg msg;
  MsgReader reader(msg);
  const bool parsed = base::Json::sax_parse(text.begin(), text.end(), &reader);
  auto out = reader.result(parsed);
  if (out && !out->Data.empty()) rules::decodeBase64("data", out->Data, &out->DataError);
  return out;
}

// The "data" values taken out before the lexer runs and decoded from base64 where they lie.
// Taking out characters that hold no quote and no backslash never changes how the rest reads,
// so the lexer's verdict on the rest is its verdict on the whole, as long as each value taken out
// is base64 (the lexer would have read it as a plain string). Nothing when one is not: the whole
// text then takes the lexer's road and "data" its usual error.
std::optional<base::Result<Msg>> decodeWithBulk(std::string_view text, const std::vector<bulk::Span>& spans) {
  Msg msg;
  MsgReader reader(msg);
  const std::string rest = bulk::withoutSpans(text, spans);
  const bool parsed = base::Json::sax_parse(rest.begin(), rest.end(), &reader);
  const int holder = reader.dataHolder();
  auto out = reader.result(parsed);
  if (!out) return out;
  std::string unused;
  bool heldBySpan = false;
  for (const bulk::Span& span : spans) {
    const bool held = static_cast<int>(span.ordinal) == holder;
    heldBySpan = heldBySpan || held;
    if (!base::base64DecodeTo(text.substr(span.begin, span.end - span.begin), held ? out->Data : unused))
      return std::nullopt;
  }
  // A value with escapes stayed with the lexer.
  if (!heldBySpan && !out->Data.empty()) rules::decodeBase64("data", out->Data, &out->DataError);
  return out;
}

}  // namespace

base::Result<Msg> decodeMsg(std::string_view text) {
  if (text.size() > kMaxMessageBytes)
    return base::fail(base::format("wire: json: document of %d bytes exceeds %d bytes", text.size(), kMaxMessageBytes));
  const bulk::Scan scan = bulk::findData(text);
  if (scan.usable && !scan.spans.empty()) {
    if (auto decoded = decodeWithBulk(text, scan.spans)) return std::move(*decoded);
  }
  return decodeLexed(text);
}

}  // namespace wire
