// The fake relay's side door for hosts. What a host program says to the relay is the relay
// service's own business, not the viewer's; this is the small dialect that HostAgent and
// FakeRelay share:
//
//   host -> relay   {"role":"host","id":"1234567890","token":<token role "host">,
//                    "lan":[...],"ip6":[...],"port":9150,"mapped":0,"nat":"cone","version":"3.0.35",
//                    "reflexive":"203.0.113.5"}            ("reflexive" optional: what the relay
//                                                            reports instead of the address it sees)
//   relay -> host   {"type":"registered"} | {"type":"error","message":...}
//   relay -> host   {"type":"join","session":"<id>","device":"viewer-…","control":true}
//   host -> relay   (a new connection) {"role":"host-join","id":"1234567890","session":"<id>","token":…}
//   relay -> both   {"type":"ready"}, then the relay carries binary messages both ways.
//
// Punch brokering ("punch", its "v6" and "wide" forms, and "rdial" from a viewer):
//   relay -> host   {"type":"punch","request":"p1","kind":"punch"|"rdial","variant":"forward"|"v6"|"wide",
//                    "ep":"203.0.113.9:40001","eps":[...],"device":"viewer-…","control":true}
//   host -> relay   (on its own connection, for "punch" only)
//                   {"role":"punch-ans","request":"p1","ep":"...","eps":[...]}
//   relay -> viewer {"type":"punch-ans","ep":"...","eps":[...]}; an "rdial" gets no answer.
#pragma once

#include <string_view>

namespace fakerelay {

inline constexpr std::string_view kRoleHost = "host";
inline constexpr std::string_view kRoleHostJoin = "host-join";
inline constexpr std::string_view kTypeRegistered = "registered";
inline constexpr std::string_view kTypeJoin = "join";
inline constexpr std::string_view kTypePunch = "punch";
inline constexpr std::string_view kRolePunchAnswer = "punch-ans";
// The token role a host signs its own ID with.
inline constexpr std::string_view kHostTokenRole = "host";

}  // namespace fakerelay
