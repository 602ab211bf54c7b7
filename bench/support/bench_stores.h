// The stores of a scratch session for the benchmarks that open one: its preferences (credentials
// in memory) and keys in a scratch folder, and a live-session registry of its own, with the
// services a session needs that show nothing (a quiet log, no self-mirror check). The benchmark
// adds what it measures to the services (a relay, side services) and opens the session itself.
//
//   benchsupport::ScratchDir scratch;
//   benchsupport::ScratchStores stores(scratch.path());
//   auto app = viewerapp::newApp("10.0.0.5", 9150, "viewer-bench", true,
//                                 viewerapp::withSessionParts(stores.services()));
//
// Thread: made and used on the benchmark's thread; the session's tasks read the stores as the
// program's do. Outlives every session that was given its services.
#pragma once

#include <string>

#include "viewerapp/session/app.h"

namespace benchsupport {

class ScratchStores {
 public:
  explicit ScratchStores(const std::string& dir);
  ScratchStores(const ScratchStores&) = delete;
  ScratchStores& operator=(const ScratchStores&) = delete;

  // Services over these stores, quiet and with no self-mirror check.
  viewerapp::AppServices services();

  viewerapp::PrefsStore prefs;
  viewerapp::KeyStore keys;
  viewerapp::LiveRegistry registry;
};

}  // namespace benchsupport
