// The JSON form of the wire records.
//
// Encoding writes "kind" always and every other field only when it is not empty, in the
// record's order, with the exact keys the host program reads; texts that are not valid UTF-8
// have the bad bytes replaced by U+FFFD. Decoding matches keys in any letter case (an exact
// match first), ignores unknown keys and treats null as absent; a value of the wrong JSON type
// anywhere in the message fails the whole message, so a caller never sees a partial one. The one
// exception is "data": text there that is not base64 leaves Data empty and says why in
// DataError, and the rest of the message is kept (an answer to a remote file call still reaches
// its caller, who then fails at once instead of waiting for an answer that was dropped).
//
// Costs (a control message is encoded or decoded for every input event): encode writes the
// text itself, the same bytes as toJson(msg).dump would, without building a JSON value;
// decodeMsg reads the text as a stream straight into the record (stream_decode.cpp).
//
//   std::string text = wire::encode(wire::Msg{.Kind = wire::kind::kViewing, .Value = 1});
//   auto msg = wire::decodeMsg(text);  // the same Msg again; "KIND" or "Value" would do too
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "wire/msg.h"

namespace wire {

// Messages larger than this are refused before they are parsed: as large as a session link
// carries, so the link's limit is the only one (a listing of a folder with a million entries
// fits). decodeMsg reads without a JSON tree, so the memory of a message stays near the size of
// its record.
inline constexpr size_t kMaxMessageBytes = 64 << 20;

std::string encode(const Msg& msg);
// The same text into `out` (cleared first), which keeps its memory from message to message.
void encodeTo(const Msg& msg, std::string& out);

base::OrderedJson toJson(const Msg& msg);
base::OrderedJson toJson(const DirEntry& entry);
base::OrderedJson toJson(const Viewer& viewer);
base::OrderedJson toJson(const LANPeer& peer);

// A message from its JSON text: "wire: ..." when the text is not a JSON object or a field holds
// a value of the wrong type. Reads the text as a stream, building no JSON tree.
base::Result<Msg> decodeMsg(std::string_view text);

// A record from a parsed JSON value (an object), with the same rules (and results) as decodeMsg.
template <class Record>
base::Result<Record> fromJson(const base::Json& value);

}  // namespace wire
