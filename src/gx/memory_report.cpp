/*
 * Appends two lines to a log: font figures summed by walking the atlas's fonts, then malloc's
 * totals for the whole process.
 */
#include "gx/memory_report.h"

#include <imgui.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>

namespace gx {

namespace {

double mib(size_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

}  // namespace

void reportFontAtlas(const ImFontAtlas& atlas, int width, int height, size_t textureBytes) {
  const char* path = std::getenv("ZVN_MEMORY_REPORT");
  if (path == nullptr || *path == '\0') return;
  // Append mode keeps the earlier reports, so a run's growth can be read down the file.
  std::FILE* file = std::fopen(path, "a");
  if (file == nullptr) return;
  size_t glyphs = 0;
  size_t tableBytes = 0;  // what the fonts keep in memory: glyphs and the per-code-point lookups
  for (const ImFont* font : atlas.Fonts) {
    glyphs += size_t(font->Glyphs.Size);
    // Size counts the elements in use, not the capacity reserved, so the sum can be lower than
    // what the vectors really hold.
    tableBytes += size_t(font->Glyphs.Size) * sizeof(ImFontGlyph) + size_t(font->IndexAdvanceX.Size) * sizeof(float) +
                  size_t(font->IndexLookup.Size) * sizeof(ImWchar);
  }
  std::fprintf(file, "fonts: atlas %dx%d, %.1f MiB on the GPU (one channel), %d fonts, %zu glyphs, %.1f MiB of glyph "
               "tables\n", width, height, mib(textureBytes), atlas.Fonts.Size, glyphs, mib(tableBytes));
  // These totals cover everything allocated through malloc, not the fonts alone; mmapped blocks
  // are counted apart from the arenas.
  const struct mallinfo2 info = mallinfo2();
  std::fprintf(file, "malloc: %.1f MiB in use, %.1f MiB free in the arenas, %.1f MiB in mmapped blocks\n",
               mib(info.uordblks), mib(info.fordblks), mib(info.hblkhd));
  std::fclose(file);
}

}  // namespace gx
