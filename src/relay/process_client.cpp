/*
 * Holds the process's single Client and forwards the free functions to it, so their callers share
 * one endpoint list, preference and account key.
 */
#include "base/build_settings.h"
#include "relay/relay.h"

namespace relay {

std::vector<std::string> builtinEndpoints() {
  // The order matters: the plain endpoint is tried first, until a preference is recorded or a
  // request carries a stored key, which puts "wss" ahead.
  return {std::string("ws://") + base::build::kRelayIPv4 + ":9151/ws",
          std::string("wss://") + base::build::kRelayHost + "/relay"};
}

Client& processClient() {
  // Built on the first call, once even if several threads arrive together.
  static Client client(ClientOptions{builtinEndpoints(), base::build::kRelaySigningKey, nullptr, {}});
  return client;
}

void SetAccount(std::string key) { processClient().SetAccount(std::move(key)); }
std::string Account() { return processClient().Account(); }
std::string Token(std::string_view target, TokenRole role) { return processClient().Token(target, role); }
void SetEndpoints(const std::vector<std::string>& urls) { processClient().SetEndpoints(urls); }
std::vector<std::string> Endpoints() { return processClient().Endpoints(); }
base::Result<Dialled> Dial(Sends sends) { return processClient().Dial(sends); }
base::Result<Candidates> Lookup(std::string_view target) { return processClient().Lookup(target); }

}  // namespace relay
