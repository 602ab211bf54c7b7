// Every kind of control message ("kind" of a Msg) that the viewer sends or receives, each named
// once. The texts are what the host program speaks: a changed byte is a message the other side
// ignores. Kinds said in both directions (kChat, kBye, the clipboard and hand-over kinds) appear
// once, in the group of the viewer's side. No threads.
//
//   msg.Kind = wire::kind::kFsList;
//   if (msg.Kind == wire::kind::kConsent) ...
//
// Character arrays rather than string_views: a Msg's Kind is a std::string, which a
// designated initializer (wire::Msg{.Kind = wire::kind::kFsCancel}) can only take from one.
#pragma once

namespace wire::kind {

// [SECTION] Viewer to host, control channel

// The session: the viewer's introduction, the polite end (the reason in Text; the host sends it
// too), the PIN, a chat line (the host relays those of others), the monitor to show, whether
// the picture is on screen, and the measured video rate.
inline constexpr char kViewerInfo[] = "viewerinfo";
inline constexpr char kBye[] = "bye";
inline constexpr char kPin[] = "pin";
inline constexpr char kChat[] = "chat";
inline constexpr char kMonitor[] = "monitor";
inline constexpr char kViewing[] = "viewing";
inline constexpr char kLink[] = "link";

// Input: pointer buttons, moves and wheel, keys by their DOM code, typed text, Ctrl+Alt+Delete.
inline constexpr char kButton[] = "button";
inline constexpr char kMove[] = "move";
inline constexpr char kWheel[] = "wheel";
inline constexpr char kKey[] = "key";
inline constexpr char kText[] = "text";
inline constexpr char kCtrlAltDel[] = "cad";

// The remote machine: picture quality and colour choices (Value), a restart of the machine, and
// the host program's update.
inline constexpr char kQuality[] = "quality";
inline constexpr char kColors[] = "colors";
inline constexpr char kRestart[] = "restart";
inline constexpr char kUpdateNow[] = "update-now";

// Remote sound on or off (Value 1 for on).
inline constexpr char kAudio[] = "audio";

// What was copied on one side, for the other's pasteboard: text, or a PNG in base64 (Text). The
// host sends both too.
inline constexpr char kClipboard[] = "clipboard";
inline constexpr char kClipboardImage[] = "clipboard-image";

// Hand-over between viewers of one host: a request for control (the host passes others' on), the
// answer to one (From, Answer), and a line to the other viewers (the host passes theirs on).
inline constexpr char kControlRequest[] = "control-request";
inline constexpr char kControlResponse[] = "control-response";
inline constexpr char kViewerMessage[] = "viewer-message";

// The remote pane: list a folder, start or cancel a download, delete items.
inline constexpr char kFsList[] = "fs-list";
inline constexpr char kFsGet[] = "fs-get";
inline constexpr char kFsCancel[] = "fs-cancel";
inline constexpr char kFsDelete[] = "fs-delete";

// Remote file calls (the network drive, pane operations, moves), each answered by one kFsxAnswer
// with the same ID.
inline constexpr char kFsxStat[] = "fsx-stat";
inline constexpr char kFsxStatFs[] = "fsx-statfs";
inline constexpr char kFsxReadDir[] = "fsx-readdir";
inline constexpr char kFsxRead[] = "fsx-read";
inline constexpr char kFsxWrite[] = "fsx-write";
inline constexpr char kFsxCreate[] = "fsx-create";
inline constexpr char kFsxMkdir[] = "fsx-mkdir";
inline constexpr char kFsxRmdir[] = "fsx-rmdir";
inline constexpr char kFsxUnlink[] = "fsx-unlink";
inline constexpr char kFsxRename[] = "fsx-rename";
inline constexpr char kFsxTruncate[] = "fsx-truncate";
inline constexpr char kFsxDropTarget[] = "fsx-droptarget";

// [SECTION] Viewer to host, file channel

// An upload: its name, size, folder and resume offset; the end with the file's SHA-256; a cancel.
inline constexpr char kFileBegin[] = "file-begin";
inline constexpr char kFileEnd[] = "file-end";
inline constexpr char kFileCancel[] = "file-cancel";

// [SECTION] Host to viewer, control channel

// The session: the consent answer (State), this viewer's role and access, the host's own
// description, its monitors, its picture choices, its pointer shape, a note for the session log,
// a grant token to keep, the relay's fair-use state and the host's self-update status.
inline constexpr char kConsent[] = "consent";
inline constexpr char kRole[] = "role";
inline constexpr char kHostInfo[] = "hostinfo";
inline constexpr char kMonitors[] = "monitors";
inline constexpr char kPicture[] = "picture";
inline constexpr char kCursor[] = "cursor";
inline constexpr char kNote[] = "note";
inline constexpr char kGrant[] = "grant";
inline constexpr char kQuota[] = "quota";
inline constexpr char kUpdateStatus[] = "update-status";

// Remote sound: playback starts at the sample rate in Value, or the host could not capture.
inline constexpr char kAudioStart[] = "audio-start";
inline constexpr char kAudioError[] = "audio-error";

// Files: a folder listing, an error of the remote pane or a download, the verdict on an upload,
// and the answer to a remote file call.
inline constexpr char kFsListing[] = "fs-listing";
inline constexpr char kFsError[] = "fs-error";
inline constexpr char kFileResult[] = "file-result";
inline constexpr char kFsxAnswer[] = "fsx-r";

// Hand-over: every viewer attached to the host, and that this viewer now holds control.
inline constexpr char kViewerList[] = "viewer-list";
inline constexpr char kControlGranted[] = "control-granted";

// [SECTION] Host to viewer, file channel

// A download: its name, size and offset before the bytes, its end after them, or the host's
// cancel.
inline constexpr char kDownloadBegin[] = "download-begin";
inline constexpr char kDownloadEnd[] = "download-end";
inline constexpr char kDownloadCancel[] = "download-cancel";

}  // namespace wire::kind
