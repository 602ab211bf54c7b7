// The records of the local host program's HTTP JSON API, as the home reads them, and the key
// composer's records that the home state holds. Plain values; decoding is in host_records.cpp.
//
// Decoding follows the host's own writer: member names match in any letter case, unknown members
// are ignored, absent members keep the zero value, and a member of the wrong type makes the whole
// answer an error (the caller then keeps what it had).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace viewerapp {

// "share" of the status. The empty verdict means that nothing is known.
struct zvnShareVerdict {
  std::string State;   // "state": one word; "off" and "starting" mean something to the pages
  std::string Text;    // "text"
  std::string Reason;  // "reason"

  bool bad() const { return State == "off"; }
  bool operator==(const zvnShareVerdict&) const = default;
};

// GET "/api/status".
struct zvnHostStatus {
  std::string Version;            // "version"
  std::string ID;                 // "id"
  std::string Name;               // "name"
  int64_t Viewers = 0;            // "viewers"
  bool PinSet = false;            // "pinSet"
  zvnShareVerdict Share;          // "share"
  bool ShareSwitch = false;       // "shareSwitch"
  bool Sharing = false;           // "sharing"
  std::vector<std::string> Warnings;  // "warnings"
  std::string RelayToday;         // "relayToday"
  std::string InControl;          // "inControl"
  uint64_t BytesUp = 0;           // "bytesUp"
  bool GrantSaved = false;        // "grantSaved"
  uint64_t DirectBytes = 0;       // "direct_bytes"
  uint64_t RelayBytes = 0;        // "relay_bytes"
  int64_t PinFails = 0;           // "pinFails"
  std::string Receipt;            // "receipt", may be absent
  bool operator==(const zvnHostStatus&) const = default;
};

// One element of GET "/api/sessions".
struct zvnHostSession {
  uint64_t ID = 0;        // "id"
  std::string Who;        // "who"
  std::string Transport;  // "transport"
  int64_t Seconds = 0;    // "seconds"
  bool operator==(const zvnHostSession&) const = default;
};

struct zvnHostChatMessage {
  std::string Name;       // "name"
  std::string Text;       // "text"
  int64_t TS = 0;         // "ts", Unix seconds
  bool FromHost = false;  // "fromHost"
  bool operator==(const zvnHostChatMessage&) const = default;
};

// GET "/api/chat".
struct zvnHostChat {
  uint64_t Ver = 0;                          // "ver"
  std::vector<zvnHostChatMessage> Messages;  // "messages"
  bool operator==(const zvnHostChat&) const = default;
};

// GET "/api/e2e".
struct zvnE2EStatus {
  bool Custom = false;  // "custom"
};

// GET "/api/service".
struct zvnServiceStatus {
  bool Supported = false, Installed = false, Running = false;
  bool operator==(const zvnServiceStatus&) const = default;
};

// GET "/api/autostart".
struct zvnAutostartStatus {
  bool Supported = false, Installed = false, Asked = false;
  bool operator==(const zvnAutostartStatus&) const = default;
};

// GET "/api/menuentry".
struct zvnMenuStatus {
  bool Supported = false, Installed = false;
  bool operator==(const zvnMenuStatus&) const = default;
};

// One capability of an access key.
struct zvnCap {
  std::string Key;     // "key"
  std::string Label;   // "label"
  bool On = false;     // "on"
  std::string Detail;  // "detail"
  bool Heavy = false;  // "heavy", may be absent
  bool operator==(const zvnCap&) const = default;
};

// One element of GET "/api/permissions": a device access key.
struct zvnGrant {
  std::string ID, Name, Level, Folder, Summary, Sentence;
  bool Wide = false;
  std::vector<zvnCap> Caps;
  int64_t Created = 0;
  std::string Expiry, LastUsed;
  bool operator==(const zvnGrant&) const = default;
};

// One element of GET "/api/pins": a typed-number access key.
struct zvnPin {
  std::string ID, Name, Level, Folder, Summary, Sentence;
  bool Wide = false;
  std::vector<zvnCap> Caps;
  std::string Expiry, LastUsed;
  bool operator==(const zvnPin&) const = default;
};

struct zvnAccessParty {
  std::string Name, ID, IP, Platform, Version, User;
  bool operator==(const zvnAccessParty&) const = default;
};

struct zvnAccessRow {
  std::string Kind;            // "kind"
  int64_t At = 0;              // "at"
  std::string Grant;           // "grant"
  zvnAccessParty Viewer, Host; // "viewer", "host"
  std::string Path, How;       // "path", "how"
  std::vector<std::string> Caps;  // "caps"
  std::string Folder;          // "folder"
  int64_t Until = 0, Closed = 0;  // "until", "closed"
  std::string Reason, By;      // "reason", "by"
  bool operator==(const zvnAccessRow&) const = default;
};

// GET "/api/access-log".
struct zvnAccessLog {
  std::vector<zvnAccessRow> Rows;  // "rows"
  int64_t Days = 0;                // "days"
  std::string Path;                // "path"
};

// [SECTION] The key composer's records (the host describes every choice)

struct zvnLevel {
  std::string Name, Detail;       // "name", "detail"
  std::vector<std::string> Caps;  // "caps"
  bool operator==(const zvnLevel&) const = default;
};

struct zvnLife {
  std::string Name, Detail;  // "name", "detail"
  bool Once = false;         // "once"
  int64_t Days = 0;          // "days"
  bool Date = false;         // "date"
  bool operator==(const zvnLife&) const = default;
};

struct zvnPreset {
  std::string Name;               // "name"
  std::vector<std::string> Caps;  // "caps"
  bool operator==(const zvnPreset&) const = default;
};

// The draft of a new typed-number key. Members with a JSON key come from "/api/capsentence";
// the others are the viewer's own.
struct zvnComposer {
  std::string Pin;                 // "pin"
  int64_t PinSeq = 0;
  std::string PinError;            // "pinError"
  std::vector<std::string> Caps;   // "caps"
  std::vector<zvnCap> Rows;        // "rows"
  std::vector<zvnPreset> Presets;  // "presets"
  std::vector<zvnLevel> Levels;    // "levels"
  std::string PresetName;          // "presetName"
  std::string Custom;              // "custom"
  std::vector<zvnLife> Lives;      // "lives"
  std::string Sentence;            // "sentence"
  bool Wide = false;               // "wide"
  bool FolderPick = false;         // "folderPick"
  std::string Folder;              // "folder"
  int64_t Seq = 0;
  int64_t Created = 0;
  bool Busy = false;
  std::string Err;
  bool operator==(const zvnComposer&) const = default;
};

// [SECTION] Decoding one answer body into a new, empty record

base::Status decodeHostRecord(std::string_view body, zvnHostStatus& out);
base::Status decodeHostRecord(std::string_view body, std::vector<zvnHostSession>& out);
base::Status decodeHostRecord(std::string_view body, zvnHostChat& out);
base::Status decodeHostRecord(std::string_view body, zvnE2EStatus& out);
base::Status decodeHostRecord(std::string_view body, zvnServiceStatus& out);
base::Status decodeHostRecord(std::string_view body, zvnAutostartStatus& out);
base::Status decodeHostRecord(std::string_view body, zvnMenuStatus& out);
base::Status decodeHostRecord(std::string_view body, std::vector<zvnGrant>& out);
base::Status decodeHostRecord(std::string_view body, zvnAccessLog& out);
base::Status decodeHostRecord(std::string_view body, std::vector<zvnPin>& out);
base::Status decodeHostRecord(std::string_view body, zvnComposer& out);

}  // namespace viewerapp
