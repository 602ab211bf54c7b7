// SSDP search and the URL helpers of the UPnP client: which answers count, where a description
// lives, and which local address faces the router.
#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "base/format.h"
#include "base/net/udp.h"
#include "base/text.h"
#include "portmap/upnp.h"

namespace portmap {

namespace {

// A LAN full of chatty devices cannot grow the list without bound.
constexpr size_t kMaxLocations = 16;

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::string takeCurlText(char* text) {
  std::string taken = text != nullptr ? text : "";
  curl_free(text);
  return taken;
}

base::Result<UrlHandle> parseHandle(std::string_view text) {
  UrlHandle handle(curl_url());
  if (!handle) return base::fail("parse url: out of memory");
  const std::string owned(text);
  if (const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), 0); code != CURLUE_OK) {
    return base::fail(base::format("parse %q: %s", text, curl_url_strerror(code)));
  }
  return handle;
}

// The unsigned cast matters where char is signed: byte 0xC3 would be negative there and count as
// below 0x20.
bool hasControlOrBlank(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
}

}  // namespace

const std::vector<std::string_view> kSearchTargets = {
    "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
    "urn:schemas-upnp-org:device:InternetGatewayDevice:2",
    "urn:schemas-upnp-org:service:WANIPConnection:1",
    "urn:schemas-upnp-org:service:WANIPConnection:2",
    "urn:schemas-upnp-org:service:WANPPPConnection:1",
};

std::string mSearch(std::string_view searchTarget) {
  std::string datagram = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\nST: ";
  datagram += searchTarget;
  datagram += "\r\n\r\n";
  return datagram;
}

std::string ssdpHeader(std::string_view answer, std::string_view name) {
  size_t start = 0;
  while (start <= answer.size()) {
    size_t end = answer.find("\r\n", start);
    // Must come before the step to the next line: npos + 2 would wrap to 1 and the loop would
    // never end. With end at size, start becomes size + 2 and the loop stops.
    if (end == std::string_view::npos) end = answer.size();
    const std::string_view line = answer.substr(start, end - start);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon >= 1 && base::equalFoldAscii(base::trimSpace(line.substr(0, colon)), name)) {
      return std::string(base::trimSpace(line.substr(colon + 1)));
    }
    start = end + 2;
  }
  return "";
}

bool locationAccepted(std::string_view location, const base::net::Address& source, AddressPolicy policy) {
  // Also turns away an embedded zero byte, at which the C string handed to libcurl would end, so
  // the text checked is the text kept.
  if (hasControlOrBlank(location)) return false;
  auto parts = parseUrl(location);
  if (!parts || parts->scheme != "http") return false;
  // A name would be looked up, and a zone names one of our interfaces: literals only.
  if (parts->host.find('%') != std::string::npos) return false;
  auto host = base::net::Address::parseIp(parts->host);
  if (!host || !host->sameIp(source.unmapped().withPort(0)) || GloballyRoutable(*host)) return false;
  if (host->isLoopback()) return policy == AddressPolicy::AdmitLoopbackForTests;
  return true;
}

base::Result<std::vector<std::string>> discoverIGDs(base::Duration searchTime, const base::net::Address& group,
                                                    AddressPolicy policy) {
  ZVN_TRY(auto socket, base::net::UdpSocket::bind(base::net::Address::any(base::net::Family::IPv4)));
  // Under the sandbox a search leaves this machine only toward a loopback target a test gave.
  if (sandboxAllows(group)) {
    for (const std::string_view target : kSearchTargets) (void)socket->sendTo(mSearch(target), group);
  }
  // One fixed deadline for the whole loop, so a steady flow of answers cannot stretch the search.
  socket->setReadDeadline(base::net::deadlineAfter(searchTime));
  std::vector<std::string> locations;
  std::vector<uint8_t> buffer(kSsdpReadBytes);
  for (;;) {
    auto datagram = socket->recvFrom(buffer);
    // The deadline shows up as a failed read, so the normal end and a socket error both return
    // what was gathered, perhaps an empty list.
    if (!datagram) break;
    const std::string_view answer(reinterpret_cast<const char*>(buffer.data()), datagram->size);
    std::string location = ssdpHeader(answer, "LOCATION");
    if (location.empty() || !locationAccepted(location, datagram->from, policy)) continue;
    // One router may answer several search targets with the same LOCATION.
    if (std::find(locations.begin(), locations.end(), location) != locations.end()) continue;
    // Once the list is full, later answers are still read and dropped until the deadline.
    if (locations.size() < kMaxLocations) locations.push_back(std::move(location));
  }
  (void)socket->close();
  return locations;
}

base::Result<UrlParts> parseUrl(std::string_view url) {
  ZVN_TRY(auto handle, parseHandle(url));
  UrlParts parts;
  char* text = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &text, 0) == CURLUE_OK) parts.scheme = base::toLowerAscii(takeCurlText(text));
  // Cleared because takeCurlText freed what it pointed to, and the failure path below calls
  // curl_free on it.
  text = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &text, 0) != CURLUE_OK) {
    curl_free(text);
    return base::fail(base::format("parse %q: no host", url));
  }
  parts.host = takeCurlText(text);
  if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  }
  text = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_PORT, &text, 0) == CURLUE_OK) parts.port = takeCurlText(text);
  return parts;
}

base::Result<std::string> upnpResolveURL(std::string_view base, std::string_view reference) {
  ZVN_TRY(auto handle, parseHandle(base));
  const std::string owned(reference);
  if (const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), 0); code != CURLUE_OK) {
    return base::fail(base::format("parse %q: %s", reference, curl_url_strerror(code)));
  }
  char* text = nullptr;
  if (const CURLUcode code = curl_url_get(handle.get(), CURLUPART_URL, &text, 0); code != CURLUE_OK) {
    curl_free(text);
    return base::fail(base::format("parse %q: %s", reference, curl_url_strerror(code)));
  }
  return takeCurlText(text);
}

base::Status requireHttp(std::string_view url) {
  ZVN_TRY(auto parts, parseUrl(url));
  if (parts.scheme != "http") return base::fail(base::format("refusing %q: gateways are spoken to over http:// only", url));
  return base::ok();
}

base::Result<std::string> dialTarget(std::string_view descriptionURL) {
  ZVN_TRY(auto parts, parseUrl(descriptionURL));
  return base::net::joinHostPort(parts.host, parts.port.empty() ? std::string("80") : parts.port);
}

base::Result<std::string> localIPToward(std::string_view descriptionURL) {
  ZVN_TRY(auto target, dialTarget(descriptionURL));
  ZVN_TRY(auto remote, base::net::Address::parse(target));
  // Connecting a UDP socket sends nothing; the system only picks a route and with it the local
  // address, which is read before the close.
  ZVN_TRY(auto socket, base::net::UdpSocket::connect(remote));
  const base::net::Address local = socket->localAddress().unmapped();
  (void)socket->close();
  if (!local.valid()) return base::fail("could not determine the internal IP");
  return local.ip();
}

}  // namespace portmap
