// One step of a session's clipboard sync loop with a picture on the clipboard, in MB/s of
// picture, beside OpenSSL's SHA-256 figure (reference.sh): the step that finds the same picture
// (read, hash, compare — every tick while a picture stays) and the step that finds a new one
// (the same, then base64 and the message handed to the link).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "support/bench_scratch.h"
#include "platform/fake_credential_store.h"
#include "platform/fake_pasteboard.h"
#include "viewerapp/launch/session_parts.h"
#include "viewerapp/session/app.h"
#include "viewerapp/session/clipboard_side.h"

namespace {

using namespace viewerapp;

struct Session {
  Session() {
    PrefsStoreOptions prefsOptions;
    prefsOptions.path = scratch.path() + "/prefs.json";
    prefsOptions.credentials = std::make_shared<platform::FakeCredentialStore>();
    prefsOptions.setQuiet = [](bool) {};
    prefs = std::make_unique<PrefsStore>(std::move(prefsOptions));
    keys = std::make_unique<KeyStore>(*prefs);
    AppServices services;
    services.prefs = prefs.get();
    services.keys = keys.get();
    services.registry = &registry;
    services.quiet = [](std::string_view) {};
    services.selfMirror = [](std::string_view, int64_t) { return false; };
    app = newApp("10.0.0.5", 9150, "viewer-bench", true, withSessionParts(services));
    run.board = &clip;
    run.send = [this](const wire::Msg& msg) {
      sentBytes += msg.Text.size();
      return true;
    };
    run.steps = std::make_shared<std::atomic<uint64_t>>(0);
    ClipboardSide::step(*app, run);  // the first step of a run
  }

  benchsupport::ScratchDir scratch;
  platform::FakePasteboard board;
  clipboard::Clipboard clip{board};
  std::unique_ptr<PrefsStore> prefs;
  std::unique_ptr<KeyStore> keys;
  LiveRegistry registry;
  std::shared_ptr<App> app;
  ClipboardSide::loopRun run;
  size_t sentBytes = 0;
};

std::string picture(size_t bytes) {
  std::string out(bytes, '\0');
  std::mt19937 random(7);
  for (auto& byte : out) byte = static_cast<char>(random());
  return out;
}

void setRate(benchmark::State& state, size_t bytes) {
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(bytes) / 1e6,
                         benchmark::Counter::kIsRate);
}

void BM_TickSamePicture(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  Session session;
  session.board.copyPicture(picture(size));
  ClipboardSide::step(*session.app, session.run);  // sent once
  for (auto _ : state) ClipboardSide::step(*session.app, session.run);
  if (session.sentBytes == 0) std::abort();
  setRate(state, size);
}
BENCHMARK(BM_TickSamePicture)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

void BM_TickNewPicture(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  Session session;
  std::string png = picture(size);
  for (auto _ : state) {
    state.PauseTiming();
    png[0] = static_cast<char>(png[0] + 1);  // another picture each time
    session.board.copyPicture(png);
    state.ResumeTiming();
    ClipboardSide::step(*session.app, session.run);
  }
  if (session.sentBytes < size) std::abort();
  setRate(state, size);
}
BENCHMARK(BM_TickNewPicture)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
