// The control messages a host says on its own, ready to send (HostSession::sendCtrl, the
// consent script's afterAccept, FakeHost::sendAll). Field choices follow what the viewer reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wire/msg.h"

namespace fakehost {

// "role": whether this viewer has control, with an optional reason text for view-only.
struct Role {
  bool control = true;
  bool noFiles = false;
  std::vector<std::string> caps;  // e.g. {"delete"}
  std::string folder;
  std::string access, until, summary;
  std::string text;
};
wire::Msg roleMsg(const Role& role);

// "hostinfo": the host's version, platform, name and desk ID.
wire::Msg hostinfoMsg(std::string version, std::string platform, std::string name, std::string deskID = {});

// "monitors": how many displays the host has and which one is shown.
wire::Msg monitorsMsg(int64_t count, int64_t index);

// "chat" from the person at the host (fromHost) or relayed from a viewer.
wire::Msg chatMsg(std::string name, std::string text, bool fromHost = true, int64_t ts = 0);

// "note": a line for the session log.
wire::Msg noteMsg(std::string text);

// "bye" with the host's reason.
wire::Msg byeMsg(std::string text);

}  // namespace fakehost
