/*
 * Exercises the text lookup through its public calls: Set picks a language by code, Current
 * reports it, and T turns an English text into that language or gives the text back when no row
 * matches. The selection is shared by the whole process, so a case has to call Set before it
 * checks a translation. Most cases compare fixed texts, one walks the row tables directly, and the
 * last runs several readers against a thread that keeps switching the language.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/build_settings.h"
#include "uitext/keys.h"
#include "uitext/table.h"
#include "uitext/uitext.h"

namespace {

class LookupTest : public ::testing::Test {
 protected:
  // The selection outlives a test, so without this reset a case that ends in Spanish would hand
  // Spanish to whichever test runs next.
  void TearDown() override { uitext::Set("en"); }
};

// The order matters: BothTablesTranslateInEveryLanguage pairs entry i here with entry i of its
// expected texts, so index 0 must stay Danish there too.
const std::vector<std::string> kOtherCodes = {"da", "es", "mk", "sv"};

TEST_F(LookupTest, LangsListsEnglishFirstThenByCodeAndIsAFreshCopy) {
  std::vector<uitext::Lang> langs = uitext::Langs();
  ASSERT_EQ(langs.size(), 5u);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"en", "English"}, {"da", "Dansk"}, {"es", "Español"}, {"mk", "Македонски"}, {"sv", "Svenska"}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(langs[i].code, want[i].first) << i;
    EXPECT_EQ(langs[i].name, want[i].second) << i;
  }
  // Changes to the returned vector must not reach later calls: with the first entry renamed and
  // the last one dropped, a second call still gives five entries, from "en" to "sv".
  langs[0].code = "xx";
  langs.pop_back();
  const std::vector<uitext::Lang> again = uitext::Langs();
  ASSERT_EQ(again.size(), 5u);
  EXPECT_EQ(again[0].code, "en");
  EXPECT_EQ(again[4].code, "sv");
}

TEST_F(LookupTest, ValidIsExactAndCaseSensitive) {
  // The false cases are near misses: other letter case, a blank on either side, and a language's
  // name in place of its code.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"en", true}, {"da", true}, {"es", true}, {"mk", true}, {"sv", true}, {"xx", false},
      {"", false},  {"SV", false}, {"En", false}, {"sv ", false}, {" sv", false}, {"svenska", false}};
  for (const auto& [code, valid] : cases) EXPECT_EQ(uitext::Valid(code), valid) << '"' << code << '"';
}

TEST_F(LookupTest, AnInvalidCodeSelectsEnglish) {
  for (const std::string bad : {"xx", "", "SV"}) {
    // Each round starts from Swedish, so a Set that merely ignored the bad code would leave "sv"
    // selected and fail the checks below.
    uitext::Set("sv");
    ASSERT_EQ(uitext::T("Screen"), "Skärm");
    uitext::Set(bad);
    EXPECT_EQ(uitext::Current(), "en") << '"' << bad << '"';
    EXPECT_EQ(uitext::T("Screen"), "Screen") << '"' << bad << '"';
  }
}

// The key doubles as the expected English text. The other columns run mk, sv, da, es, unlike
// kOtherCodes, and since all are strings, swapped cells still compile.
struct TellingRow {
  std::string key, mk, sv, da, es;
};

TEST_F(LookupTest, TellingRowsTranslateExactly) {
  const std::vector<TellingRow> rows = {
      {"Screen", "Екран", "Skärm", "Skærm", "Pantalla"},
      {"Connect", "Поврзи се", "Anslut", "Forbind", "Conectar"},
      {"Cancel", "Откажи", "Avbryt", "Annullér", "Cancelar"},
      {"Session ended.", "Сесијата заврши.", "Sessionen avslutades.", "Sessionen er afsluttet.", "La sesión ha terminado."},
      {"● Sharing  ·  ", "● Споделува  ·  ", "● Delar  ·  ", "● Deler  ·  ", "● Compartiendo  ·  "},
      {" viewers", " прегледувачи", " klienter", " klienter", " clientes"},
      {"%d done · %d left", "%d готови · %d преостануваат", "%d klara · %d kvar", "%d færdige · %d tilbage",
       "%d hechos · %d restantes"},
      {"Here: v%s   ·   there: v%s.", "Тука: v%s   ·   таму: v%s.", "Här: v%s   ·   där: v%s.",
       "Her: v%s   ·   dér: v%s.", "Aquí: v%s   ·   allí: v%s."},
      {"Ctrl Alt Del", "Ctrl Alt Del", "Ctrl Alt Del", "Ctrl Alt Del", "Ctrl Alt Supr"},
      {"Win", "Win", "Win", "Win", "Win"},
      {"yesterday", "вчера", "igår", "i går", "ayer"},
      {"May", "мај", "maj", "maj", "mayo"},
      {"Fit", "Прилагоди", "Anpassa", "Tilpas", "Ajustar"},
  };
  for (const TellingRow& row : rows) {
    const std::vector<std::pair<std::string, std::string>> wants = {
        {"en", row.key}, {"mk", row.mk}, {"sv", row.sv}, {"da", row.da}, {"es", row.es}};
    for (const auto& [code, want] : wants) {
      uitext::Set(code);
      EXPECT_EQ(uitext::T(row.key), want) << code << " \"" << row.key << '"';
    }
  }
}

TEST_F(LookupTest, KeysMatchExactlyAndTheEmptyTextStaysEmpty) {
  uitext::Set("sv");
  EXPECT_EQ(uitext::T("Screen"), "Skärm");
  // Keys are neither trimmed nor case-folded, so a text that differs by one blank or one capital
  // has no row and comes back as it was given.
  EXPECT_EQ(uitext::T("Screen "), "Screen ");
  EXPECT_EQ(uitext::T(" Screen"), " Screen");
  EXPECT_EQ(uitext::T("screen"), "screen");
  for (const std::string code : {"en", "da", "es", "mk", "sv"}) {
    uitext::Set(code);
    EXPECT_EQ(uitext::T(""), "") << code;
    // The cast makes this a null C string, which has to give an empty text in every language.
    EXPECT_EQ(uitext::T(static_cast<const char*>(nullptr)), "") << code;
  }
}

TEST_F(LookupTest, EnglishReturnsEveryKeyUnchanged) {
  uitext::Set("en");
  for (auto rows : {uitext::detail::generalRows(), uitext::detail::sessionRows()}) {
    for (const auto& row : rows) {
      // A row with a fill holds a template with a mark where a build setting goes, so its key is
      // not the text that callers look up.
      if (row.fill != uitext::detail::Fill::None) continue;
      const std::string_view result = uitext::T(row.key);
      EXPECT_EQ(result.data(), row.key.data()) << row.key;  // the argument itself, not a copy
    }
  }
}

TEST_F(LookupTest, BothTablesTranslateInEveryLanguage) {
  // One key of each table, after the merge, in every language.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"Share this device", {"Del denne enhed", "Compartir este dispositivo", "Сподели го овој уред", "Dela den här enheten"}},
      {"Mount drive", {"Montér drev", "Montar unidad", "Монтирај диск", "Montera disk"}},
  };
  for (const auto& [key, wants] : cases) {
    for (size_t i = 0; i < kOtherCodes.size(); ++i) {
      uitext::Set(kOtherCodes[i]);
      EXPECT_EQ(uitext::T(key), wants[i]) << kOtherCodes[i] << " " << key;
    }
  }
}

TEST_F(LookupTest, KeysWithABuildSettingCarryTheSettingsValue) {
  // Key and expected text are built from the same build constants, so the test holds for whatever
  // values a build sets.
  const std::string portal = std::string("Could not reach ") + base::build::kPortalHost + ".";
  const std::string builtin = std::string("Using default ") + base::build::kBuiltinE2EKey + ".";
  uitext::Set("sv");
  EXPECT_EQ(uitext::T(portal), std::string("Det gick inte att nå ") + base::build::kPortalHost + ".");
  uitext::Set("da");
  EXPECT_EQ(uitext::T(builtin), std::string("Bruger standardnøglen ") + base::build::kBuiltinE2EKey + ".");
  // The template itself is no key.
  EXPECT_EQ(uitext::T("Using default {}."), "Using default {}.");
  uitext::Set("es");
  // If this constant or kKeyNameHint below changes without its table row, T finds no match,
  // returns the English text and the comparison fails.
  EXPECT_EQ(uitext::T(uitext::kRelayLimitBanner),
            "El relé limita la velocidad de esta sesión según su norma de uso razonable.");
  uitext::Set("mk");
  EXPECT_EQ(uitext::T(uitext::kKeyNameHint), "За кого е? · принтерот · Ана од поддршката");
}

TEST_F(LookupTest, TextsKeptEnglishAreNotInTheTable) {
  // Window-menu rows drawn without translation, composed day counts, theme names and notices.
  const std::vector<std::string> english = {"Minimize",         "1 day",          "3 days",
                                            "Nightshine",       "Sunrise",        "Now following the system",
                                            "Now serving Sunshine", "12 colours", "1 viewer"};
  for (const std::string& code : kOtherCodes) {
    uitext::Set(code);
    // T matches whole texts, not parts: " viewers" has a row, yet "1 viewer" must come back as it
    // is.
    for (const std::string& text : english) EXPECT_EQ(uitext::T(text), text) << code << " " << text;
  }
}

TEST_F(LookupTest, ATemporaryComesBackByValue) {
  uitext::Set("da");
  // The argument is gone at the end of the statement, so the result is kept in a string that owns
  // its bytes.
  const std::string translated = uitext::T(std::string("Fit"));
  EXPECT_EQ(translated, "Tilpas");
  // "3 days" has no row, so this covers the untranslated path, where the result is the argument's
  // own text.
  const std::string composed = uitext::T(std::to_string(3) + " days");
  EXPECT_EQ(composed, "3 days");
}

TEST_F(LookupTest, ReadersSeeTheOldOrTheNewSelectionNeverAMix) {
  std::atomic<bool> stop{false};
  // Readers only count mismatches; the total is checked once, after the joins, when nothing can
  // add to it.
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      for (int n = 0; n < 200000 && !stop.load(); ++n) {
        // A Set may fall between this call and Current, so the two results can belong to different
        // languages and are checked separately.
        const std::string_view screen = uitext::T("Screen");
        if (screen != "Screen" && screen != "Skärm") bad.fetch_add(1);
        const std::string_view code = uitext::Current();
        if (code != "en" && code != "sv") bad.fetch_add(1);
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Even rounds select Swedish and odd ones English. Readers may run before the first Set, so the
  // starting selection must already be one of these two; TearDown leaves English. The deadline
  // bounds the loop on a slow machine.
  for (int n = 0; n < 20000 && std::chrono::steady_clock::now() < deadline; ++n) uitext::Set(n % 2 == 0 ? "sv" : "en");
  stop = true;
  // The readers hold references to stop and bad, so they must finish before those go out of scope;
  // destroying an unjoined thread would also end the process.
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
