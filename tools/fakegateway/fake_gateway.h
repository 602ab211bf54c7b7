// Fake routers for the port-mapping client, on loopback (or any address a test gives):
//   - FakeSsdpResponder answers each M-SEARCH with scripted answers (good, duplicate, hostile);
//   - FakeIgd serves a device description and the SOAP control of a WAN connection service,
//     with scripted refusals and address answers, recording every request;
//   - FakeNatGateway answers NAT-PMP and PCP on one UDP port, well or in one of the broken ways
//     a real gateway can, recording every datagram.
//
//   auto igd = FakeIgd::start({.description = IgdDescription::Plain});
//   auto ssdp = FakeSsdpResponder::start({ssdpAnswer(igd.value()->descriptionURL())});
//   // a portmap::Mapper with targets.ssdpGroup = ssdp.value()->address() finds the IGD
//
// Threads: each fake serves on tasks of its own; any thread may call any method; mutex_ guards
// what each records and its script.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/net/address.h"
#include "base/net/udp.h"
#include "base/result.h"
#include "base/task.h"
#include "fakelocalhost/http_server.h"

namespace fakegateway {

// [SECTION] SSDP

// "HTTP/1.1 200 OK" with CACHE-CONTROL, ST and the LOCATION given, ended by an empty line.
std::string ssdpAnswer(const std::string& location);

class FakeSsdpResponder {
 public:
  // Every M-SEARCH received is answered with each of `answers` in order, after `delay`.
  static base::Result<std::unique_ptr<FakeSsdpResponder>> start(
      std::vector<std::string> answers, base::Duration delay = base::Duration::zero(),
      const base::net::Address& listen = base::net::Address::loopback(base::net::Family::IPv4));
  ~FakeSsdpResponder();

  const base::net::Address& address() const { return socket_->localAddress(); }
  std::vector<std::string> searches() const;

 private:
  FakeSsdpResponder(std::unique_ptr<base::net::UdpSocket> socket, std::vector<std::string> answers, base::Duration delay);
  void serve(std::stop_token stop);

  std::shared_ptr<base::net::UdpSocket> socket_;
  const std::vector<std::string> answers_;
  const base::Duration delay_;
  mutable std::mutex mutex_;
  std::vector<std::string> searches_;  // guarded by mutex_
  base::TaskGroup tasks_;
};

// [SECTION] IGD

enum class IgdDescription {
  Plain,               // one device, WANIPConnection, relative control URL
  WithURLBase,         // URLBase names another folder; the control URL resolves against it
  TwoLevelsDown,       // the service sits in an embedded device two levels down
  PppBeforeIp,         // WANPPPConnection listed before WANIPConnection in one device
  AbsoluteControlURL,  // the control URL is an absolute URL (controlURL below)
  NoWanService,        // only a layer-3 forwarding service
  BadXml,              // not well-formed
  NotFound,            // the description answers 404
};

struct IgdScript {
  IgdDescription description = IgdDescription::Plain;
  std::string serviceType = "urn:schemas-upnp-org:service:WANIPConnection:1";
  std::string controlURL;          // AbsoluteControlURL: the URL written; "" gives this IGD's own
  int refusals = 0;                // the first N AddPortMapping calls are refused
  bool refuseWithoutSoap = false;  // refusals carry a 300-byte body that is not SOAP
  std::string externalIP = "203.0.113.7";  // the NewExternalIPAddress text
  int addressStatus = 200;         // the status of GetExternalIPAddress
};

struct SoapRequest {
  std::string path;
  std::string soapAction;
  std::string contentType;
  std::string body;
};

class FakeIgd {
 public:
  static base::Result<std::unique_ptr<FakeIgd>> start(
      IgdScript script, const base::net::Address& listen = base::net::Address::loopback(base::net::Family::IPv4));

  std::string baseURL() const;         // "http://127.0.0.1:<port>"
  std::string descriptionURL() const;  // baseURL() + "/igd/desc.xml"
  std::vector<SoapRequest> requests() const;
  int descriptionFetches() const;

 private:
  explicit FakeIgd(IgdScript script) : script_(std::move(script)) {}
  fakelocalhost::HttpReply answer(const fakelocalhost::HttpRequest& request);
  std::string description() const;

  const IgdScript script_;
  base::net::Address listen_;
  mutable std::mutex mutex_;
  std::vector<SoapRequest> requests_;  // guarded by mutex_
  int refused_ = 0;                    // guarded by mutex_
  int fetches_ = 0;                    // guarded by mutex_
  std::unique_ptr<fakelocalhost::HttpServer> server_;
};

// [SECTION] NAT-PMP and PCP

enum class GatewayMode {
  Success,
  ResultCode,    // a refusal with resultCode
  WrongVersion,
  WrongOpcode,
  Short,         // an answer a few bytes too short
  PortZero,
  WrongNonce,    // PCP only
  ZeroAddress,   // PCP: an all-zero assigned address
  MappedOnly,    // NAT-PMP: maps, but the address request is refused
  Silent,        // never answers
};

struct GatewayScript {
  GatewayMode natpmp = GatewayMode::Success;
  GatewayMode pcp = GatewayMode::Success;
  int resultCode = 2;
  int externalPort = 40001;
  std::array<uint8_t, 4> externalIP{198, 51, 100, 9};
};

class FakeNatGateway {
 public:
  static base::Result<std::unique_ptr<FakeNatGateway>> start(
      GatewayScript script, const base::net::Address& listen = base::net::Address::loopback(base::net::Family::IPv4));
  ~FakeNatGateway();

  const base::net::Address& address() const { return socket_->localAddress(); }
  std::vector<std::vector<uint8_t>> received() const;

 private:
  FakeNatGateway(std::unique_ptr<base::net::UdpSocket> socket, GatewayScript script);
  void serve(std::stop_token stop);
  std::vector<uint8_t> natpmpAnswer(const std::vector<uint8_t>& request) const;
  std::vector<uint8_t> pcpAnswer(const std::vector<uint8_t>& request) const;

  std::shared_ptr<base::net::UdpSocket> socket_;
  const GatewayScript script_;
  mutable std::mutex mutex_;
  std::vector<std::vector<uint8_t>> received_;  // guarded by mutex_
  base::TaskGroup tasks_;
};

}  // namespace fakegateway
