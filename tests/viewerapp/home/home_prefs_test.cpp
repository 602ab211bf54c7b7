/*
 * Checks how the home's preferences travel between zvnHomePrefs, JSON text and a file on disk.
 * Decoding is lenient field by field, while a load whose text is missing, broken or not an object
 * falls back to default prefs. Saving is checked from the outside, through modes, folder contents
 * and a second load. Time stamps in the file pass through parseRFC3339 and formatRFC3339Nano,
 * which have a table of their own, and zvnTime::local adds the offset of the process's time zone.
 */
#include "viewerapp/home/home_prefs.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "viewerapp/home/home_fixture.h"

namespace viewerapp {
namespace {

using home_testing::readText;
using home_testing::writeText;

TEST(HomePrefsFile, LocationAndFallbacks) {
  EXPECT_EQ(zvnHomePrefsFileFrom(std::string("/home/ann/.config"), "/var/tmp"), "/home/ann/.config/ZVN/desktop.json");
  // Without a config folder the second argument takes its place, and when that is empty too, /tmp
  // does.
  EXPECT_EQ(zvnHomePrefsFileFrom(std::nullopt, "/var/tmp"), "/var/tmp/ZVN/desktop.json");
  EXPECT_EQ(zvnHomePrefsFileFrom(std::nullopt, ""), "/tmp/ZVN/desktop.json");

  testsupport::TempDir temp;
  // The form without arguments reads XDG_CONFIG_HOME, so the override has to stand before the
  // call.
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", temp.file("cfg"));
  EXPECT_EQ(zvnHomePrefsFile(), temp.file("cfg/ZVN/desktop.json"));
}

TEST(HomePrefsFile, UnreadableOrInvalidFilesGiveEmptyPrefs) {
  testsupport::TempDir temp;
  const std::string path = temp.file("ZVN/desktop.json");
  EXPECT_EQ(loadZVNHomePrefs(path), zvnHomePrefs{});  // missing
  // "[1,2]" and "\"text\"" are valid JSON but not objects. The fourth text lacks its closing
  // brace: its lastTarget is readable, yet nothing is salvaged from it.
  for (const char* text : {"", "not json", "[1,2]", "{\"lastTarget\": \"10.0.0.7\"", "\"text\""}) {
    writeText(path, text);
    EXPECT_EQ(loadZVNHomePrefs(path), zvnHomePrefs{}) << text;
  }
}

TEST(HomePrefsFile, WrongTypedFieldsAreSkippedAndTheRestKept) {
  const zvnHomePrefs prefs = decodeZVNHomePrefs(R"({
    "lastTarget": 42,
    "E2EKEY": "k1",
    "recents": [
      {"target": "10.0.0.7", "lastUsed": "2024-05-01T14:03:07.25+02:00", "key": "a"},
      {"target": 7, "lastUsed": "2024-05-01T14:03:07Z"},
      {"target": "b", "lastUsed": "yesterday"},
      "not an entry"
    ],
    "account": {"email": "ann@example.com", "key": ["x"], "company": "Acme"},
    "unknown": true
  })");
  EXPECT_EQ(prefs.LastTarget, "");
  EXPECT_EQ(prefs.E2EKey, "k1");  // member names match in any letter case
  // Four elements go in and three come out: the bare string is dropped, while an object with a bad
  // member keeps its place and loses only that member.
  ASSERT_EQ(prefs.Recents.size(), 3u);
  EXPECT_EQ(prefs.Recents[0].Target, "10.0.0.7");
  EXPECT_EQ(prefs.Recents[0].Key, "a");
  // The offset is kept as written, not turned into UTC.
  EXPECT_EQ(formatRFC3339Nano(prefs.Recents[0].LastUsed), "2024-05-01T14:03:07.25+02:00");
  EXPECT_EQ(prefs.Recents[1].Target, "");
  EXPECT_EQ(formatRFC3339Nano(prefs.Recents[1].LastUsed), "2024-05-01T14:03:07Z");
  EXPECT_EQ(prefs.Recents[2].Target, "b");
  // A time that does not parse leaves the zero time, and the entry keeps its target.
  EXPECT_TRUE(prefs.Recents[2].LastUsed.isZero());
  EXPECT_EQ(prefs.Account.Email, "ann@example.com");
  EXPECT_EQ(prefs.Account.Key, "");
  EXPECT_EQ(prefs.Account.Company, "Acme");
}

TEST(HomePrefsFile, EncodesKeysInOrderWithTwoSpaces) {
  zvnHomePrefs prefs;
  prefs.LastTarget = "10.0.0.7";
  prefs.E2EKey = "secret";
  // The fraction .123400 has trailing zeros on purpose: it must come out as .1234. The second
  // entry has no key, to show that the member is then left out.
  prefs.Recents = {{"10.0.0.7", *parseRFC3339("2024-05-01T14:03:07.123400+02:00"), "secret"},
                   {"123 456 7890", *parseRFC3339("2024-04-30T08:00:00Z"), ""}};
  prefs.Account = {"ann@example.com", "acct-key", ""};
  // The comparison is exact, so member order, indentation and the missing final newline count. An
  // empty key vanishes from a recent entry, but an empty company in the account is still written.
  EXPECT_EQ(encodeZVNHomePrefs(prefs), R"({
  "lastTarget": "10.0.0.7",
  "e2eKey": "secret",
  "recents": [
    {
      "target": "10.0.0.7",
      "lastUsed": "2024-05-01T14:03:07.1234+02:00",
      "key": "secret"
    },
    {
      "target": "123 456 7890",
      "lastUsed": "2024-04-30T08:00:00Z"
    }
  ],
  "account": {
    "email": "ann@example.com",
    "key": "acct-key",
    "company": ""
  }
})");
  // An empty list of recents is written as null, not as [].
  EXPECT_EQ(encodeZVNHomePrefs(zvnHomePrefs{}), R"({
  "lastTarget": "",
  "e2eKey": "",
  "recents": null,
  "account": {
    "email": "",
    "key": "",
    "company": ""
  }
})");
  // The key left out of the second entry decodes to an empty string again, so the round trip
  // compares equal.
  EXPECT_EQ(decodeZVNHomePrefs(encodeZVNHomePrefs(prefs)), prefs);
}

TEST(HomePrefsFile, SaveMakesAPrivateFolderAndFileAndLeavesNoTemporaryFile) {
  testsupport::TempDir temp;
  const std::string path = temp.file("config/ZVN/desktop.json");
  zvnHomePrefs prefs;
  prefs.E2EKey = "secret";
  // Neither config nor ZVN exists yet, so the save has to create both.
  ASSERT_TRUE(saveZVNHomePrefs(prefs, path));
  struct stat folder {}, file {};
  ASSERT_EQ(::stat(temp.file("config/ZVN").c_str(), &folder), 0);
  ASSERT_EQ(::stat(path.c_str(), &file), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(loadZVNHomePrefs(path), prefs);

  // An existing folder open to others is closed; an existing file is replaced whole.
  ASSERT_EQ(::chmod(temp.file("config/ZVN").c_str(), 0755), 0);
  prefs.LastTarget = "10.0.0.9";
  ASSERT_TRUE(saveZVNHomePrefs(prefs, path));
  ASSERT_EQ(::stat(temp.file("config/ZVN").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(loadZVNHomePrefs(path), prefs);
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(temp.file("config/ZVN"))) {
    ++entries;
    EXPECT_EQ(entry.path().filename(), "desktop.json");
  }
  // The loop above would pass on an empty folder; the count proves that the one file is there.
  EXPECT_EQ(entries, 1u);
}

TEST(HomePrefsFile, SaveRefusesAFolderThatIsASymbolicLink) {
  testsupport::TempDir temp;
  std::filesystem::create_directories(temp.file("elsewhere"));
  std::filesystem::create_directories(temp.file("config"));
  std::filesystem::create_directory_symlink(temp.file("elsewhere"), temp.file("config/ZVN"));
  EXPECT_FALSE(saveZVNHomePrefs(zvnHomePrefs{}, temp.file("config/ZVN/desktop.json")));
  // The link must not be followed either: nothing may appear in the folder it points to.
  EXPECT_FALSE(std::filesystem::exists(temp.file("elsewhere/desktop.json")));
}

TEST(RFC3339, FormatAndParseTable) {
  const struct {
    const char* text;
    // The canonical form trims zeros at the end of a fraction and writes a zero offset as Z.
    const char* canonical;  // nullptr: does not parse
  } cases[] = {
      {"2024-05-01T14:03:07Z", "2024-05-01T14:03:07Z"},
      {"2024-05-01T14:03:07.500000000Z", "2024-05-01T14:03:07.5Z"},
      {"2024-05-01T14:03:07.000000001-07:30", "2024-05-01T14:03:07.000000001-07:30"},
      {"2024-05-01T14:03:07+00:00", "2024-05-01T14:03:07Z"},
      {"2024-02-29T23:59:59.9+14:00", "2024-02-29T23:59:59.9+14:00"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
      {"2023-02-29T00:00:00Z", nullptr},
      {"2024-05-01 14:03:07Z", nullptr},
      {"2024-05-01T14:03:07", nullptr},
      {"2024-05-01T24:00:00Z", nullptr},
      {"2024-05-01T14:03:07.Z", nullptr},
      {"2024-05-01T14:03:07Zjunk", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto parsed = parseRFC3339(c.text);
    if (c.canonical == nullptr) {
      EXPECT_FALSE(parsed) << c.text;
      continue;
    }
    // A fatal check, because the next line dereferences the result.
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(formatRFC3339Nano(*parsed), c.canonical);
  }
  // The same instant in two offsets.
  EXPECT_EQ(parseRFC3339("2024-05-01T14:03:07+02:00")->unixSeconds, parseRFC3339("2024-05-01T12:03:07Z")->unixSeconds);
  // The zero time is the start of year 1, not the Unix epoch.
  EXPECT_TRUE(zvnTime{}.isZero());
  EXPECT_EQ(formatRFC3339Nano(zvnTime{}), "0001-01-01T00:00:00Z");
}

TEST(RFC3339, LocalTimeCarriesTheLocalOffset) {
  testsupport::ScopedEnv zone("TZ", "XYZ-05:30");  // 5 h 30 east of UTC, no summer time
  ::tzset();
  // 1714572187 is 14:03:07 UTC on 2024-05-01. Adding 5 h 30 gives 19:33:07, and the 250 ms print
  // as .25.
  const auto when = base::WallTime(std::chrono::seconds(1714572187) + std::chrono::milliseconds(250));
  const zvnTime local = zvnTime::local(when);
  EXPECT_EQ(formatRFC3339Nano(local), "2024-05-01T19:33:07.25+05:30");
  // The offset changes only how the time is written; the instant survives the way back.
  EXPECT_EQ(local.wall(), when);
  testsupport::ScopedEnv utc("TZ", "UTC");
  ::tzset();
  EXPECT_EQ(formatRFC3339Nano(zvnTime::local(when)), "2024-05-01T14:03:07.25Z");
}

}  // namespace
}  // namespace viewerapp
