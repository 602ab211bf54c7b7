// gx frame costs: a headless frame of 500 labels (goal: at most 1 ms) and building the font atlas
// at 1x and 2x scale.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "gx/headless.h"
#include "gx/layout.h"
#include "gx/list.h"
#include "gx/text.h"

namespace {

void BM_HeadlessFrame500Labels(benchmark::State& state) {
  gx::Harness h({.size = {1600, 4000}});
  std::vector<std::string> texts;
  for (int i = 0; i < 500; ++i) texts.push_back("Transfer row " + std::to_string(i) + " · 42.0 MB of 1.2 GB");
  gx::Label label{.sizeSp = 12, .color = gx::kBlack};
  auto ui = [&](gx::Frame& f) {
    gx::Context& ctx = f.context();
    for (int i = 0; i < 500; ++i) {
      auto at = ctx.ops.pushOffset({float((i % 4) * 400), float((i / 4) * 30)});
      gx::Context cell = ctx.withConstraints({{0, 0}, {390, 30}});
      label.layout(cell, texts[size_t(i)]);
    }
  };
  h.settle(ui);
  for (auto _ : state) h.frame(ui);
  state.counters["vertices"] = h.vertexCount();
}
BENCHMARK(BM_HeadlessFrame500Labels)->Unit(benchmark::kMicrosecond);

void BM_FontAtlasBuild(benchmark::State& state) {
  float scale = float(state.range(0));
  (void)gx::FaceRegistry::global().addSystemDefaults();
  for (auto _ : state) {
    ImFontAtlas atlas;
    gx::FontCache fonts(&atlas);
    // The sizes a typical window draws: 9 to 15 sp, regular and bold.
    for (float sp : {9.0f, 10.0f, 11.0f, 12.0f, 12.5f, 13.0f, 15.0f}) {
      fonts.preload({}, sp * scale);
      fonts.preload({.weight = gx::Weight::Bold}, sp * scale);
    }
    fonts.rebuild();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
    benchmark::DoNotOptimize(pixels);
    state.counters["atlas_px"] = double(w) * h;
  }
}
BENCHMARK(BM_FontAtlasBuild)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
