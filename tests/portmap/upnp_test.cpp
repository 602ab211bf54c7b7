// The UPnP attempt against the fake IGD on loopback: the description walk, URL resolution, the
// exact SOAP requests, the external-port sequence and every refusal the router can give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portmap/upnp.h"
#include "portmap_fixture.h"

namespace {

using namespace portmap_test;
using fakegateway::FakeIgd;
using fakegateway::FakeSsdpResponder;
using fakegateway::IgdDescription;
using fakegateway::IgdScript;
using fakegateway::ssdpAnswer;

// The type the fake IGD announces in the cases that do not ask for another. The expected request
// bodies below contain the same URN.
constexpr const char* kIpService = "urn:schemas-upnp-org:service:WANIPConnection:1";

// Serves both directions: it builds the exact request text expected from the client, and it wraps
// the replies handed to the decoders. As requests are compared as whole strings, a change of
// namespace, attribute order or spacing in the client fails the tests.
std::string envelope(const std::string& inner) {
  return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>" +
         inner + "</s:Body></s:Envelope>";
}

// Protocol UDP, the description and the lease of 120 are fixed in the text, so it only matches
// calls that map kUDP for 120 seconds. External and internal port are separate parameters because
// the external one changes from attempt to attempt while the internal one stays.
std::string addPortMappingBody(int externalPort, int internalPort, const std::string& client) {
  return envelope("<u:AddPortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\"><NewRemoteHost></NewRemoteHost>"
                  "<NewExternalPort>" + std::to_string(externalPort) + "</NewExternalPort><NewProtocol>UDP</NewProtocol>"
                  "<NewInternalPort>" + std::to_string(internalPort) + "</NewInternalPort><NewInternalClient>" + client +
                  "</NewInternalClient><NewEnabled>1</NewEnabled><NewPortMappingDescription>ZVN</NewPortMappingDescription>"
                  "<NewLeaseDuration>120</NewLeaseDuration></u:AddPortMapping>");
}

// A fatal ASSERT cannot be used in a function that returns a value. A failed start is therefore
// recorded with EXPECT and reported to the caller as a null pointer.
std::unique_ptr<FakeIgd> startIgd(IgdScript script) {
  auto igd = FakeIgd::start(std::move(script));
  EXPECT_TRUE(igd.has_value()) << igd.error().text();
  return igd ? std::move(*igd) : nullptr;
}

// A Mapper whose search finds exactly these description URLs.
std::shared_ptr<portmap::Mapper> mapperFinding(std::vector<std::string> locations) {
  // No responder address is given, because the search function is replaced on the next line and no
  // SSDP traffic is needed.
  auto options = loopbackOptions(std::nullopt);
  // The list is captured by value, so the search stays valid after this function has returned and
  // gives the same URLs in the same order each time it is called.
  options.search = [locations](base::Duration) { return base::Result<std::vector<std::string>>(locations); };
  return portmap::Mapper::make(options);
}

TEST(DescriptionTest, FindsTheWanServiceAndResolvesItsControlURL) {
  struct Case {
    IgdDescription description;
    std::string controlPath;  // relative to the IGD's base URL
    std::string serviceType;
  };
  // In the PppBeforeIp row the PPP service is the expected result although an IP service is
  // present too: position in the document decides, not the kind of service.
  const Case cases[] = {
      {IgdDescription::Plain, "/igd/ctl/IPConn", kIpService},              // against the description URL
      {IgdDescription::WithURLBase, "/base/ctl/IPConn", kIpService},       // against URLBase
      {IgdDescription::TwoLevelsDown, "/deep/IPConn", kIpService},         // depth first into embedded devices
      {IgdDescription::PppBeforeIp, "/ppp", "urn:schemas-upnp-org:service:WANPPPConnection:1"},
      {IgdDescription::AbsoluteControlURL, "/abs/IPConn", kIpService},     // used as written
  };
  // Each case gets its own IGD, and the expected control URL is put together from that instance's
  // base URL.
  for (const Case& c : cases) {
    auto igd = startIgd({.description = c.description});
    ASSERT_TRUE(igd);
    auto found = portmap::findWANService(igd->descriptionURL(), kTestHttp);
    ASSERT_TRUE(found.has_value()) << static_cast<int>(c.description) << ": " << found.error().text();
    EXPECT_EQ(found->controlURL, igd->baseURL() + c.controlPath) << static_cast<int>(c.description);
    EXPECT_EQ(found->serviceType, c.serviceType);
  }
}

TEST(DescriptionTest, MissingServiceBadXmlAndHttpErrorsAreReported) {
  auto none = startIgd({.description = IgdDescription::NoWanService});
  auto found = portmap::findWANService(none->descriptionURL(), kTestHttp);
  ASSERT_FALSE(found.has_value());
  // A description that parses but offers no usable service gives this fixed text. The odd service
  // type further down must end in the same text, so it is treated as if the service were not
  // there.
  EXPECT_EQ(found.error().text(), "no WAN connection service on the gateway");

  auto bad = startIgd({.description = IgdDescription::BadXml});
  found = portmap::findWANService(bad->descriptionURL(), kTestHttp);
  ASSERT_FALSE(found.has_value());
  // rfind with position 0 is a prefix test. Only the "xml: " marker is fixed, what follows is the
  // parser's own wording.
  EXPECT_EQ(found.error().text().rfind("xml: ", 0), 0u) << found.error().text();

  auto missing = startIgd({.description = IgdDescription::NotFound});
  found = portmap::findWANService(missing->descriptionURL(), kTestHttp);
  ASSERT_FALSE(found.has_value());
  // An HTTP failure names the method, the full URL and the status, so a log shows which gateway's
  // description was at fault.
  EXPECT_EQ(found.error().text(), "GET " + missing->descriptionURL() + ": HTTP 404");

  // A service type that is not a plain URN is never sent back, so it does not count.
  auto odd = startIgd({.serviceType = "urn:x:WANIPConnection:1\"><evil/>"});
  found = portmap::findWANService(odd->descriptionURL(), kTestHttp);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().text(), "no WAN connection service on the gateway");
}

TEST(DescriptionTest, OnlyHttpIsFetched) {
  // The text checked below names the scheme rule. A failed connection to port 1 would read
  // differently, so the refusal comes from looking at the URL and not from trying it.
  auto fetched = portmap::upnpHTTPGet("https://127.0.0.1:1/desc.xml", kTestHttp);
  ASSERT_FALSE(fetched.has_value());
  EXPECT_NE(fetched.error().text().find("http:// only"), std::string::npos) << fetched.error().text();
  fetched = portmap::upnpHTTPGet("file:///etc/passwd", kTestHttp);
  ASSERT_FALSE(fetched.has_value());
}

TEST(UrlTest, ResolutionAndTheDialTargetTowardTheRouter) {
  struct Resolve {
    const char* base;
    const char* reference;
    const char* resolved;
  };
  // A relative reference replaces everything after the last slash of the base path:
  // /igd/rootDesc.xml with ctl/IPConn gives /igd/ctl/IPConn. With ../up the base /igd/ loses one
  // level and gives /up. A reference that is only a query keeps the whole path, so /a/b stays and
  // ?q=1 is appended.
  const Resolve resolves[] = {
      {"http://192.168.1.1:5000/rootDesc.xml", "/ctl/IPConn", "http://192.168.1.1:5000/ctl/IPConn"},
      {"http://192.168.1.1:5000/igd/rootDesc.xml", "ctl/IPConn", "http://192.168.1.1:5000/igd/ctl/IPConn"},
      {"http://192.168.1.1:5000/igd/", "../up", "http://192.168.1.1:5000/up"},
      {"http://192.168.1.1:5000/rootDesc.xml", "http://192.168.1.1:49000/ctl", "http://192.168.1.1:49000/ctl"},
      {"http://192.168.1.1:5000/a/b", "?q=1", "http://192.168.1.1:5000/a/b?q=1"},
  };
  for (const Resolve& r : resolves) {
    auto resolved = portmap::upnpResolveURL(r.base, r.reference);
    ASSERT_TRUE(resolved.has_value()) << r.reference << ": " << resolved.error().text();
    EXPECT_EQ(*resolved, r.resolved);
  }
  // Without a base that is itself a URL there is nothing to resolve against. This must be an
  // error, not a result made of the reference alone.
  EXPECT_FALSE(portmap::upnpResolveURL("not a url", "/x").has_value());

  // The dial target is always host and port, so port 80 is filled in when the URL has none. An
  // IPv6 host keeps its brackets, since the port could not be told from the address without them.
  EXPECT_EQ(portmap::dialTarget("http://192.168.1.1/rootDesc.xml").value(), "192.168.1.1:80");
  EXPECT_EQ(portmap::dialTarget("http://192.168.1.1:5000/rootDesc.xml").value(), "192.168.1.1:5000");
  EXPECT_EQ(portmap::dialTarget("http://[fe80::1]:5000/rootDesc.xml").value(), "[fe80::1]:5000");
  EXPECT_EQ(portmap::localIPToward("http://127.0.0.1/rootDesc.xml").value(), "127.0.0.1");
}

TEST(SoapTest, FaultAndAddressDecoding) {
  // With a code present, the result is built from code and description and the surrounding XML is
  // dropped.
  EXPECT_EQ(portmap::upnpFaultText(envelope("<s:Fault><detail><UPnPError><errorCode>718</errorCode>"
                                             "<errorDescription>ConflictInMappingEntry</errorDescription></UPnPError></detail></s:Fault>")),
            "UPnP error 718 ConflictInMappingEntry");
  // Text that is not XML is kept as the message, with blanks and line breaks removed at both ends
  // only.
  EXPECT_EQ(portmap::upnpFaultText("  \n plain words \n"), "plain words");
  // The cut falls at 200 bytes, so 250 characters lose their last 50 and no mark of the cut is
  // added.
  EXPECT_EQ(portmap::upnpFaultText(std::string(250, 'y')), std::string(200, 'y'));
  // A fault without a code is shown as its body.
  EXPECT_EQ(portmap::upnpFaultText(envelope("<s:Fault></s:Fault>")).substr(0, 5), "<?xml");

  struct Address {
    std::string text;
    std::string ip;     // "" when it must be refused
  };
  // Surrounding space is tolerated, and an IPv4 address mapped into IPv6 comes back as plain IPv4.
  // Three numbers, an empty value and an address with a zone are refused.
  const Address addresses[] = {
      {"203.0.113.7", "203.0.113.7"}, {" 203.0.113.7\n", "203.0.113.7"}, {"::ffff:203.0.113.7", "203.0.113.7"},
      {"2001:db8::1", "2001:db8::1"}, {"1.2.3", ""}, {"", ""}, {"fe80::1%eth0", ""},
  };
  for (const Address& a : addresses) {
    auto decoded = portmap::decodeExternalIP(
        envelope("<u:GetExternalIPAddressResponse xmlns:u=\"x\"><NewExternalIPAddress>" + a.text +
                 "</NewExternalIPAddress></u:GetExternalIPAddressResponse>"));
    if (a.ip.empty()) {
      ASSERT_FALSE(decoded.has_value()) << a.text;
      // The message quotes the value as received. For the text 1.2.3 it reads: bad external IP
      // "1.2.3".
      EXPECT_EQ(decoded.error().text(), "bad external IP " + testing::PrintToString(a.text)) << a.text;
    } else {
      ASSERT_TRUE(decoded.has_value()) << a.text << ": " << decoded.error().text();
      EXPECT_EQ(decoded->ip(), a.ip);
    }
  }
  // A reply that does not parse as XML is an error of its own and never turns into an empty
  // address.
  EXPECT_FALSE(portmap::decodeExternalIP("<unclosed").has_value());
}

TEST(SoapTest, ServiceTypesAndValuesCannotChangeTheRequest) {
  // The service type comes from the router's description and is copied into the quoted SOAPAction
  // header and the XML namespace. A line break would start a new header and a quote would end the
  // value early, so both are refused. The bare prefix urn: and a name without it are refused too,
  // while a domain other than upnp.org is fine.
  EXPECT_TRUE(portmap::serviceTypeAccepted(kIpService));
  EXPECT_TRUE(portmap::serviceTypeAccepted("urn:dslforum-org:service:WANIPConnection:1"));
  EXPECT_FALSE(portmap::serviceTypeAccepted("urn:"));
  EXPECT_FALSE(portmap::serviceTypeAccepted("urn:a\r\nX-Evil: 1"));
  EXPECT_FALSE(portmap::serviceTypeAccepted("urn:a\"b"));
  EXPECT_FALSE(portmap::serviceTypeAccepted("WANIPConnection"));
  // Both kinds of quote become numeric entities, and each character is escaped once: the ampersand
  // gives &amp; and the entities made for the others are not escaped again.
  EXPECT_EQ(portmap::xmlEscape("<a href=\"x\">&'"), "&lt;a href=&#34;x&#34;&gt;&amp;&#39;");

  // Whatever the caller passes, the type is checked again here. The error names the service type
  // rather than a connection to port 1, so no request was attempted.
  auto refused = portmap::addPortMapping("http://127.0.0.1:1/ctl", "urn:a\r\nX-Evil: 1", portmap::kUDP, "127.0.0.1", 1, 1, 120, kTestHttp);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().text().find("refusing service type"), std::string::npos) << refused.error().text();
}

TEST(UpnpMapTest, MapsWithExactRequestsAndReportsTheExternalAddress) {
  auto igd = startIgd({});
  auto mapper = mapperFinding({igd->descriptionURL()});
  auto mapped = mapper->mapUPnP(portmap::kUDP, 40000, 120);
  ASSERT_TRUE(mapped.has_value()) << mapped.error().text();
  EXPECT_EQ(mapped->ExternalPort, 40000);
  EXPECT_EQ(mapped->ExternalIP.ip(), "203.0.113.7");

  const auto requests = igd->requests();
  // Exactly two requests are expected, the mapping first and the address query second. The check
  // is fatal because the lines below index into the list.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/igd/ctl/IPConn");
  EXPECT_EQ(requests[0].contentType, "text/xml; charset=\"utf-8\"");
  // The quotes are part of the header value. Inside them stand the service type, a # and the
  // action name.
  EXPECT_EQ(requests[0].soapAction, "\"urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping\"");
  EXPECT_EQ(requests[0].body, addPortMappingBody(40000, 40000, "127.0.0.1"));
  EXPECT_EQ(requests[1].soapAction, "\"urn:schemas-upnp-org:service:WANIPConnection:1#GetExternalIPAddress\"");
  EXPECT_EQ(requests[1].contentType, "text/xml; charset=\"utf-8\"");
  EXPECT_EQ(requests[1].body,
            envelope("<u:GetExternalIPAddress xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\"></u:GetExternalIPAddress>"));
}

TEST(UpnpMapTest, RefusedPortsMoveOnThroughTheSequence) {
  struct Case {
    int refusals;
    int acceptedPort;  // 0: every port refused
  };
  // With three refusals the ports 40000, 40001 and 40002 are turned down and 41000 is accepted. A
  // fourth refusal uses up the sequence, and the whole attempt fails.
  const Case cases[] = {{1, 40001}, {2, 40002}, {3, 41000}, {4, 0}};
  for (const Case& c : cases) {
    auto igd = startIgd({.refusals = c.refusals});
    auto mapped = mapperFinding({igd->descriptionURL()})->mapUPnP(portmap::kUDP, 40000, 120);
    std::vector<std::string> expected;
    const int ports[] = {40000, 40001, 40002, 41000};
    // The number of attempts is the refusals plus the one that succeeds, capped at the four ports
    // there are: one refusal gives two requests, four give four. The internal port stays 40000
    // throughout.
    for (int i = 0; i < std::min(c.refusals + 1, 4); ++i) expected.push_back(addPortMappingBody(ports[i], 40000, "127.0.0.1"));
    std::vector<std::string> sent;
    for (const auto& request : igd->requests()) {
      // After a success the address query follows, so the list is filtered down to the mapping
      // requests before it is compared.
      if (request.soapAction.find("#AddPortMapping") != std::string::npos) sent.push_back(request.body);
    }
    // This is compared before looking at the result, so a wrong sequence is reported even when the
    // mapping itself ends as expected.
    EXPECT_EQ(sent, expected) << c.refusals << " refusals";
    if (c.acceptedPort == 0) {
      ASSERT_FALSE(mapped.has_value());
      EXPECT_EQ(mapped.error().text(), "AddPortMapping: HTTP 500: UPnP error 718 ConflictInMappingEntry");
    } else {
      ASSERT_TRUE(mapped.has_value()) << mapped.error().text();
      EXPECT_EQ(mapped->ExternalPort, c.acceptedPort);
    }
  }
}

TEST(UpnpMapTest, RefusalAndAddressFailuresReadAsTheRouterSaidThem) {
  // A refusal that is not SOAP: its body, trimmed and cut to 200 bytes.
  auto html = startIgd({.refusals = 4, .refuseWithoutSoap = true});
  auto mapped = mapperFinding({html->descriptionURL()})->mapUPnP(portmap::kUDP, 40000, 120);
  ASSERT_FALSE(mapped.has_value());
  // The body is six characters of tag and 300 of x. The first 200 bytes are kept, which leaves the
  // tag and 194 of the x. The limit applies to the body, not to the text put in front of it.
  EXPECT_EQ(mapped.error().text(), "AddPortMapping: HTTP 500: " + ("<html>" + std::string(300, 'x')).substr(0, 200));

  // A mapping made while the address query fails still counts, without an address.
  auto noAddress = startIgd({.addressStatus = 501});
  mapped = mapperFinding({noAddress->descriptionURL()})->mapUPnP(portmap::kUDP, 40000, 120);
  ASSERT_TRUE(mapped.has_value()) << mapped.error().text();
  EXPECT_EQ(mapped->ExternalPort, 40000);
  EXPECT_FALSE(mapped->ExternalIP.valid());
  EXPECT_FALSE(portmap::GloballyRoutable(mapped->ExternalIP));
  // mapUPnP succeeds without passing on why the address is missing, so the query is made directly
  // to see its error.
  auto status = portmap::getExternalIP(noAddress->baseURL() + "/igd/ctl/IPConn", kIpService, kTestHttp);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().text(), "GetExternalIPAddress: HTTP 501");

  // Here the query itself is answered but the address in it cannot be parsed. The outcome for the
  // mapping is the same as with a failed query.
  auto badAddress = startIgd({.externalIP = "1.2.3"});
  mapped = mapperFinding({badAddress->descriptionURL()})->mapUPnP(portmap::kUDP, 40000, 120);
  ASSERT_TRUE(mapped.has_value());
  EXPECT_FALSE(mapped->ExternalIP.valid());
  auto bad = portmap::getExternalIP(badAddress->baseURL() + "/igd/ctl/IPConn", kIpService, kTestHttp);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "bad external IP \"1.2.3\"");
}

TEST(UpnpMapTest, GatewaysAreTriedInOrderAndAControlURLElsewhereIsRefused) {
  // The first gateway points its control URL at another machine: it fails, the second maps.
  auto elsewhere = startIgd({.description = IgdDescription::AbsoluteControlURL, .controlURL = "http://127.0.0.2:1/ctl"});
  // Another gateway that cannot be used, this time because its description does not parse. Only
  // the last one in the list can produce the mapping.
  auto broken = startIgd({.description = IgdDescription::BadXml});
  auto good = startIgd({});
  auto mapped = mapperFinding({elsewhere->descriptionURL(), broken->descriptionURL(), good->descriptionURL()})
                    ->mapUPnP(portmap::kTCP, 40000, 120);
  ASSERT_TRUE(mapped.has_value()) << mapped.error().text();
  // Fetching a description is not counted in requests(), as the count of two in the exact-request
  // test shows. Empty therefore means that no SOAP request reached this gateway.
  EXPECT_TRUE(elsewhere->requests().empty());
  ASSERT_FALSE(good->requests().empty());
  // The only check that a protocol other than UDP gets into the request.
  EXPECT_NE(good->requests()[0].body.find("<NewProtocol>TCP</NewProtocol>"), std::string::npos);

  // With a single gateway its own error is what the caller sees, so the reason for passing it over
  // can be checked.
  auto alone = mapperFinding({elsewhere->descriptionURL()})->mapUPnP(portmap::kUDP, 40000, 120);
  ASSERT_FALSE(alone.has_value());
  EXPECT_EQ(alone.error().text(), "control URL is not on the gateway's address");

  // A search that succeeds with an empty list leaves no gateway error to report, so there is a
  // separate text for it.
  auto nothing = mapperFinding({})->mapUPnP(portmap::kUDP, 40000, 120);
  ASSERT_FALSE(nothing.has_value());
  EXPECT_EQ(nothing.error().text(), "no UPnP gateway found");
}

TEST(UpnpMapTest, SearchThroughTheResponderReachesTheIgd) {
  auto igd = startIgd({});
  auto responder = FakeSsdpResponder::start({ssdpAnswer(igd->descriptionURL())});
  ASSERT_TRUE(responder.has_value());
  // This time the search function is left alone and the options point at the responder, so the
  // SSDP exchange, the description fetch and the SOAP calls run one after the other.
  auto mapper = portmap::Mapper::make(loopbackOptions((*responder)->address()));
  auto mapped = mapper->map(portmap::kUDP, 40000, 120);
  ASSERT_TRUE(mapped.has_value()) << mapped.error().text();
  EXPECT_EQ(mapped->ExternalIP.ip(), "203.0.113.7");
  // The search result stays in the mapper after the call, and it is the exact URL the responder
  // announced.
  EXPECT_EQ(mapper->cachedLocations(), std::vector<std::string>{igd->descriptionURL()});
}

}  // namespace
