#include "gx/fonts.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/files.h"
#include "base/format.h"
#include "gx/glyph_ranges.h"

namespace gx {

namespace {

// Sizes not drawn for this many frames are left out of the next rebuild.
constexpr uint64_t kKeepFrames = 600;
// A window never holds more fonts than this (each costs atlas space and build time).
constexpr size_t kMaxFonts = 48;
constexpr int kMinPx = 4;
constexpr int kMaxPx = 256;

// Not U+FFFD: Dear ImGui sizes each font's lookup tables by the highest code point it holds
// (6 bytes an entry), so the replacement character alone would cost 384 KiB per font instead of
// about 58 KiB. Text that holds one (an unreadable byte, see base::printableText) and letters no
// face has draw as the font's fallback glyph, "?".
const ImWchar kRanges[] = {
    0x0020, 0x007E,  // Basic Latin
    0x00A0, 0x00FF,  // Latin-1 (× · « »)
    0x0100, 0x017F,  // Latin Extended-A
    0x0400, 0x045F,  // Cyrillic (Macedonian, Russian, ...)
    0x2010, 0x203A,  // dashes, quotes, • … ‹ ›
    0x20AC, 0x20AC,  // €
    0x2190, 0x2194,  // ← ↑ → ↓ ↔
    0x21C5, 0x21C5,  // ⇅ (the transfer pill)
    0x2212, 0x2212,  // −
    0x25B2, 0x25B2,  // ▲
    0x25B8, 0x25B8,  // ▸
    0x25BC, 0x25BC,  // ▼
    0x25BE, 0x25BE,  // ▾
    0x25CF, 0x25CF,  // ●
    0x2713, 0x2713,  // ✓ (a finished transfer)
    0x2715, 0x2715,  // ✕ (STOP ALL, closing the priority bar)
    0,
};

// Typeface names compare without regard to ASCII case. Folded inline: every text a frame lays out
// asks FaceRegistry::choose, which compares against every face, and a call into the C library's
// tolower per byte was the largest single cost of a frame with a few hundred rows.
constexpr char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool sameTypeface(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (foldAscii(a[i]) != foldAscii(b[i])) return false;
  }
  return true;
}

base::Status checkBytes(const FontBytes& ttf) {
  if (!ttf || ttf->size() < 12) return base::fail("gx: font data is empty or truncated");
  if (ttf->size() > FaceRegistry::kMaxFontBytes) return base::fail("gx: font data is too large");
  // TrueType (00 01 00 00, "true") or OpenType with CFF ("OTTO"); collections are not accepted.
  uint32_t tag = uint32_t((*ttf)[0]) << 24 | uint32_t((*ttf)[1]) << 16 | uint32_t((*ttf)[2]) << 8 | (*ttf)[3];
  if (tag != 0x00010000 && tag != 0x74727565 && tag != 0x4F54544F) return base::fail("gx: not a TrueType or OpenType font");
  return base::ok();
}

uint16_t be16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Dear ImGui copies the bytes of a font it does not own into every font added: the whole file
// (the fallback face's close to a megabyte) for each face and size of the atlas. The registry
// keeps the bytes for the life of the process, so the atlas points at them instead.
void shareFontData(ImFontAtlas& atlas, uint8_t* registryBytes) {
  ImFontConfig& added = atlas.ConfigData.back();
  if (added.FontData == registryBytes) return;
  IM_FREE(added.FontData);
  added.FontData = registryBytes;
  added.FontDataOwnedByAtlas = false;
}

}  // namespace

std::optional<float> lineHeightPerEm(const std::vector<uint8_t>& ttf) {
  if (ttf.size() < 12) return std::nullopt;
  size_t tables = be16(ttf, 4);
  if (12 + tables * 16 > ttf.size()) return std::nullopt;
  size_t head = 0, hhea = 0;
  for (size_t i = 0; i < tables; ++i) {
    size_t record = 12 + i * 16;
    uint32_t tag = be32(ttf, record);
    uint32_t offset = be32(ttf, record + 8);
    if (tag == 0x68656164) head = offset;  // 'head'
    if (tag == 0x68686561) hhea = offset;  // 'hhea'
  }
  if (head == 0 || hhea == 0 || head + 20 > ttf.size() || hhea + 8 > ttf.size()) return std::nullopt;
  int unitsPerEm = be16(ttf, head + 18);
  int ascender = int16_t(be16(ttf, hhea + 4));
  int descender = int16_t(be16(ttf, hhea + 6));
  if (unitsPerEm <= 0 || ascender - descender <= 0) return std::nullopt;
  float ratio = float(ascender - descender) / float(unitsPerEm);
  if (ratio < 0.5f || ratio > 4.0f) return std::nullopt;
  return ratio;
}

std::optional<char32_t> firstOutsideGlyphRanges(std::string_view utf8) {
  const auto covered = [](char32_t c) {
    for (const ImWchar* r = kRanges; r[0] != 0; r += 2) {
      if (c >= r[0] && c <= r[1]) return true;
    }
    return false;
  };
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    char32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1Fu : extra == 2 ? lead & 0x0Fu : lead & 0x07u;
    bool valid = extra >= 0 && i + size_t(extra) < utf8.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + size_t(k)]);
      if ((next & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (next & 0x3Fu);
    }
    if (!valid) return char32_t(0xFFFD);
    if (!covered(c)) return c;
    i += size_t(extra) + 1;
  }
  return std::nullopt;
}

FaceRegistry& FaceRegistry::global() {
  static FaceRegistry registry;
  return registry;
}

base::Status FaceRegistry::add(Face face) {
  ZVN_TRY_VOID(checkBytes(face.ttf));
  auto ratio = lineHeightPerEm(*face.ttf);
  if (!ratio) return base::fail("gx: font has no usable head/hhea tables");
  face.lineHeightPerEm = *ratio;
  std::lock_guard lock(mu_);
  if (defaultTypeface_.empty()) defaultTypeface_ = face.typeface;
  faces_.push_back(std::move(face));
  ++revision_;
  return base::ok();
}

base::Status FaceRegistry::setFallback(FontBytes ttf) {
  ZVN_TRY_VOID(checkBytes(ttf));
  std::lock_guard lock(mu_);
  fallback_ = std::move(ttf);
  ++revision_;
  return base::ok();
}

base::Result<FontBytes> readFontFile(const std::string& path) {
  ZVN_TRY(std::string bytes, base::readFile(path, FaceRegistry::kMaxFontBytes));
  return std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
}

base::Status FaceRegistry::addSystemDefaults() {
  struct Candidate {
    const char* path;
    Weight weight;
    FontStyle style;
  };
  // The first readable regular/bold pair wins; DejaVu covers the arrows and shapes Noto lacks.
  const Candidate families[][2] = {
      {{"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", Weight::Normal, FontStyle::Regular},
       {"/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf", Weight::Bold, FontStyle::Regular}},
      {{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", Weight::Normal, FontStyle::Regular},
       {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", Weight::Bold, FontStyle::Regular}},
  };
  bool added = false;
  for (const auto& family : families) {
    for (const Candidate& c : family) {
      auto bytes = readFontFile(c.path);
      if (!bytes) continue;
      if (add({.typeface = "sans", .weight = c.weight, .style = c.style, .ttf = *bytes})) added = true;
    }
    if (added) break;
  }
  if (auto fallback = readFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) {
    (void)setFallback(*fallback);
    if (!added) added = add({.typeface = "sans", .ttf = *fallback}).has_value();
  }
  if (!added) return base::fail("gx: no system font found (install fonts-noto-core or fonts-dejavu-core)");
  return base::ok();
}

int FaceRegistry::choose(const Font& font) const {
  std::lock_guard lock(mu_);
  if (faces_.empty()) return -1;
  std::string_view typeface = font.typeface;
  bool known = false;
  for (const Face& f : faces_) {
    if (sameTypeface(f.typeface, typeface)) {
      known = true;
      break;
    }
  }
  if (!known) typeface = defaultTypeface_;
  int best = -1;
  int bestScore = 0;
  for (size_t i = 0; i < faces_.size(); ++i) {
    const Face& f = faces_[i];
    if (!sameTypeface(f.typeface, typeface)) continue;
    int score = std::abs(int(f.weight) - int(font.weight)) + (f.style == font.style ? 0 : 1000);
    if (best < 0 || score < bestScore) {
      best = int(i);
      bestScore = score;
    }
  }
  return best < 0 ? 0 : best;
}

std::optional<Face> FaceRegistry::face(int index) const {
  std::lock_guard lock(mu_);
  if (index < 0 || size_t(index) >= faces_.size()) return std::nullopt;
  return faces_[size_t(index)];
}

FontBytes FaceRegistry::fallback() const {
  std::lock_guard lock(mu_);
  return fallback_;
}

uint64_t FaceRegistry::revision() const {
  std::lock_guard lock(mu_);
  return revision_;
}

// [SECTION] FontCache

FontCache::FontCache(ImFontAtlas* atlas, FaceRegistry& registry) : atlas_(atlas), registry_(registry) {}

FontRef FontCache::get(const Font& font, float sizePx) {
  sizePx = std::clamp(sizePx, float(kMinPx), float(kMaxPx));
  int face = registry_.choose(font);
  if (face < 0) return {anyFont_.font, sizePx * anyLineHeightPerEm_};
  int px = int(std::lround(sizePx));
  Key key{face, px};
  if (auto it = fonts_.find(key); it != fonts_.end() && it->second.font != nullptr) {
    it->second.lastUsedFrame = frame_;
    return {it->second.font, sizePx * it->second.lineHeightPerEm};
  }
  preload(font, sizePx);
  const Entry* nearest = nullptr;
  int nearestDistance = 0;
  for (auto& [k, entry] : fonts_) {
    if (k.face != face || entry.font == nullptr) continue;
    int distance = std::abs(k.px - px);
    if (nearest == nullptr || distance < nearestDistance) {
      nearest = &entry;
      nearestDistance = distance;
    }
  }
  if (nearest != nullptr) return {nearest->font, sizePx * nearest->lineHeightPerEm};
  return {anyFont_.font, sizePx * anyLineHeightPerEm_};
}

void FontCache::preload(const Font& font, float sizePx) {
  Key key{registry_.choose(font), std::clamp(int(std::lround(sizePx)), kMinPx, kMaxPx)};
  if (key.face < 0) return;
  if (auto it = fonts_.find(key); it != fonts_.end() && it->second.font != nullptr) return;
  if (std::find(queued_.begin(), queued_.end(), key) == queued_.end()) queued_.push_back(key);
}

bool FontCache::needsRebuild() const {
  if (!queued_.empty() || anyFont_.font == nullptr) return true;
  return registry_.revision() != registryRevision_;
}

void FontCache::endFrame() { ++frame_; }

bool FontCache::rebuild() {
  std::vector<Key> keys;
  for (auto& [key, entry] : fonts_) {
    if (frame_ - entry.lastUsedFrame <= kKeepFrames) keys.push_back(key);
  }
  for (const Key& key : queued_) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  queued_.clear();
  // Newest requests survive the cap: they are what the coming frame draws.
  if (keys.size() > kMaxFonts) keys.erase(keys.begin(), keys.end() - kMaxFonts);

  std::map<Key, Entry> old = std::move(fonts_);
  fonts_.clear();
  atlas_->Clear();
  registryRevision_ = registry_.revision();
  FontBytes fallback = registry_.fallback();
  for (const Key& key : keys) {
    std::optional<Face> face = registry_.face(key.face);
    if (!face) continue;
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the registry owns the bytes
    config.OversampleH = 2;
    config.OversampleV = 1;
    auto* data = const_cast<uint8_t*>(face->ttf->data());
    // Dear ImGui sizes a font by its line height; our key is the em size.
    float lineHeight = float(key.px) * face->lineHeightPerEm;
    ImFont* f = atlas_->AddFontFromMemoryTTF(data, int(face->ttf->size()), lineHeight, &config, kRanges);
    if (f == nullptr) continue;
    shareFontData(*atlas_, data);
    if (fallback && fallback != face->ttf) {
      ImFontConfig merge = config;
      merge.MergeMode = true;
      // Same em size as the face it completes.
      float fallbackLineHeight = float(key.px) * lineHeightPerEm(*fallback).value_or(face->lineHeightPerEm);
      auto* fallbackData = const_cast<uint8_t*>(fallback->data());
      if (atlas_->AddFontFromMemoryTTF(fallbackData, int(fallback->size()), fallbackLineHeight, &merge, kRanges))
        shareFontData(*atlas_, fallbackData);
    }
    Entry entry{.font = f, .lineHeightPerEm = face->lineHeightPerEm, .lastUsedFrame = frame_};
    if (auto it = old.find(key); it != old.end()) entry.lastUsedFrame = std::max(entry.lastUsedFrame, it->second.lastUsedFrame);
    fonts_[key] = entry;
  }
  bool built = !fonts_.empty() && atlas_->Build();
  if (!built) {
    // No face registered (or a broken one): Dear ImGui's own font keeps text visible.
    fonts_.clear();
    atlas_->Clear();
    anyFont_.font = atlas_->AddFontDefault();
    anyLineHeightPerEm_ = 1.0f;
    atlas_->Build();
  } else {
    anyFont_.font = fonts_.begin()->second.font;
    anyLineHeightPerEm_ = fonts_.begin()->second.lineHeightPerEm;
  }
  ++generation_;
  return built;
}

}  // namespace gx
