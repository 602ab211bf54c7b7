// wire: the control message record that the viewer and the host program exchange as JSON, and
// the element records inside it. One message is one JSON object: "kind" always, every other
// field only when it is not empty. Plain data; see codec.h for the JSON form. No threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wire {

// One entry of a remote folder.
struct DirEntry {
  std::string Name;    // "name", always written
  bool IsDir = false;  // "dir", always written
  int64_t Size = 0;    // "size", always written
  int64_t Mtime = 0;   // "mtime", Unix seconds
  int64_t Created = 0;  // "created", Unix seconds
  int64_t Items = 0;   // "items", entries of a folder
  bool Hidden = false;  // "hidden"

  bool operator==(const DirEntry&) const = default;
};

// One viewer attached to a host.
struct Viewer {
  uint64_t ID = 0;       // "id", always written
  std::string Name;      // "name", always written
  bool Control = false;  // "control"
  int64_t Since = 0;     // "since", Unix seconds
  bool Self = false;     // "self": the receiving viewer itself

  bool operator==(const Viewer&) const = default;
};

// One device on a network; every field is always written.
struct LANPeer {
  std::string ID;       // "id"
  std::string Name;     // "name"
  std::string IP;       // "ip"
  int64_t Port = 0;     // "port"
  std::string Version;  // "version"

  bool operator==(const LANPeer&) const = default;
};

// The control message. Field names follow the JSON keys; which kinds use which fields is the
// business of the session engine, the input, sound, clipboard, hand-over and file code.
struct Msg {
  std::string Kind;
  std::string State;
  bool Control = false;
  std::string Version;
  std::string Platform;
  std::string DeskID;
  std::string Token;
  std::string Resume;
  std::vector<std::string> Codecs;
  int64_t Free = 0;
  int64_t Total = 0;
  bool NoAudio = false;
  bool NoRestart = false;
  bool NoFiles = false;
  std::string Folder;
  std::vector<std::string> Caps;
  std::string Access;
  std::string Until;
  std::string Summary;
  double X = 0;
  double Y = 0;
  double DX = 0;
  double DY = 0;
  int64_t Button = 0;  // 0 primary (never written), 1 middle, 2 secondary
  bool Down = false;
  std::string Code;
  std::string Cursor;
  int64_t Count = 0;
  int64_t Index = 0;
  int64_t Value = 0;
  int64_t Kbps = 0;
  int64_t Fps = 0;
  int64_t Colors = 0;
  std::string Text;
  std::string Name;
  std::string Data;  // raw bytes; standard base64 on the wire
  std::string Error;
  bool FromHost = false;
  int64_t Ts = 0;
  std::string Reason;
  std::string Path;
  int64_t Phase = 0;
  std::string Parent;
  std::string To;
  std::vector<DirEntry> Entries;
  int64_t Size = 0;
  int64_t Offset = 0;
  int64_t Mtime = 0;
  std::string Sum;
  bool Overwrite = false;
  bool Exists = false;
  bool IsDir = false;
  bool Verified = false;
  bool Resumed = false;
  int64_t ID = 0;
  int64_t Length = 0;
  int64_t N = 0;
  bool Throttled = false;
  int64_t Used = 0;
  int64_t Limit = 0;
  std::vector<LANPeer> Peers;
  std::vector<Viewer> Viewers;
  uint64_t From = 0;
  uint64_t Holder = 0;
  std::string Answer;

  // Not on the wire: why the decoder left "data" empty (its text was not valid base64). The rest
  // of such a message is decoded as usual, so an answer to a call still reaches its caller.
  std::string DataError;

  bool operator==(const Msg&) const = default;
};

}  // namespace wire
