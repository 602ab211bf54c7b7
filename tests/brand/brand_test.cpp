// The brand mark's geometry, the built-in typeface, and the licences page and its file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "base/files.h"
#include "brand/licences.h"
#include "brand/mark.h"
#include "brand/typeface.h"
#include "gx/headless.h"
#include "gx/text.h"
#include "support/gx_ops.h"
#include "support/temp_dir.h"

namespace brand {
namespace {

using gx::detail::OpKind;

// The metric of two pixels per dp turns 32 dp into a 64 px side, and the other numbers are shares
// of that side: corners 16 = 64 / 4, the screen's stroke 4.8 = 0.075 * 64, the remaining strokes
// 4.48 = 0.07 * 64. The mark keeps its proportions at other sizes only while its geometry is
// scaled this way.
TEST(Mark, At32DpAndTwoPixelsPerDp) {
  gx::Harness h({.size = {200, 200}, .metric = {2, 2}});
  gx::Dims d;
  h.frame([&](gx::Frame& f) { d = Mark(f.context(), gx::Color::rgb(0x0b2238), gx::Color::rgb(0xffd300), 32); });
  EXPECT_EQ(d, (gx::Dims{64, 64, 0}));
  auto ops = testsupport::flatten(h.ops());
  auto fills = testsupport::ofKind(ops, OpKind::FillRoundRect);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].rect, gx::RectF(0, 0, 64, 64));
  EXPECT_EQ(fills[0].corners.tl, 16);
  EXPECT_EQ(fills[0].color, gx::Color::rgb(0x0b2238));
  auto strokes = testsupport::ofKind(ops, OpKind::StrokePath);
  ASSERT_EQ(strokes.size(), 6u);  // the screen, the stand, the base, three motion lines
  EXPECT_NEAR(strokes[0].f, 4.8f, 1e-4);
  EXPECT_EQ(strokes[0].color, gx::kWhite);
  // Draw order carries the meaning here: strokes 1 and 2 are white like the screen, and 3 to 5
  // take the second colour given to Mark. Reordering the strokes in Mark breaks these index checks
  // even if the picture looks the same.
  for (size_t i = 1; i < strokes.size(); ++i) {
    EXPECT_NEAR(strokes[i].f, 4.48f, 1e-4) << i;
    EXPECT_EQ(strokes[i].color, i < 3 ? gx::kWhite : gx::Color::rgb(0xffd300)) << i;
  }
  // The screen outline is closed and starts at (0.30, 0.27) of the side.
  EXPECT_EQ(strokes[0].path.front().p[0], gx::PointF(0.30f * 64, 0.27f * 64));
  EXPECT_EQ(strokes[0].path.back().kind, gx::Path::Cmd::Close);
}

TEST(Typeface, CollectionHasThreeFacesAllNamedZvnSans) {
  const std::vector<gx::Face>& faces = Collection();
  ASSERT_EQ(faces.size(), 3u);
  const gx::Weight weights[] = {gx::Weight::Normal, gx::Weight::Medium, gx::Weight::Bold};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(faces[i].typeface, "ZVN Sans");
    EXPECT_EQ(faces[i].weight, weights[i]);
    ASSERT_TRUE(faces[i].ttf);
    EXPECT_GT(faces[i].ttf->size(), 10000u);
    EXPECT_GT(faces[i].lineHeightPerEm, 1.0f);
  }
  // Comparing addresses shows that a second call returns the same vector, so references to the
  // faces taken earlier stay usable.
  EXPECT_EQ(&Collection(), &faces);  // parsed once
}

TEST(Typeface, BrokenFontsAreRefused) {
  const unsigned char garbage[] = "not a font at all, just some bytes";
  // A TrueType file starts with a 12-byte header and 16-byte table records, so 200 bytes keep the
  // header and the first records while the tables they point to are cut off. That gets past the
  // signature check and fails at the table bounds.
  std::vector<unsigned char> truncated(builtinFonts()[0].bytes.begin(), builtinFonts()[0].bytes.begin() + 200);
  struct Case {
    std::span<const unsigned char> bytes;
    const char* want;
  };
  // The three inputs stop the parser at different stages: a full-length header with a wrong
  // signature, a table past the end, and no header at all. The cases hold only views, so garbage
  // and truncated must outlive the loop.
  const Case cases[] = {
      {{garbage, sizeof garbage}, "brand: bad.ttf: not a TrueType font"},
      {truncated, "brand: bad.ttf: a table lies outside the file"},
      {{}, "brand: bad.ttf: truncated font header"},
  };
  for (const Case& c : cases) {
    FontSource source{"bad.ttf", c.bytes, gx::Weight::Normal};
    auto faces = parseCollection(std::span(&source, 1));
    ASSERT_FALSE(faces.has_value());
    EXPECT_EQ(faces.error().text(), c.want);
  }
}

// GoogleTest runs suites whose names end in DeathTest before the others, which keeps the forked
// child away from threads that other tests start.
TEST(TypefaceDeathTest, ABrokenBuiltInFontEndsTheProgram) {
  const unsigned char garbage[] = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
  FontSource source{"ZVNSans-Regular.ttf", garbage, gx::Weight::Normal};
  // The expected text is a pattern searched for in the child's stderr; it ends after the file
  // name, so the parser's reason may change without breaking the test.
  EXPECT_DEATH(collectionOrDie(std::span(&source, 1)), "ZVN font invalid: brand: ZVNSans-Regular.ttf: ");
}

TEST(Typeface, ApplyTypographyGivesTheThemeTheBuiltInFaces) {
  gx::TextTheme th;
  ApplyTypography(th);
  EXPECT_EQ(th.typeface, "ZVN Sans");
  gx::FaceRegistry& registry = gx::FaceRegistry::global();
  // Bold is the last of the three faces, so a lookup that ignored the weight and took the first
  // face would fail here.
  auto bold = registry.face(registry.choose(th.font(gx::Weight::Bold)));
  ASSERT_TRUE(bold.has_value());
  EXPECT_EQ(bold->typeface, "ZVN Sans");
  EXPECT_EQ(bold->weight, gx::Weight::Bold);
  EXPECT_TRUE(registry.fallback() != nullptr);
  // The registry is shared by the whole process and may already hold faces from an earlier test,
  // so the revision is compared with its value just before the second call, not with a fixed
  // number.
  const uint64_t revision = registry.revision();
  ApplyTypography(th);  // a second theme adds nothing
  EXPECT_EQ(registry.revision(), revision);
  // A label in the theme draws through a font built from the collection.
  gx::Harness h({.size = {300, 100}});
  // The label mixes Latin, a bullet and Cyrillic. The check compares the text carried by the draw
  // operations; it does not show that the face has a glyph for each character.
  h.frame([&](gx::Frame& f) { gx::Label{.font = th.font(), .sizeSp = 14}.layout(f.context(), "Skärm • Екран"); });
  EXPECT_EQ(testsupport::joinedText(testsupport::flatten(h.ops())), "Skärm • Екран");
}

TEST(Licences, PageListsEveryShippedComponent) {
  const std::string page = licencesPage();
  EXPECT_NE(page.find("<html lang=\"mk\">"), std::string::npos);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("prefers-color-scheme: dark"), std::string::npos);
  const char* names[] = {"Dear ImGui", "GLFW", "nlohmann/json", "OpenSSL", "curl", "libjpeg-turbo", "stb",
                         "OpenH264", "libfuse", "pugixml", "libzip", "tl-expected", "ZVN Sans"};
  for (const char* name : names) {
    // The tag before the name ties the match to an entry's heading; a name mentioned only inside
    // some licence text does not count.
    EXPECT_NE(page.find(std::string("<summary>") + name), std::string::npos) << name;
  }
  // Together with the loop above, the equal count makes a newly shipped component fail the test
  // until its name is added to the list.
  EXPECT_EQ(shippedComponents().size(), std::size(names));
  for (const ShippedComponent& c : shippedComponents()) EXPECT_FALSE(c.version.empty()) << c.name;
  // The licence texts are in and escaped.
  EXPECT_NE(page.find("SIL OPEN FONT LICENSE"), std::string::npos);
  EXPECT_NE(page.find("GNU LESSER GENERAL PUBLIC LICENSE"), std::string::npos);
  EXPECT_NE(page.find("Apache License"), std::string::npos);
  EXPECT_EQ(page.find("(licence text missing"), std::string::npos);
  EXPECT_NE(page.find("&lt;"), std::string::npos);
  // Licence texts often put web addresses in angle brackets; left unescaped, a browser would take
  // them for tags and hide them.
  EXPECT_EQ(page.find("<http"), std::string::npos);
}

// Gives the permission bits alone, without the file type, or -1 when stat fails, which equals no
// real mode and so fails the comparison.
int modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return int(st.st_mode & 0777);
}

// Counts direct entries only: a subfolder is one, whatever it holds. A folder that cannot be
// opened throws and fails the test.
size_t filesIn(const std::string& folder) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    (void)e;
    ++n;
  }
  return n;
}

TEST(Licences, WrittenIntoTheCacheFolderWithPrivateFolderAndReadablePage) {
  testsupport::TempDir dir;
  const std::string cache = dir.path() + "/cache";
  // The environment's folder is a path that should not be used: a result under the cache folder
  // shows that the cache folder wins when both are given.
  LicenceFolders folders{.cacheDir = [&] { return std::optional(cache); }, .tmpDirEnv = [] { return std::optional<std::string>("/nowhere"); }};
  auto path = writeLicencesFile(folders);
  ASSERT_TRUE(path.has_value()) << path.error().text();
  EXPECT_EQ(*path, cache + "/ZVN/third-party-licenses.html");
  // With 0700 on the folder, other users cannot reach the page inside it, although the page's own
  // mode lets them read.
  EXPECT_EQ(modeOf(cache + "/ZVN"), 0700);
  EXPECT_EQ(modeOf(*path), 0644);
  EXPECT_EQ(*base::readFile(*path), licencesPage());
  EXPECT_EQ(filesIn(cache + "/ZVN"), 1u);  // no temporary left
  ASSERT_TRUE(writeLicencesFile(folders).has_value());  // written again on every call
  EXPECT_EQ(filesIn(cache + "/ZVN"), 1u);
}

// Only the cache folder gets a ZVN subfolder; in the two fallbacks the page lies directly in the
// temporary folder.
TEST(Licences, FolderFallsBackToTmpdirThenTmp) {
  auto none = [] { return std::optional<std::string>(); };
  EXPECT_EQ(licencesFolder({.cacheDir = none, .tmpDirEnv = none}), "/tmp");
  EXPECT_EQ(licencesFolder({.cacheDir = none, .tmpDirEnv = [] { return std::optional<std::string>("/var/t"); }}), "/var/t");
  EXPECT_EQ(licencesFolder({.cacheDir = [] { return std::optional<std::string>("/c"); }, .tmpDirEnv = none}), "/c/ZVN");
  testsupport::TempDir dir;
  auto path = writeLicencesFile({.cacheDir = none, .tmpDirEnv = [&] { return std::optional(dir.path()); }});
  ASSERT_TRUE(path.has_value()) << path.error().text();
  EXPECT_EQ(*path, dir.path() + "/third-party-licenses.html");
}

TEST(Licences, FailuresLeaveNoTemporaryAndKeepTheOldPage) {
  auto none = [] { return std::optional<std::string>(); };
  // A folder nobody can create files in (even root cannot in /proc).
  auto unwritable = writeLicencesFile({.cacheDir = none, .tmpDirEnv = [] { return std::optional<std::string>("/proc/self"); }});
  ASSERT_FALSE(unwritable.has_value());
  // The wording pins the step that failed: creating the temporary file, before anything is written
  // or renamed.
  EXPECT_NE(unwritable.error().text().find("brand: create a temporary page in /proc/self"), std::string::npos);

  // The rename fails when the page's name is taken by a folder that holds a file: the temporary file
  // goes and the folder stays as it was.
  testsupport::TempDir dir;
  ASSERT_TRUE(base::makeDirs(dir.path() + "/third-party-licenses.html/old"));
  auto blocked = writeLicencesFile({.cacheDir = none, .tmpDirEnv = [&] { return std::optional(dir.path()); }});
  ASSERT_FALSE(blocked.has_value());
  EXPECT_NE(blocked.error().text().find("brand: rename"), std::string::npos);
  // The one entry is the blocking folder itself; a temporary file left behind would make it two.
  EXPECT_EQ(filesIn(dir.path()), 1u);
  EXPECT_TRUE(base::isDirectory(dir.path() + "/third-party-licenses.html/old"));
}

}  // namespace
}  // namespace brand
