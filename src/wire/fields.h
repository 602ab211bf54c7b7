// The one list of each record's JSON keys, in the record's order, shared by the encoder and the
// decoder so that the two can never disagree. Internal to wire.
//
// visit(record, visitor) calls visitor(key, field, rule) for every field; Record may be const.
#pragma once

#include <type_traits>

#include "wire/msg.h"

namespace wire::fields {

enum class Rule {
  OmitEmpty,    // left out when empty (text or list empty, number 0, boolean false)
  Always,       // always written
  Base64Bytes,  // raw bytes written as standard base64 text, left out when empty
};

template <class Record, class Visitor>
  requires std::is_same_v<std::remove_const_t<Record>, DirEntry>
void visit(Record& e, Visitor&& v) {
  v("name", e.Name, Rule::Always);
  v("dir", e.IsDir, Rule::Always);
  v("size", e.Size, Rule::Always);
  v("mtime", e.Mtime, Rule::OmitEmpty);
  v("created", e.Created, Rule::OmitEmpty);
  v("items", e.Items, Rule::OmitEmpty);
  v("hidden", e.Hidden, Rule::OmitEmpty);
}

template <class Record, class Visitor>
  requires std::is_same_v<std::remove_const_t<Record>, Viewer>
void visit(Record& e, Visitor&& v) {
  v("id", e.ID, Rule::Always);
  v("name", e.Name, Rule::Always);
  v("control", e.Control, Rule::OmitEmpty);
  v("since", e.Since, Rule::OmitEmpty);
  v("self", e.Self, Rule::OmitEmpty);
}

template <class Record, class Visitor>
  requires std::is_same_v<std::remove_const_t<Record>, LANPeer>
void visit(Record& e, Visitor&& v) {
  v("id", e.ID, Rule::Always);
  v("name", e.Name, Rule::Always);
  v("ip", e.IP, Rule::Always);
  v("port", e.Port, Rule::Always);
  v("version", e.Version, Rule::Always);
}

template <class Record, class Visitor>
  requires std::is_same_v<std::remove_const_t<Record>, Msg>
void visit(Record& m, Visitor&& v) {
  constexpr Rule omit = Rule::OmitEmpty;
  v("kind", m.Kind, Rule::Always);
  v("state", m.State, omit);
  v("control", m.Control, omit);
  v("version", m.Version, omit);
  v("platform", m.Platform, omit);
  v("deskid", m.DeskID, omit);
  v("token", m.Token, omit);
  v("resume", m.Resume, omit);
  v("codecs", m.Codecs, omit);
  v("free", m.Free, omit);
  v("total", m.Total, omit);
  v("noaudio", m.NoAudio, omit);
  v("norestart", m.NoRestart, omit);
  v("nofiles", m.NoFiles, omit);
  v("folder", m.Folder, omit);
  v("caps", m.Caps, omit);
  v("access", m.Access, omit);
  v("until", m.Until, omit);
  v("summary", m.Summary, omit);
  v("x", m.X, omit);
  v("y", m.Y, omit);
  v("dx", m.DX, omit);
  v("dy", m.DY, omit);
  v("button", m.Button, omit);
  v("down", m.Down, omit);
  v("code", m.Code, omit);
  v("cursor", m.Cursor, omit);
  v("count", m.Count, omit);
  v("index", m.Index, omit);
  v("value", m.Value, omit);
  v("kbps", m.Kbps, omit);
  v("fps", m.Fps, omit);
  v("colors", m.Colors, omit);
  v("text", m.Text, omit);
  v("name", m.Name, omit);
  v("data", m.Data, Rule::Base64Bytes);
  v("error", m.Error, omit);
  v("fromHost", m.FromHost, omit);
  v("ts", m.Ts, omit);
  v("reason", m.Reason, omit);
  v("path", m.Path, omit);
  v("phase", m.Phase, omit);
  v("parent", m.Parent, omit);
  v("to", m.To, omit);
  v("entries", m.Entries, omit);
  v("size", m.Size, omit);
  v("offset", m.Offset, omit);
  v("mtime", m.Mtime, omit);
  v("sum", m.Sum, omit);
  v("overwrite", m.Overwrite, omit);
  v("exists", m.Exists, omit);
  v("isdir", m.IsDir, omit);
  v("verified", m.Verified, omit);
  v("resumed", m.Resumed, omit);
  v("id", m.ID, omit);
  v("length", m.Length, omit);
  v("n", m.N, omit);
  v("throttled", m.Throttled, omit);
  v("used", m.Used, omit);
  v("limit", m.Limit, omit);
  v("peers", m.Peers, omit);
  v("viewers", m.Viewers, omit);
  v("from", m.From, omit);
  v("holder", m.Holder, omit);
  v("answer", m.Answer, omit);
}

}  // namespace wire::fields
