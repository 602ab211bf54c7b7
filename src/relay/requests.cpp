/*
 * Builds the JSON text of each relay request from its struct. Every encode overload fills an
 * object and hands it to dump, the single place where text is produced, so key order and the
 * treatment of bad UTF-8 are the same for all of them. Fields are written as the caller set them,
 * without checks.
 */
#include "relay/requests.h"

#include "base/json.h"

namespace relay {
namespace {

// nlohmann's default object keeps its keys sorted by byte value, which is the alphabetical order
// the relay protocol asks for (every key is lower-case ASCII).
std::string dump(const base::Json& object) {
  // The -1 keeps the object on one line, and false leaves non-ASCII characters as UTF-8. The
  // replace handler matters because the library's default one throws on invalid UTF-8.
  return object.dump(-1, ' ', false, base::Json::error_handler_t::replace);
}

void putAccount(base::Json& object, const std::optional<std::string>& account) {
  if (account) object["account"] = *account;
}

}  // namespace

std::string encode(const LookupRequest& request) {
  base::Json object = base::Json::object();
  putAccount(object, request.account);
  object["role"] = kRoleLookup;
  object["target"] = request.target;
  object["token"] = request.token;
  return dump(object);
}

std::string encode(const ViewerRequest& request) {
  base::Json object = base::Json::object();
  putAccount(object, request.account);
  object["device"] = request.device;
  object["role"] = kRoleViewer;
  object["target"] = request.target;
  object["token"] = request.token;
  return dump(object);
}

std::string encode(const ProbeRequest& request) {
  base::Json object = base::Json::object();
  object["role"] = kRoleProbe;
  object["target"] = request.target;
  object["token"] = request.token;
  return dump(object);
}

std::string encode(const ProbeManyRequest& request) {
  base::Json object = base::Json::object();
  object["role"] = kRoleProbe;
  // The arrays are paired by position: tokens[1] belongs to targets[1], so the caller has to fill
  // both in the same order and to the same length.
  object["targets"] = request.targets;
  object["tokens"] = request.tokens;
  return dump(object);
}

std::string encode(const WatchRequest& request) {
  base::Json object = base::Json::object();
  object["role"] = kRoleWatch;
  object["targets"] = request.targets;
  object["tokens"] = request.tokens;
  return dump(object);
}

std::string encode(const PunchRequest& request) {
  base::Json object = base::Json::object();
  putAccount(object, request.account);
  object["control"] = request.control;
  object["device"] = request.device;
  object["ep"] = request.ep;
  object["eps"] = request.eps;
  // This flag also gates "v6" and "wide" below, so a variant set on a ReverseDial request has no
  // effect.
  const bool punch = request.kind == PunchRequest::Kind::Punch;
  object["role"] = punch ? kRolePunch : kRoleReverseDial;
  object["target"] = request.target;
  object["token"] = request.token;
  // These three flags are written only when true, unlike "control", which is written either way.
  if (request.test) object["test"] = true;
  if (punch && request.variant == PunchRequest::Variant::IPv6) object["v6"] = true;
  if (punch && request.variant == PunchRequest::Variant::Wide) object["wide"] = true;
  return dump(object);
}

}  // namespace relay
