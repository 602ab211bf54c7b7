/*
 * Turns the JSON bodies of the host's answers into typed records. Each decodeHostRecord overload
 * hands a label and a read function to decodeObject or decodeList, which parse the body, run the
 * function over a RecordReader and move the result out only if the reader's status is good. Read
 * functions return nothing and do not stop at a bad member: failures gather in the reader, and
 * those of list elements are passed up to the reader of the enclosing object. Whoever runs a read
 * function must therefore check status before using the record.
 */
#include "viewerapp/home/host_records.h"

#include "base/format.h"
#include "base/json.h"
#include "viewerapp/home/record_reader.h"

namespace viewerapp {
namespace {

using base::Json;

// Element readers: an element that is not an object is of the wrong type.
template <class T>
using ElementFn = std::function<bool(const Json&, T&, RecordReader&)>;

template <class T>
ElementFn<T> objectElement(std::string what, void (*read)(RecordReader&, T&)) {
  // A result of true says only that the element was an object. Trouble inside it reaches the
  // parent through absorb; without that call a bad member in an element would be lost and the
  // answer would pass as whole.
  return [what = std::move(what), read](const Json& value, T& out, RecordReader& parent) {
    if (!value.is_object()) return false;
    RecordReader inner(value, what);
    read(inner, out);
    parent.absorb(inner);
    return true;
  };
}

void readVerdict(RecordReader& in, zvnShareVerdict& out) {
  in.text("state", out.State);
  in.text("text", out.Text);
  in.text("reason", out.Reason);
}

void readStatus(RecordReader& in, zvnHostStatus& out) {
  in.text("version", out.Version);
  in.text("id", out.ID);
  in.text("name", out.Name);
  in.integer("viewers", out.Viewers);
  in.boolean("pinSet", out.PinSet);
  in.object("share", [&](RecordReader& share) { readVerdict(share, out.Share); });
  in.boolean("shareSwitch", out.ShareSwitch);
  in.boolean("sharing", out.Sharing);
  in.list<std::string>("warnings", out.Warnings, readTextElement);
  in.text("relayToday", out.RelayToday);
  in.text("inControl", out.InControl);
  in.unsignedInteger("bytesUp", out.BytesUp);
  in.boolean("grantSaved", out.GrantSaved);
  // These two names carry an underscore, unlike the rest. Matching ignores letter case only, so
  // "directBytes" would not be found.
  in.unsignedInteger("direct_bytes", out.DirectBytes);
  in.unsignedInteger("relay_bytes", out.RelayBytes);
  in.integer("pinFails", out.PinFails);
  in.text("receipt", out.Receipt);
}

void readSession(RecordReader& in, zvnHostSession& out) {
  in.unsignedInteger("id", out.ID);
  in.text("who", out.Who);
  in.text("transport", out.Transport);
  in.integer("seconds", out.Seconds);
}

void readChatMessage(RecordReader& in, zvnHostChatMessage& out) {
  in.text("name", out.Name);
  in.text("text", out.Text);
  in.integer("ts", out.TS);
  in.boolean("fromHost", out.FromHost);
}

void readCap(RecordReader& in, zvnCap& out) {
  in.text("key", out.Key);
  in.text("label", out.Label);
  in.boolean("on", out.On);
  in.text("detail", out.Detail);
  in.boolean("heavy", out.Heavy);
}

// zvnGrant and zvnPin share no base type, so this is a template over their equal field names;
// renaming a field in just one of them stops the build. "caps" holds objects here, unlike the
// plain strings under the same name in access rows, levels and presets.
template <class Key>
void readKeyCommon(RecordReader& in, Key& out) {
  in.text("id", out.ID);
  in.text("name", out.Name);
  in.text("level", out.Level);
  in.text("folder", out.Folder);
  in.text("summary", out.Summary);
  in.text("sentence", out.Sentence);
  in.boolean("wide", out.Wide);
  in.list<zvnCap>("caps", out.Caps, objectElement<zvnCap>("cap", readCap));
  in.text("expiry", out.Expiry);
  in.text("lastUsed", out.LastUsed);
}

void readGrant(RecordReader& in, zvnGrant& out) {
  readKeyCommon(in, out);
  in.integer("created", out.Created);
}

void readPin(RecordReader& in, zvnPin& out) { readKeyCommon(in, out); }

void readParty(RecordReader& in, zvnAccessParty& out) {
  in.text("name", out.Name);
  in.text("id", out.ID);
  in.text("ip", out.IP);
  in.text("platform", out.Platform);
  in.text("version", out.Version);
  in.text("user", out.User);
}

void readAccessRow(RecordReader& in, zvnAccessRow& out) {
  in.text("kind", out.Kind);
  in.integer("at", out.At);
  in.text("grant", out.Grant);
  in.object("viewer", [&](RecordReader& party) { readParty(party, out.Viewer); });
  in.object("host", [&](RecordReader& party) { readParty(party, out.Host); });
  in.text("path", out.Path);
  in.text("how", out.How);
  in.list<std::string>("caps", out.Caps, readTextElement);
  in.text("folder", out.Folder);
  in.integer("until", out.Until);
  in.integer("closed", out.Closed);
  in.text("reason", out.Reason);
  in.text("by", out.By);
}

void readLevel(RecordReader& in, zvnLevel& out) {
  in.text("name", out.Name);
  in.text("detail", out.Detail);
  in.list<std::string>("caps", out.Caps, readTextElement);
}

void readLife(RecordReader& in, zvnLife& out) {
  in.text("name", out.Name);
  in.text("detail", out.Detail);
  in.boolean("once", out.Once);
  in.integer("days", out.Days);
  in.boolean("date", out.Date);
}

void readPreset(RecordReader& in, zvnPreset& out) {
  in.text("name", out.Name);
  in.list<std::string>("caps", out.Caps, readTextElement);
}

// PinSeq, Seq, Created, Busy and Err are not read. Since decodeObject replaces the whole of out,
// they come back as 0, false and empty, so a caller that needs its own values must save them
// first.
void readComposer(RecordReader& in, zvnComposer& out) {
  in.text("pin", out.Pin);
  in.text("pinError", out.PinError);
  in.list<std::string>("caps", out.Caps, readTextElement);
  in.list<zvnCap>("rows", out.Rows, objectElement<zvnCap>("row", readCap));
  in.list<zvnPreset>("presets", out.Presets, objectElement<zvnPreset>("preset", readPreset));
  in.list<zvnLevel>("levels", out.Levels, objectElement<zvnLevel>("level", readLevel));
  in.text("presetName", out.PresetName);
  in.text("custom", out.Custom);
  in.list<zvnLife>("lives", out.Lives, objectElement<zvnLife>("life", readLife));
  in.text("sentence", out.Sentence);
  in.boolean("wide", out.Wide);
  in.boolean("folderPick", out.FolderPick);
  in.text("folder", out.Folder);
}

void readService(RecordReader& in, zvnServiceStatus& out) {
  in.boolean("supported", out.Supported);
  in.boolean("installed", out.Installed);
  in.boolean("running", out.Running);
}

void readAutostart(RecordReader& in, zvnAutostartStatus& out) {
  in.boolean("supported", out.Supported);
  in.boolean("installed", out.Installed);
  in.boolean("asked", out.Asked);
}

void readMenu(RecordReader& in, zvnMenuStatus& out) {
  in.boolean("supported", out.Supported);
  in.boolean("installed", out.Installed);
}

void readE2E(RecordReader& in, zvnE2EStatus& out) { in.boolean("custom", out.Custom); }

void readAccessLog(RecordReader& in, zvnAccessLog& out) {
  in.list<zvnAccessRow>("rows", out.Rows, objectElement<zvnAccessRow>("access row", readAccessRow));
  // Read although refreshSettings keeps only the rows, so a wrong type in "days" or "path" still
  // rejects the whole log.
  in.integer("days", out.Days);
  in.text("path", out.Path);
}

// One JSON value into a new, empty record; the record is only handed out when it decoded whole.
template <class T>
base::Status decodeObject(std::string_view body, T& out, std::string_view what, void (*read)(RecordReader&, T&)) {
  ZVN_TRY(Json document, base::parseJson(body));
  RecordReader in(document, what);
  // Reading goes into a fresh record, not into out. For the service body
  // {"supported":true,"installed":"yes"}, Supported is already set in record when "installed"
  // fails; the status check then returns the error and out keeps its earlier value, not a
  // half-read mix. On success, members absent from the body are reset, not kept from before.
  T record{};
  read(in, record);
  ZVN_TRY_VOID(in.status());
  out = std::move(record);
  return base::ok();
}

template <class T>
base::Status decodeList(std::string_view body, std::vector<T>& out, std::string_view what, void (*read)(RecordReader&, T&)) {
  ZVN_TRY(Json document, base::parseJson(body));
  // null passes along with a real list and is left to the reader; an object, number or string
  // stops here with an error that names the answer.
  if (!document.is_array() && !document.is_null()) return base::fail(base::format("home: %s: not a JSON list", what));
  // RecordReader looks up members of an object, while these answers are bare lists, so the list is
  // wrapped: [{"id":7}] becomes {"list":[{"id":7}]}.
  const Json holder = Json{{"list", std::move(document)}};
  RecordReader in(holder, what);
  std::vector<T> records;
  // One bad element rejects everything: [{"id":7},5] fails at 5, which is no object, and the
  // record with ID 7 is dropped with it.
  in.list<T>("list", records, objectElement<T>(std::string(what), read));
  ZVN_TRY_VOID(in.status());
  out = std::move(records);
  return base::ok();
}

}  // namespace

// The type of out chooses the overload, so fetchDecoded and fetchKeyList need only name a record
// type.
base::Status decodeHostRecord(std::string_view body, zvnHostStatus& out) { return decodeObject(body, out, "status", readStatus); }
base::Status decodeHostRecord(std::string_view body, std::vector<zvnHostSession>& out) {
  return decodeList(body, out, "sessions", readSession);
}
base::Status decodeHostRecord(std::string_view body, zvnHostChat& out) {
  // T is named outright because a lambda cannot be matched to the function-pointer parameter while
  // T is being deduced. It converts once T is known, and only as long as it captures nothing.
  return decodeObject<zvnHostChat>(body, out, "chat", [](RecordReader& in, zvnHostChat& chat) {
    in.unsignedInteger("ver", chat.Ver);
    in.list<zvnHostChatMessage>("messages", chat.Messages, objectElement<zvnHostChatMessage>("chat message", readChatMessage));
  });
}
base::Status decodeHostRecord(std::string_view body, zvnE2EStatus& out) { return decodeObject(body, out, "e2e", readE2E); }
base::Status decodeHostRecord(std::string_view body, zvnServiceStatus& out) { return decodeObject(body, out, "service", readService); }
base::Status decodeHostRecord(std::string_view body, zvnAutostartStatus& out) {
  return decodeObject(body, out, "autostart", readAutostart);
}
base::Status decodeHostRecord(std::string_view body, zvnMenuStatus& out) { return decodeObject(body, out, "menu entry", readMenu); }
base::Status decodeHostRecord(std::string_view body, std::vector<zvnGrant>& out) {
  return decodeList(body, out, "permissions", readGrant);
}
base::Status decodeHostRecord(std::string_view body, zvnAccessLog& out) { return decodeObject(body, out, "access log", readAccessLog); }
base::Status decodeHostRecord(std::string_view body, std::vector<zvnPin>& out) { return decodeList(body, out, "pins", readPin); }
base::Status decodeHostRecord(std::string_view body, zvnComposer& out) { return decodeObject(body, out, "composer", readComposer); }

}  // namespace viewerapp
