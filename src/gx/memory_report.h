// A report for people measuring the program's memory (bench/idle): when the environment variable
// ZVN_MEMORY_REPORT names a file, every upload of a window's font atlas appends two lines to it,
//   fonts: atlas 1024x1024, 1.0 MiB on the GPU (one channel), 12 fonts, 5321 glyphs, 0.9 MiB of glyph tables
//   malloc: 21.4 MiB in use, 6.2 MiB free in the arenas, 3.1 MiB in mmapped blocks
// Without the variable nothing is measured or written. Failures to write are ignored.
//
// Thread: the UI thread (the atlas is the window's); the file is opened for each report.
#pragma once

#include <cstddef>

struct ImFontAtlas;

namespace gx {

void reportFontAtlas(const ImFontAtlas& atlas, int width, int height, size_t textureBytes);

}  // namespace gx
