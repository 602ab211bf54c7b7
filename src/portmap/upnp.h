// The UPnP IGD client of portmap: the SSDP search, the device description, and the two SOAP
// calls (AddPortMapping, GetExternalIPAddress). Every text here comes from the LAN and is
// treated as hostile: an SSDP answer counts only when its LOCATION is a plain http:// URL on the
// answer's own private address, a service type must look like a URN before it is sent back in
// a header or a body, and no header value with a line break is ever sent. Bodies are capped
// while they are read (1 MiB descriptions, 64 KiB SOAP answers).
// Threads: every function is a free function with no state; call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/net/address.h"
#include "base/result.h"
#include "portmap/portmap.h"

namespace portmap {

inline constexpr size_t kSsdpReadBytes = 2048;
inline constexpr size_t kMaxDescriptionBytes = 1 << 20;
inline constexpr size_t kMaxSoapAnswerBytes = 64 << 10;
inline constexpr size_t kFaultTextBytes = 200;
inline constexpr std::string_view kMappingDescription = "ZVN";

// The five search targets, in the order they are sent.
extern const std::vector<std::string_view> kSearchTargets;

// [SECTION] SSDP

// One M-SEARCH datagram for a search target.
std::string mSearch(std::string_view searchTarget);
// The value of the first line "name: value" whose name matches ignoring case (trimmed), or "".
std::string ssdpHeader(std::string_view answer, std::string_view name);
// Whether a LOCATION from an answer sent by `source` may be fetched: an http:// URL whose host
// is an IP literal equal to the source's IP and not globally routable; loopback only under the
// test policy.
bool locationAccepted(std::string_view location, const base::net::Address& source, AddressPolicy policy);
// One search: five M-SEARCHes to `group`, then answers for the whole search time; the accepted
// LOCATIONs in order of first arrival. Fails only when no socket can be opened. Under the
// sandbox nothing is sent unless the group is a loopback address.
base::Result<std::vector<std::string>> discoverIGDs(base::Duration searchTime, const base::net::Address& group,
                                                    AddressPolicy policy);

// [SECTION] URLs

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // without brackets
  std::string port;    // "" when none is named
};
base::Result<UrlParts> parseUrl(std::string_view url);
// RFC 3986 resolution of `reference` against `base`.
base::Result<std::string> upnpResolveURL(std::string_view base, std::string_view reference);
// Fails unless the URL is http:// (the only scheme a gateway is spoken to with).
base::Status requireHttp(std::string_view url);
// "host:port" of the description URL for a dial: port 80 when none, an IPv6 host in brackets.
base::Result<std::string> dialTarget(std::string_view descriptionURL);
// The local IP this machine uses toward the description URL's host (port 80 when none).
base::Result<std::string> localIPToward(std::string_view descriptionURL);

// [SECTION] Description

struct WanService {
  std::string controlURL;
  std::string serviceType;
};
// The first WANIPConnection or WANPPPConnection service, depth first, with its control URL
// resolved against URLBase or else the description URL.
base::Result<WanService> parseDescription(std::string_view xml, std::string_view descriptionURL);
base::Result<std::string> upnpHTTPGet(std::string_view url, base::Duration limit);
base::Result<WanService> findWANService(std::string_view descriptionURL, base::Duration limit);

// [SECTION] SOAP

// Whether a service type may be sent back: "urn:" and then only [A-Za-z0-9:._-].
bool serviceTypeAccepted(std::string_view serviceType);
std::string xmlEscape(std::string_view text);
std::string soapEnvelope(std::string_view action, std::string_view serviceType, std::string_view arguments);
std::string addPortMappingBody(std::string_view serviceType, Proto protocol, std::string_view internalClient,
                               int externalPort, int internalPort, int leaseSeconds);
std::string upnpFaultText(std::string_view body);
// The address of a GetExternalIPAddress answer; IPv4-mapped becomes IPv4.
base::Result<base::net::Address> decodeExternalIP(std::string_view body);

base::Status addPortMapping(std::string_view controlURL, std::string_view serviceType, Proto protocol,
                            std::string_view internalClient, int externalPort, int internalPort, int leaseSeconds,
                            base::Duration limit);
base::Result<base::net::Address> getExternalIP(std::string_view controlURL, std::string_view serviceType,
                                               base::Duration limit);

}  // namespace portmap
