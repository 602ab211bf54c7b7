// The device description and the SOAP calls of the UPnP client. XML is read with pugixml
// (entities are not expanded, nothing is fetched), elements matched by their local name
// whatever their namespace prefix.
#include <pugixml.hpp>

#include <algorithm>

#include "base/format.h"
#include "base/http.h"
#include "base/text.h"
#include "portmap/upnp.h"

namespace portmap {

namespace {

// Embedded devices deeper than this are not walked (a real gateway nests two or three).
constexpr int kMaxDeviceDepth = 16;

// "s:Body" and "Body" both give "Body". The result is a view into the name passed in, so it must
// not outlive the document that owns that name.
std::string_view localName(const char* name) {
  const std::string_view full(name);
  const size_t colon = full.rfind(':');
  return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

// Looks at direct children only and returns the first match, or a null node. A null node has no
// children in pugixml, so calls can be nested without testing each level: one missing element
// makes the whole chain null.
pugi::xml_node child(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node each : node.children()) {
    if (each.type() == pugi::node_element && localName(each.name()) == name) return each;
  }
  return {};
}

// The element's own character data, concatenated, as the text of a leaf value.
std::string textOf(pugi::xml_node node) {
  std::string text;
  for (pugi::xml_node each : node.children()) {
    if (each.type() == pugi::node_pcdata || each.type() == pugi::node_cdata) text += each.value();
  }
  return text;
}

base::Result<pugi::xml_document> parseXml(std::string_view xml) {
  pugi::xml_document document;
  // The encoding is fixed to UTF-8 instead of being detected from the bytes. load_buffer works on
  // its own copy, so the caller's text may go away afterwards.
  const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) return base::fail(base::format("xml: %s at offset %d", parsed.description(), static_cast<long long>(parsed.offset)));
  return document;
}

// The returned node is a handle into the document and is valid only while the document lives.
pugi::xml_node rootElement(const pugi::xml_document& document) { return document.document_element(); }

bool isWanService(std::string_view serviceType) {
  // A substring match, so any version suffix is taken, such as WANIPConnection:1 or
  // WANIPConnection:2.
  return base::contains(serviceType, "WANIPConnection") || base::contains(serviceType, "WANPPPConnection");
}

// Depth first: this device's services in order, then its embedded devices in order.
const pugi::xml_node findService(pugi::xml_node device, int depth) {
  // The depth limit bounds the recursion on a description that nests devices without end. The
  // outermost device has depth 0, so depths 0 to 16 are searched and 17 is not.
  if (!device || depth > kMaxDeviceDepth) return {};
  for (pugi::xml_node list : device.children()) {
    if (list.type() != pugi::node_element || localName(list.name()) != "serviceList") continue;
    for (pugi::xml_node service : list.children()) {
      if (service.type() != pugi::node_element || localName(service.name()) != "service") continue;
      // Trimmed before the tests, because indented XML puts line breaks around the value and
      // serviceTypeAccepted admits no white space.
      const std::string type(base::trimSpace(textOf(child(service, "serviceType"))));
      // A service whose type is refused is passed over rather than ending the search, so a later
      // one can still be found.
      if (isWanService(type) && serviceTypeAccepted(type)) return service;
    }
  }
  // A separate second pass, so that a service of this device wins over one in an embedded device
  // even if deviceList comes first in the XML.
  for (pugi::xml_node list : device.children()) {
    if (list.type() != pugi::node_element || localName(list.name()) != "deviceList") continue;
    for (pugi::xml_node embedded : list.children()) {
      if (embedded.type() != pugi::node_element || localName(embedded.name()) != "device") continue;
      if (pugi::xml_node found = findService(embedded, depth + 1)) return found;
    }
  }
  return {};
}

base::Status refuseLineBreaks(const std::vector<std::pair<std::string, std::string>>& headers) {
  for (const auto& [name, value] : headers) {
    // A CR or LF inside a value would end that header line and let the rest be read as further
    // headers. The message names the header but leaves out the value.
    if (value.find_first_of("\r\n") != std::string::npos) return base::fail(base::format("refusing header %s: line break in its value", name));
  }
  return base::ok();
}

// Shared by both SOAP actions. The URL and the service type are checked before a request is built,
// and the HTTP status is left to the caller, since an error answer may have a fault text worth
// reporting.
base::Result<base::http::Response> soapCall(std::string_view controlURL, std::string_view serviceType, std::string_view action,
                                            std::string body, base::Duration limit) {
  ZVN_TRY_VOID(requireHttp(controlURL));
  if (!serviceTypeAccepted(serviceType)) return base::fail(base::format("refusing service type %q", serviceType));
  base::http::Request request;
  request.method = "POST";
  request.url = std::string(controlURL);
  request.headers = {{"Content-Type", "text/xml; charset=\"utf-8\""},
                     {"Soapaction", base::format("\"%s#%s\"", serviceType, action)}};
  ZVN_TRY_VOID(refuseLineBreaks(request.headers));
  request.body = std::move(body);
  request.maxBodyBytes = kMaxSoapAnswerBytes;
  // No proxy is used, because the target is a gateway on the local network that a proxy may be
  // unable to reach.
  const base::http::Client client({.timeout = limit, .maxBodyBytes = kMaxSoapAnswerBytes, .proxy = base::http::ProxyUse::Never});
  return client.send(request);
}

}  // namespace

// Turns a device description into the two strings the SOAP calls need. Both are copied out of the
// XML, so the returned WanService does not depend on the document, which is destroyed on return.
base::Result<WanService> parseDescription(std::string_view xml, std::string_view descriptionURL) {
  ZVN_TRY(auto document, parseXml(xml));
  const pugi::xml_node root = rootElement(document);
  const pugi::xml_node service = findService(child(root, "device"), 0);
  if (!service) return base::fail("no WAN connection service on the gateway");
  const std::string urlBase(base::trimSpace(textOf(child(root, "URLBase"))));
  const std::string controlURL(base::trimSpace(textOf(child(service, "controlURL"))));
  // A control URL is often just a path. It is resolved against URLBase if the description gives
  // one, otherwise against the address the description came from. URLBase may name another host,
  // so mapUPnP compares the result with the description's host before using it.
  ZVN_TRY(auto resolved, upnpResolveURL(urlBase.empty() ? descriptionURL : std::string_view(urlBase), controlURL));
  return WanService{std::move(resolved), std::string(base::trimSpace(textOf(child(service, "serviceType"))))};
}

base::Result<std::string> upnpHTTPGet(std::string_view url, base::Duration limit) {
  ZVN_TRY_VOID(requireHttp(url));
  const base::http::Client client({.timeout = limit, .maxBodyBytes = kMaxDescriptionBytes, .proxy = base::http::ProxyUse::Never});
  ZVN_TRY(auto response, client.get(url));
  // Any status but 200 is a failure, so an error page is not handed to the XML parser.
  if (response.status != 200) return base::fail(base::format("GET %s: HTTP %d", url, response.status));
  return std::move(response.body);  // cut at the cap, silently
}

base::Result<WanService> findWANService(std::string_view descriptionURL, base::Duration limit) {
  ZVN_TRY(auto body, upnpHTTPGet(descriptionURL, limit));
  // The URL is passed on as well as fetched, as the base for a relative control URL.
  return parseDescription(body, descriptionURL);
}

// Demands "urn:" followed by at least one character, all of them from a short list. findService
// uses it to choose a service, and soapCall applies it again because its type comes from the
// caller.
bool serviceTypeAccepted(std::string_view serviceType) {
  if (!base::startsWith(serviceType, "urn:")) return false;
  const std::string_view rest = serviceType.substr(4);
  if (rest.empty()) return false;
  // Plain range comparisons do not depend on the locale, and bytes above 127 fail every one of
  // them, whether char is signed or not.
  return std::all_of(rest.begin(), rest.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' || c == '.' || c == '_' || c == '-';
  });
}

// Works for element text and for quoted attribute values. It makes a single pass over the input,
// so the ampersands it adds are not escaped again.
std::string xmlEscape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&#34;"; break;
      case '\'': escaped += "&#39;"; break;
      // Written as character references because an XML parser turns raw line breaks and tabs in an
      // attribute value into spaces.
      case '\r': escaped += "&#xD;"; break;
      case '\n': escaped += "&#xA;"; break;
      case '\t': escaped += "&#x9;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// Only the service type is escaped here. The action and the arguments go in as they are, so
// arguments must already be well-formed XML with their values escaped.
std::string soapEnvelope(std::string_view action, std::string_view serviceType, std::string_view arguments) {
  return base::format(
      "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:%s xmlns:u=\"%s\">%s</u:%s></s:Body>"
      "</s:Envelope>",
      action, xmlEscape(serviceType), arguments, action);
}

std::string addPortMappingBody(std::string_view serviceType, Proto protocol, std::string_view internalClient,
                               int externalPort, int internalPort, int leaseSeconds) {
  const std::string arguments = base::format(
      "<NewRemoteHost></NewRemoteHost><NewExternalPort>%d</NewExternalPort><NewProtocol>%s</NewProtocol>"
      "<NewInternalPort>%d</NewInternalPort><NewInternalClient>%s</NewInternalClient><NewEnabled>1</NewEnabled>"
      "<NewPortMappingDescription>%s</NewPortMappingDescription><NewLeaseDuration>%d</NewLeaseDuration>",
      externalPort, protocol.upnpName(), internalPort, xmlEscape(internalClient), kMappingDescription, leaseSeconds);
  return soapEnvelope("AddPortMapping", serviceType, arguments);
}

// Prefers the structured fault: code 718 with the text ConflictInMappingEntry becomes "UPnP error
// 718 ConflictInMappingEntry". If the body is not XML or has no errorCode, the start of the raw
// body is returned, cut to kFaultTextBytes.
std::string upnpFaultText(std::string_view body) {
  if (auto document = parseXml(body)) {
    const pugi::xml_node error =
        child(child(child(child(rootElement(*document), "Body"), "Fault"), "detail"), "UPnPError");
    const std::string code(base::trimSpace(textOf(child(error, "errorCode"))));
    if (!code.empty()) return base::format("UPnP error %s %s", code, base::trimSpace(textOf(child(error, "errorDescription"))));
  }
  const std::string_view trimmed = base::trimSpace(body);
  return std::string(trimmed.substr(0, std::min(trimmed.size(), kFaultTextBytes)));
}

base::Result<base::net::Address> decodeExternalIP(std::string_view body) {
  ZVN_TRY(auto document, parseXml(body));
  const std::string text =
      textOf(child(child(child(rootElement(document), "Body"), "GetExternalIPAddressResponse"), "NewExternalIPAddress"));
  const std::string_view trimmed = base::trimSpace(text);
  // An address with a zone, such as fe80::1%eth0, is refused before parsing: a zone has meaning
  // only on the machine that wrote it.
  auto address = trimmed.find('%') == std::string_view::npos ? base::net::Address::parseIp(trimmed)
                                                              : base::Result<base::net::Address>(base::fail("zone"));
  if (!address) return base::fail(base::format("bad external IP %q", text));
  // Unmapped, so that an IPv4 address reported in IPv6 form reaches callers as plain IPv4.
  return address->unmapped();
}

base::Status addPortMapping(std::string_view controlURL, std::string_view serviceType, Proto protocol,
                            std::string_view internalClient, int externalPort, int internalPort, int leaseSeconds,
                            base::Duration limit) {
  ZVN_TRY(auto response, soapCall(controlURL, serviceType, "AddPortMapping",
                                  addPortMappingBody(serviceType, protocol, internalClient, externalPort, internalPort, leaseSeconds),
                                  limit));
  if (response.status != 200) {
    // The fault text goes into the error, which mapUPnP keeps if no later attempt succeeds.
    return base::fail(base::format("AddPortMapping: HTTP %d: %s", response.status, upnpFaultText(response.body)));
  }
  return base::ok();
}

// The action takes no arguments, so the envelope's inner element is empty. mapUPnP asks only after
// a mapping was made and ignores a failure here.
base::Result<base::net::Address> getExternalIP(std::string_view controlURL, std::string_view serviceType, base::Duration limit) {
  ZVN_TRY(auto response, soapCall(controlURL, serviceType, "GetExternalIPAddress",
                                  soapEnvelope("GetExternalIPAddress", serviceType, ""), limit));
  if (response.status != 200) return base::fail(base::format("GetExternalIPAddress: HTTP %d", response.status));
  return decodeExternalIP(response.body);
}

}  // namespace portmap
