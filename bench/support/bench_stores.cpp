/*
 * Keeps the preferences, keys and registry for scratch sessions and hands out services that point
 * at them.
 */
#include "support/bench_stores.h"

#include <memory>
#include <utility>

#include "platform/fake_credential_store.h"

namespace benchsupport {

namespace {

// Preferences in `dir`, their secrets in memory: a benchmark never touches the user's keyring.
viewerapp::PrefsStoreOptions scratchPrefs(const std::string& dir) {
  viewerapp::PrefsStoreOptions options;
  options.path = dir + "/prefs.json";
  options.credentials = std::make_shared<platform::FakeCredentialStore>();
  options.setQuiet = [](bool) {};
  return options;
}

}  // namespace

// keys is built over prefs, so prefs must stay declared before it in the class.
ScratchStores::ScratchStores(const std::string& dir) : prefs(scratchPrefs(dir)), keys(prefs) {}

// Each call fills a new struct, so a caller can add to its own without changing what the next call
// returns.
viewerapp::AppServices ScratchStores::services() {
  viewerapp::AppServices services;
  services.prefs = &prefs;
  services.keys = &keys;
  services.registry = &registry;
  services.quiet = [](std::string_view) {};
  services.selfMirror = [](std::string_view, int64_t) { return false; };
  return services;
}

}  // namespace benchsupport
