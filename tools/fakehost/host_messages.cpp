/*
 * Builds control messages as plain values: each function sets the kind string and the fields that
 * go with it, and leaves the rest of the wire::Msg at its defaults. Nothing is sent or checked
 * here; the caller passes the result on to be encoded.
 */
#include "fakehost/host_messages.h"

namespace fakehost {

// Copies from the role, so the caller can change one field and build the next message from it.
wire::Msg roleMsg(const Role& role) {
  wire::Msg msg;
  msg.Kind = "role";
  msg.Control = role.control;
  msg.NoFiles = role.noFiles;
  msg.Caps = role.caps;
  msg.Folder = role.folder;
  msg.Access = role.access;
  msg.Until = role.until;
  msg.Summary = role.summary;
  msg.Text = role.text;
  return msg;
}

wire::Msg hostinfoMsg(std::string version, std::string platform, std::string name, std::string deskID) {
  wire::Msg msg;
  msg.Kind = "hostinfo";
  msg.Version = std::move(version);
  msg.Platform = std::move(platform);
  msg.Name = std::move(name);
  msg.DeskID = std::move(deskID);
  return msg;
}

wire::Msg monitorsMsg(int64_t count, int64_t index) {
  wire::Msg msg;
  msg.Kind = "monitors";
  msg.Count = count;
  msg.Index = index;
  return msg;
}

wire::Msg chatMsg(std::string name, std::string text, bool fromHost, int64_t ts) {
  wire::Msg msg;
  msg.Kind = "chat";
  msg.Name = std::move(name);
  msg.Text = std::move(text);
  msg.FromHost = fromHost;
  msg.Ts = ts;
  return msg;
}

wire::Msg noteMsg(std::string text) {
  wire::Msg msg;
  msg.Kind = "note";
  msg.Text = std::move(text);
  return msg;
}

// Ends nothing by itself: HostSession::sayBye sends it and then closes the link.
wire::Msg byeMsg(std::string text) {
  wire::Msg msg;
  msg.Kind = "bye";
  msg.Text = std::move(text);
  return msg;
}

}  // namespace fakehost
