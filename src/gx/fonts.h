// Font faces and the per-window font cache.
//
// Faces are TTF/OTF byte buffers registered once per process in the FaceRegistry (the product's
// built-in faces, or the system's); a window never reads font files itself. Each window keeps its
// own Dear ImGui font atlas with one font per (face, pixel size) that it drew with lately. A size
// not yet in the atlas is drawn scaled from the nearest size for one frame and added when the
// atlas is rebuilt between frames, never in the middle of one.
//
//   gx::FaceRegistry::global().add({.typeface = "ZVN Sans", .weight = gx::Weight::Bold, .ttf = bytes});
//   gx::FaceRegistry::global().addSystemDefaults();   // Noto Sans / DejaVu Sans and the fallback
//
// Every font carries the glyphs of the product's texts: Latin, Latin-1, Latin Extended-A,
// Cyrillic, general punctuation and the marks • … ● ▲ ▼ ▸ ▾ ‹ › ← ↑ → ↓ × · −. Glyphs missing from
// a face are taken from the fallback face (merged into the same font).
//
// Thread: the registry is safe from any thread; a FontCache belongs to its window's UI thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

struct ImFont;
struct ImFontAtlas;

namespace gx {

// Font weights, 0 being normal and 300 bold.
enum class Weight : int {
  Thin = -300, ExtraLight = -200, Light = -100, Normal = 0, Medium = 100, SemiBold = 200, Bold = 300,
  ExtraBold = 400, Black = 500,
};
enum class FontStyle : uint8_t { Regular, Italic };

// What a widget asks for; an empty typeface means the default one.
struct Font {
  std::string_view typeface{};
  Weight weight = Weight::Normal;
  FontStyle style = FontStyle::Regular;
};

using FontBytes = std::shared_ptr<const std::vector<uint8_t>>;

struct Face {
  std::string typeface{};
  Weight weight = Weight::Normal;
  FontStyle style = FontStyle::Regular;
  FontBytes ttf{};
  // Line height (ascender - descender) per em, read from the font when it is registered.
  float lineHeightPerEm = 1.2f;
};

// A font of the atlas and the size to draw it at. Text sizes in gx are em sizes (like sp);
// Dear ImGui's font size is the line height, so `size` is the em size times the face's
// lineHeightPerEm.
struct FontRef {
  ImFont* font = nullptr;
  float size = 0;
  explicit operator bool() const { return font != nullptr; }
};

class FaceRegistry {
 public:
  // The process's registry, shared by every window.
  static FaceRegistry& global();

  // Largest font file accepted.
  static constexpr size_t kMaxFontBytes = 32 << 20;

  base::Status add(Face face);
  // The face whose glyphs fill the gaps of every other face.
  base::Status setFallback(FontBytes ttf);
  // Registers the installed Noto Sans and DejaVu Sans faces (regular and bold) under the
  // typeface "sans" when they are present, and DejaVu Sans as the fallback. Fails only when no
  // face at all could be found.
  base::Status addSystemDefaults();

  // The face that best matches `font` (same typeface, else the default one; then the nearest
  // weight and the same style when there is one); -1 when nothing is registered.
  int choose(const Font& font) const;
  std::optional<Face> face(int index) const;
  FontBytes fallback() const;
  // Raised by every change; windows rebuild their atlas when it moves.
  uint64_t revision() const;

 private:
  mutable std::mutex mu_;
  std::vector<Face> faces_;   // guarded by mu_
  FontBytes fallback_;        // guarded by mu_
  std::string defaultTypeface_{};
  uint64_t revision_ = 0;
};

// Line height per em of a TrueType/OpenType font (hhea ascender - descender over head
// unitsPerEm); nullopt when the tables are missing or malformed.
std::optional<float> lineHeightPerEm(const std::vector<uint8_t>& ttf);

// Reads a whole font file (capped at FaceRegistry::kMaxFontBytes).
base::Result<FontBytes> readFontFile(const std::string& path);


// The fonts of one window's atlas.
class FontCache {
 public:
  explicit FontCache(ImFontAtlas* atlas, FaceRegistry& registry = FaceRegistry::global());

  // The font to draw `font` at an em size of `sizePx`. When that exact pixel size is not built
  // yet, returns the nearest built size of the face (drawn scaled) and queues the size for the
  // next rebuild. Empty only when the atlas has no font at all.
  FontRef get(const Font& font, float sizePx);
  // Queues a size so that the next rebuild has it (before the first frame, for example).
  void preload(const Font& font, float sizePx);

  // Whether a rebuild would change the atlas (queued sizes, changed registry, stale sizes).
  bool needsRebuild() const;
  // Rebuilds the atlas: the sizes used in the last frames plus the queued ones. Call between
  // frames; the caller re-uploads the atlas texture. Returns false when the atlas could not be
  // built (it then holds Dear ImGui's built-in font only).
  bool rebuild();
  // Marks the end of a frame (sizes unused for a long time are left out of the next rebuild).
  void endFrame();

  uint64_t generation() const { return generation_; }
  size_t fontCount() const { return fonts_.size(); }

 private:
  struct Key {
    int face;
    int px;
    auto operator<=>(const Key&) const = default;
  };
  struct Entry {
    ImFont* font = nullptr;
    float lineHeightPerEm = 1;
    uint64_t lastUsedFrame = 0;
  };

  ImFontAtlas* atlas_;
  FaceRegistry& registry_;
  std::map<Key, Entry> fonts_;
  std::vector<Key> queued_;
  uint64_t frame_ = 0;
  uint64_t generation_ = 0;
  uint64_t registryRevision_ = ~uint64_t{0};
  FontRef anyFont_{};
  float anyLineHeightPerEm_ = 1;
};

}  // namespace gx
