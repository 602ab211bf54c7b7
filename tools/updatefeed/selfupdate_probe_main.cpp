// zvn-selfupdate-probe: a stand-in for an installed program that updates itself. Copied into a
// bundle as its executable, it checks the feed, installs a newer signed build in place of its
// own bundle and execs it with its own arguments, exactly as the viewer does.
//
//   zvn-selfupdate-probe <manifest URL> <key, 64 hex> <running version> [more arguments...]
//
// Prints "up to date" or the failure and exits 0 / 1; on success it is replaced by the new
// bundle's executable and never returns.
#include <cstdio>
#include <string>

#include "base/http.h"
#include "selfupdate/apply.h"
#include "selfupdate/check.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <manifest URL> <key hex> <running version> [arguments...]\n", argv[0]);
    return 2;
  }
  const auto key = selfupdate::decodeVerificationKey(argv[2]);
  if (!key) {
    std::fprintf(stderr, "update key is invalid\n");
    return 2;
  }
  const base::http::Client client({.timeout = std::chrono::seconds(60)});
  auto update = selfupdate::Check(client, argv[1], *key, argv[3]);
  if (!update) {
    std::printf("check failed: %s\n", update.error().text().c_str());
    return 1;
  }
  if (!*update) {
    std::printf("up to date\n");
    return 0;
  }
  std::fflush(stdout);
  auto applied = selfupdate::Apply((*update)->bundle);
  std::printf("apply failed: %s\n", applied ? "returned" : applied.error().text().c_str());
  return 1;
}
