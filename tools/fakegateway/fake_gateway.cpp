/*
 * Plays the router side of port mapping for tests, over SSDP, UPnP IGD, NAT-PMP and PCP. The SSDP
 * responder sends canned answers that can carry the description URL of the HTTP part, which serves
 * the device description and answers SOAP calls; the NAT gateway speaks both UDP protocols on one
 * socket. Scripts given at start choose the replies, including faulty ones. Each fake records what
 * it receives under a mutex, so a test can read the record while the serving task runs. The UDP
 * tasks use raw pointers to their owners, whose destructors must therefore join them.
 */
#include "fakegateway/fake_gateway.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "base/text.h"

namespace fakegateway {

namespace {

constexpr size_t kReadBytes = 2048;
constexpr size_t kNonSoapRefusalBytes = 300;

// Values go into the XML unescaped, so callers must pass text without markup characters. The
// control URL may be relative or absolute.
std::string serviceBlock(const std::string& type, const std::string& controlURL) {
  return base::format(
      "<service><serviceType>%s</serviceType><serviceId>urn:upnp-org:serviceId:WANConn1</serviceId>"
      "<controlURL>%s</controlURL><eventSubURL>/evt</eventSubURL><SCPDURL>/scpd.xml</SCPDURL></service>",
      type, controlURL);
}

// Nesting comes from passing one device's text as another's `embedded`. Empty lists are left out
// altogether instead of being written as empty elements.
std::string device(const std::string& type, const std::string& services, const std::string& embedded = "") {
  std::string out = base::format("<device><deviceType>%s</deviceType><friendlyName>fake router</friendlyName>", type);
  if (!services.empty()) out += "<serviceList>" + services + "</serviceList>";
  if (!embedded.empty()) out += "<deviceList>" + embedded + "</deviceList>";
  return out + "</device>";
}

std::string root(const std::string& urlBase, const std::string& body) {
  std::string out = "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
                    "<specVersion><major>1</major><minor>0</minor></specVersion>";
  if (!urlBase.empty()) out += "<URLBase>" + urlBase + "</URLBase>";
  return out + body + "</root>";
}

// The response namespace stays WANIPConnection:1 whatever service type the script advertises.
std::string soapReply(const std::string& action, const std::string& inside) {
  return base::format(
      "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:%sResponse "
      "xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">%s</u:%sResponse></s:Body></s:Envelope>",
      action, inside, action);
}

// Error 718 with its SOAP envelope. It also serves as the body for failed address queries and for
// unknown actions, where only the HTTP status differs.
const std::string kConflictFault =
    "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><s:Fault><faultcode>s:Client</faultcode>"
    "<faultstring>UPnPError</faultstring><detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\">"
    "<errorCode>718</errorCode><errorDescription>ConflictInMappingEntry</errorDescription></UPnPError></detail>"
    "</s:Fault></s:Body></s:Envelope>";

// Big-endian, as network order needs: 9150 (0x23BE) is stored as 0x23, 0xBE. Both at and at + 1
// must lie inside the vector, and bits above the low 16 are dropped.
void put16(std::vector<uint8_t>& out, size_t at, int value) {
  out[at] = static_cast<uint8_t>((value >> 8) & 0xff);
  out[at + 1] = static_cast<uint8_t>(value & 0xff);
}

}  // namespace

std::string ssdpAnswer(const std::string& location) {
  return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
         "USN: uuid:fake-router::urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\nLOCATION: " +
         location + "\r\nSERVER: fake/1.0 UPnP/1.1 fakegateway/1.0\r\n\r\n";
}

// [SECTION] SSDP

base::Result<std::unique_ptr<FakeSsdpResponder>> FakeSsdpResponder::start(std::vector<std::string> answers,
                                                                          base::Duration delay,
                                                                          const base::net::Address& listen) {
  ZVN_TRY(auto socket, base::net::UdpSocket::bind(listen));
  std::unique_ptr<FakeSsdpResponder> responder(new FakeSsdpResponder(std::move(socket), std::move(answers), delay));
  // The raw pointer stays good after the return: moving the unique_ptr does not move the object,
  // and the destructor joins the task before the members go away.
  ZVN_TRY_VOID(responder->tasks_.spawn("fake-ssdp", [raw = responder.get()](std::stop_token stop) { raw->serve(stop); }));
  return responder;
}

FakeSsdpResponder::FakeSsdpResponder(std::unique_ptr<base::net::UdpSocket> socket, std::vector<std::string> answers,
                                     base::Duration delay)
    : socket_(std::move(socket)), answers_(std::move(answers)), delay_(delay) {}

FakeSsdpResponder::~FakeSsdpResponder() {
  // The order matters: the serving task sits in recvFrom, which does not look at the stop token.
  // Closing the socket makes that call fail and the task return; joining without it could wait
  // forever.
  tasks_.requestStop();
  (void)socket_->close();
  tasks_.join();
}

std::vector<std::string> FakeSsdpResponder::searches() const {
  std::lock_guard lock(mutex_);
  return searches_;
}

void FakeSsdpResponder::serve(std::stop_token stop) {
  std::vector<uint8_t> buffer(kReadBytes);
  while (!stop.stop_requested()) {
    auto datagram = socket_->recvFrom(buffer);
    if (!datagram) return;  // closed
    {
      std::lock_guard lock(mutex_);
      // Recorded before the delay, so a test can see the search while its answer is still held
      // back.
      searches_.emplace_back(reinterpret_cast<const char*>(buffer.data()), datagram->size);
    }
    // The pause comes once per search, not per answer, and holds up later searches too. It takes
    // the stop token so that a long delay need not block the destructor.
    if (delay_ > base::Duration::zero() && !base::systemClock().sleepFor(delay_, stop)) return;
    // Every scripted answer goes to the sender, whatever the datagram asked for; the search text
    // is not examined.
    for (const std::string& answer : answers_) (void)socket_->sendTo(answer, datagram->from);
  }
}

// [SECTION] IGD

base::Result<std::unique_ptr<FakeIgd>> FakeIgd::start(IgdScript script, const base::net::Address& listen) {
  // Created before the server because the request handler calls into it by raw pointer.
  std::unique_ptr<FakeIgd> igd(new FakeIgd(std::move(script)));
  ZVN_TRY(auto server, fakelocalhost::HttpServer::start(
                           listen, [raw = igd.get()](const fakelocalhost::HttpRequest& request) { return raw->answer(request); }));
  // Takes the port from the running server, so that listening on port 0 still gives URLs with the
  // real port.
  igd->listen_ = listen.withPort(server->port());
  igd->server_ = std::move(server);
  return igd;
}

std::string FakeIgd::baseURL() const { return "http://" + listen_.toString(); }

std::string FakeIgd::descriptionURL() const { return baseURL() + "/igd/desc.xml"; }

std::vector<SoapRequest> FakeIgd::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int FakeIgd::descriptionFetches() const {
  std::lock_guard lock(mutex_);
  return fetches_;
}

// Builds the description afresh for each fetch, because some variants contain the server's own
// address. The variants differ in where the WAN service sits and how its control URL must be
// resolved.
std::string FakeIgd::description() const {
  const std::string& type = script_.serviceType;
  const std::string wanDevice = "urn:schemas-upnp-org:device:WANConnectionDevice:1";
  const std::string l3f = serviceBlock("urn:schemas-upnp-org:service:Layer3Forwarding:1", "/l3f");
  const std::string igd = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
  switch (script_.description) {
    case IgdDescription::Plain:
      // The relative URL resolves against the description's own path: /igd/desc.xml gives
      // /igd/ctl/IPConn. With the URLBase variant below, the same text leads to /base/ctl/IPConn.
      return root("", device(igd, l3f + serviceBlock(type, "ctl/IPConn")));
    case IgdDescription::WithURLBase:
      return root(baseURL() + "/base/", device(igd, serviceBlock(type, "ctl/IPConn")));
    case IgdDescription::TwoLevelsDown: {
      // The service sits two device levels below the root, in WANConnectionDevice inside
      // WANDevice, so a client that looks only at the root's services will not find it.
      const std::string wanConnection = device(wanDevice, serviceBlock(type, "/deep/IPConn"));
      const std::string wan = device("urn:schemas-upnp-org:device:WANDevice:1",
                                     serviceBlock("urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1", "/wcic"),
                                     wanConnection);
      return root("", device(igd, l3f, wan));
    }
    case IgdDescription::PppBeforeIp:
      // The PPP service is listed first, so the control path of a later request, /ppp or /ip,
      // shows which one the client picked.
      return root("", device(igd, serviceBlock("urn:schemas-upnp-org:service:WANPPPConnection:1", "/ppp") +
                                      serviceBlock(type, "/ip")));
    case IgdDescription::AbsoluteControlURL:
      return root("", device(igd, serviceBlock(type, script_.controlURL.empty() ? baseURL() + "/abs/IPConn" : script_.controlURL)));
    case IgdDescription::NoWanService:
      return root("", device(igd, l3f));
    case IgdDescription::BadXml:
      // Cut off with its elements still open, so it is not well-formed XML.
      return "<?xml version=\"1.0\"?><root><device><serviceList>";
    case IgdDescription::NotFound:
      return "";
  }
  return "";
}

// GET serves the description; any other method is treated as a SOAP call and told apart by its
// SOAPAction header.
fakelocalhost::HttpReply FakeIgd::answer(const fakelocalhost::HttpRequest& request) {
  if (request.method == "GET") {
    {
      std::lock_guard lock(mutex_);
      // Counts every GET, including those that end in 404.
      ++fetches_;
    }
    if (request.path != "/igd/desc.xml" || script_.description == IgdDescription::NotFound) {
      return {.status = 404, .contentType = "text/plain", .body = "not found"};
    }
    return {.status = 200, .contentType = "text/xml", .body = description()};
  }
  const std::string action = request.header("SOAPAction");
  bool refuse = false;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back({request.path, action, request.header("Content-Type"), request.body});
    // Decided under the same lock as the count, so parallel calls cannot exceed the scripted
    // number. With refusals = 2, the first two AddPortMapping calls fail and the third succeeds.
    if (base::contains(action, "#AddPortMapping") && refused_ < script_.refusals) {
      ++refused_;
      refuse = true;
    }
  }
  if (base::contains(action, "#AddPortMapping")) {
    if (!refuse) return {.status = 200, .contentType = "text/xml", .body = soapReply("AddPortMapping", "")};
    if (script_.refuseWithoutSoap) {
      // An HTML page with leading white space and no SOAP fault: 9 + 300 + 8 = 317 bytes.
      std::string body = "\n  <html>" + std::string(kNonSoapRefusalBytes, 'x') + "</html>\n";
      return {.status = 500, .contentType = "text/html", .body = body};
    }
    return {.status = 500, .contentType = "text/xml", .body = kConflictFault};
  }
  if (base::contains(action, "#GetExternalIPAddress")) {
    if (script_.addressStatus != 200) return {.status = script_.addressStatus, .contentType = "text/xml", .body = kConflictFault};
    return {.status = 200, .contentType = "text/xml",
            .body = soapReply("GetExternalIPAddress", "<NewExternalIPAddress>" + script_.externalIP + "</NewExternalIPAddress>")};
  }
  // All other actions, DeletePortMapping among them, end here with 401, though they are recorded
  // above.
  return {.status = 401, .contentType = "text/xml", .body = kConflictFault};
}

// [SECTION] NAT-PMP and PCP

base::Result<std::unique_ptr<FakeNatGateway>> FakeNatGateway::start(GatewayScript script, const base::net::Address& listen) {
  ZVN_TRY(auto socket, base::net::UdpSocket::bind(listen));
  std::unique_ptr<FakeNatGateway> gateway(new FakeNatGateway(std::move(socket), script));
  ZVN_TRY_VOID(gateway->tasks_.spawn("fake-natpmp", [raw = gateway.get()](std::stop_token stop) { raw->serve(stop); }));
  return gateway;
}

FakeNatGateway::FakeNatGateway(std::unique_ptr<base::net::UdpSocket> socket, GatewayScript script)
    : socket_(std::move(socket)), script_(script) {}

FakeNatGateway::~FakeNatGateway() {
  tasks_.requestStop();
  (void)socket_->close();
  tasks_.join();
}

std::vector<std::vector<uint8_t>> FakeNatGateway::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void FakeNatGateway::serve(std::stop_token stop) {
  std::vector<uint8_t> buffer(kReadBytes);
  while (!stop.stop_requested()) {
    auto datagram = socket_->recvFrom(buffer);
    if (!datagram) return;
    // Copies only the bytes of this datagram; the rest of the buffer may still hold an earlier,
    // longer one.
    std::vector<uint8_t> request(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(datagram->size));
    {
      std::lock_guard lock(mutex_);
      received_.push_back(request);
    }
    // An empty datagram is recorded but has no version byte to read below.
    if (request.empty()) continue;
    // Version 2 is PCP; any other value goes to NAT-PMP. Each has its own mode in the script, so
    // one can stay silent while the other answers. An empty vector means no reply.
    const std::vector<uint8_t> answer = request[0] == 2 ? pcpAnswer(request) : natpmpAnswer(request);
    if (!answer.empty()) (void)socket_->sendTo(answer, datagram->from);
  }
}

std::vector<uint8_t> FakeNatGateway::natpmpAnswer(const std::vector<uint8_t>& request) const {
  const GatewayMode mode = script_.natpmp;
  if (mode == GatewayMode::Silent || request.size() < 2) return {};
  const bool addressRequest = request[1] == 0;
  // An address reply has 12 bytes and a mapping reply 16; unset fields stay zero.
  std::vector<uint8_t> out(addressRequest ? 12 : 16, 0);
  out[0] = 0;
  // A reply's opcode is the request's plus 128, so a mapping request with opcode 1 gets 129.
  out[1] = static_cast<uint8_t>(request[1] + 128);
  put16(out, 4, 0);
  if (addressRequest) {
    // In this mode the address query carries the result code while mapping requests still succeed.
    if (mode == GatewayMode::MappedOnly) put16(out, 2, script_.resultCode);
    // The address must be 4 bytes long to fill bytes 8 to 11 exactly.
    std::copy(script_.externalIP.begin(), script_.externalIP.end(), out.begin() + 8);
  } else if (request.size() >= 12) {
    std::copy(request.begin() + 4, request.begin() + 6, out.begin() + 8);  // internal port
    put16(out, 10, mode == GatewayMode::PortZero ? 0 : script_.externalPort);
    std::copy(request.begin() + 8, request.begin() + 12, out.begin() + 12);  // lifetime
  }
  // Spoils an otherwise complete reply in one place, so the client's check of that field alone is
  // put to the test. Short cuts 16 bytes to 14, or 12 to 10.
  switch (mode) {
    case GatewayMode::ResultCode: put16(out, 2, script_.resultCode); break;
    case GatewayMode::WrongVersion: out[0] = 1; break;
    case GatewayMode::WrongOpcode: out[1] = static_cast<uint8_t>(out[1] + 1); break;
    case GatewayMode::Short: out.resize(out.size() - 2); break;
    default: break;
  }
  return out;
}

std::vector<uint8_t> FakeNatGateway::pcpAnswer(const std::vector<uint8_t>& request) const {
  const GatewayMode mode = script_.pcp;
  // A MAP request has a 24-byte header and 36 bytes of data; anything shorter than 60 is not
  // answered.
  if (mode == GatewayMode::Silent || request.size() < 60) return {};
  std::vector<uint8_t> out(60, 0);
  out[0] = 2;
  out[1] = 129;
  std::copy(request.begin() + 4, request.begin() + 8, out.begin() + 4);      // lifetime
  // Also copies the suggested external port in bytes 42 and 43, so the assigned port has to be
  // written after this line.
  std::copy(request.begin() + 24, request.begin() + 44, out.begin() + 24);   // nonce, protocol, internal port
  put16(out, 42, mode == GatewayMode::PortZero ? 0 : script_.externalPort);
  if (mode != GatewayMode::ZeroAddress) {
    // Writes the address in IPv4-mapped form, ::ffff:a.b.c.d: ten zero bytes from 44, two 0xff,
    // then the four address bytes. ZeroAddress leaves all 16 at zero.
    out[54] = 0xff;
    out[55] = 0xff;
    std::copy(script_.externalIP.begin(), script_.externalIP.end(), out.begin() + 56);
  }
  switch (mode) {
    // PCP has a one-byte result at offset 3, unlike the 16-bit field of NAT-PMP at offset 2, so
    // only the low 8 bits of the code are sent.
    case GatewayMode::ResultCode: out[3] = static_cast<uint8_t>(script_.resultCode); break;
    case GatewayMode::WrongVersion: out[0] = 1; break;
    case GatewayMode::WrongOpcode: out[1] = 130; break;
    // 60 bytes become 56, which cuts off the four IPv4 bytes at the end.
    case GatewayMode::Short: out.resize(out.size() - 4); break;
    // Flipping every bit of the first nonce byte guarantees a mismatch, whatever the client sent:
    // 0x11 becomes 0xEE.
    case GatewayMode::WrongNonce: out[24] ^= 0xff; break;
    default: break;
  }
  return out;
}

}  // namespace fakegateway
