/*
 * Checks the embedded font files, turns them into faces and hands these to a face registry.
 * Collection does the checking and copying once, on first use, by way of builtinFonts,
 * collectionOrDie and parseCollection; a font that fails ends the process. ApplyTypography adds
 * those faces to a registry that lacks them, then names the typeface in the theme.
 */
#include "brand/typeface.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/format.h"
#include "brand/embedded.h"

namespace brand {

namespace {

constexpr size_t kMaxFontBytes = 4 << 20;  // the built-in faces are about 30 KB each

uint16_t be16(std::span<const unsigned char> b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }
// Both readers leave bounds to the caller. The casts come before the shifts because a byte of 0x80
// or more, moved up by 24, does not fit a signed int.
uint32_t be32(std::span<const unsigned char> b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Checks the table directory of a TrueType font: every table inside the file, and the tables a
// renderer of TrueType outlines needs all present.
base::Status checkFont(std::span<const unsigned char> ttf) {
  if (ttf.size() < 12) return base::fail("truncated font header");
  if (ttf.size() > kMaxFontBytes) return base::fail("font larger than 4 MiB");
  uint32_t version = be32(ttf, 0);
  if (version != 0x00010000 && version != 0x74727565) return base::fail("not a TrueType font");
  // Records of 16 bytes follow the 12-byte header, so 10 tables need 172 bytes. The check below
  // keeps the loop's record reads inside the file.
  size_t tables = be16(ttf, 4);
  if (tables == 0 || 12 + tables * 16 > ttf.size()) return base::fail("table directory outside the file");
  const char* required[] = {"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp"};
  bool found[std::size(required)] = {};
  for (size_t i = 0; i < tables; ++i) {
    size_t record = 12 + i * 16;
    // 64 bits keep the sum from wrapping: in 32 bits, 0xFFFFFFF0 + 0x20 would be 0x10 and pass.
    uint64_t offset = be32(ttf, record + 8), length = be32(ttf, record + 12);
    if (offset + length > ttf.size()) return base::fail("a table lies outside the file");
    for (size_t k = 0; k < std::size(required); ++k) {
      // The tag is four bytes without a terminator, hence the explicit length.
      if (std::string_view(reinterpret_cast<const char*>(&ttf[record]), 4) == required[k]) found[k] = true;
    }
  }
  for (size_t k = 0; k < std::size(required); ++k) {
    if (!found[k]) return base::fail(base::errorf("missing table %s", required[k]));
  }
  return base::ok();
}

}  // namespace

std::vector<FontSource> builtinFonts() {
  auto files = detail::embeddedFiles();
  auto bytes = [&](std::string_view name) -> std::span<const unsigned char> {
    const base::EmbeddedFile* f = base::findEmbedded(files, name);
    // A file that is not found gives an empty span, which checkFont later refuses as a truncated
    // header.
    return f != nullptr ? f->bytes : std::span<const unsigned char>{};
  };
  return {
      {"ZVNSans-Regular.ttf", bytes("ZVNSans-Regular.ttf"), gx::Weight::Normal},
      {"ZVNSans-Medium.ttf", bytes("ZVNSans-Medium.ttf"), gx::Weight::Medium},
      {"ZVNSans-Bold.ttf", bytes("ZVNSans-Bold.ttf"), gx::Weight::Bold},
  };
}

base::Result<std::vector<gx::Face>> parseCollection(std::span<const FontSource> fonts) {
  std::vector<gx::Face> faces;
  for (const FontSource& font : fonts) {
    if (auto ok = checkFont(font.bytes); !ok) return base::fail(base::errorf("brand: %s: %s", font.name, ok.error().text()));
    // The face holds its own copy, so it does not depend on the caller's span staying alive.
    auto bytes = std::make_shared<const std::vector<uint8_t>>(font.bytes.begin(), font.bytes.end());
    auto lineHeight = gx::lineHeightPerEm(*bytes);
    if (!lineHeight) return base::fail(base::errorf("brand: %s: unusable head or hhea table", font.name));
    faces.push_back({.typeface = std::string(kTypeface),
                     .weight = font.weight,
                     .style = gx::FontStyle::Regular,
                     .ttf = std::move(bytes),
                     .lineHeightPerEm = *lineHeight});
  }
  return faces;
}

std::vector<gx::Face> collectionOrDie(std::span<const FontSource> fonts) {
  auto faces = parseCollection(fonts);
  if (!faces) {
    std::fprintf(stderr, "ZVN font invalid: %s\n", faces.error().text().c_str());
    std::fflush(stderr);
    std::abort();
  }
  return std::move(*faces);
}

const std::vector<gx::Face>& Collection() {
  static const std::vector<gx::Face> faces = [] {
    std::vector<FontSource> fonts = builtinFonts();
    return collectionOrDie(fonts);
  }();
  return faces;
}

void ApplyTypography(gx::TextTheme& theme, gx::FaceRegistry& registry) {
  static std::mutex mu;
  {
    // One lock for all registries holds the look-up and the adding together, so two threads in
    // here cannot both find the typeface absent and add it twice.
    std::lock_guard lock(mu);
    std::optional<gx::Face> known = registry.face(registry.choose({.typeface = kTypeface}));
    // choose may settle on a face of another typeface, so the name is compared too.
    if (!known || known->typeface != kTypeface) {
      for (const gx::Face& face : Collection()) (void)registry.add(face);
    }
    if (!registry.fallback()) (void)registry.addSystemDefaults();
  }
  theme.typeface = std::string(kTypeface);
}

}  // namespace brand
