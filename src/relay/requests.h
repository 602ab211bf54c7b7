// The requests of the relay protocol as the viewer sends them: one JSON object in one text
// message per connection, its keys in alphabetical order, the key "role" naming the request.
//
//   relay::encode(relay::LookupRequest{id, client.Token(id, relay::TokenRole::View), client.AccountFor(url)})
//   -> {"account":"","role":"lookup","target":"1234567890","token":"1700007200.view.3f…"}
//
// The "account" key is present exactly when the request's `account` holds a value (the client's
// AccountFor() leaves it out on a plain endpoint while a key is stored). Texts that are not valid
// UTF-8 are written with U+FFFD in place of the bad bytes; encoding never fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace relay {

inline constexpr std::string_view kRoleLookup = "lookup";
inline constexpr std::string_view kRoleViewer = "viewer";
inline constexpr std::string_view kRoleProbe = "probe";
inline constexpr std::string_view kRoleWatch = "watch";
inline constexpr std::string_view kRolePunch = "punch";
inline constexpr std::string_view kRoleReverseDial = "rdial";

// "lookup": the host's candidates (token role "view").
struct LookupRequest {
  std::string target;
  std::string token;
  std::optional<std::string> account;
};

// "viewer": join the host's session through the relay (token role "control" or "view").
struct ViewerRequest {
  std::string target;
  std::string token;
  std::string device;
  std::optional<std::string> account;
};

// "probe" for one ID (token role "view"); never carries the account.
struct ProbeRequest {
  std::string target;
  std::string token;
};

// "probe" for several IDs: one token per target, in the same order.
struct ProbeManyRequest {
  std::vector<std::string> targets;
  std::vector<std::string> tokens;
};

// "watch": presence changes of the IDs, tokens as for the batch probe.
struct WatchRequest {
  std::vector<std::string> targets;
  std::vector<std::string> tokens;
};

// "punch" (forward, IPv6 or many-socket) and "rdial" (the host punches toward us). Endpoints are
// "address:port" texts, an IPv6 address in brackets.
struct PunchRequest {
  enum class Kind { Punch, ReverseDial };
  enum class Variant { Forward, IPv6, Wide };  // "v6" or "wide" true; only for Kind::Punch

  Kind kind = Kind::Punch;
  Variant variant = Variant::Forward;
  std::string target;
  std::string token;
  std::optional<std::string> account;  // the connectivity test leaves it out
  std::string ep;
  std::vector<std::string> eps;
  std::string device;
  bool control = false;
  bool test = false;  // the connectivity test's requests carry "test": true
};

std::string encode(const LookupRequest& request);
std::string encode(const ViewerRequest& request);
std::string encode(const ProbeRequest& request);
std::string encode(const ProbeManyRequest& request);
std::string encode(const WatchRequest& request);
std::string encode(const PunchRequest& request);

}  // namespace relay
