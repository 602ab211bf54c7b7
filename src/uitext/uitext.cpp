#include "uitext/uitext.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <string>
#include <unordered_map>

#include "base/build_settings.h"
#include "uitext/table.h"

namespace uitext {

using detail::Fill;
using detail::kColumnCount;

std::string_view detail::fillValue(Fill fill) {
  switch (fill) {
    case Fill::PortalHost:
      return base::build::kPortalHost;
    case Fill::BuiltinKey:
      return base::build::kBuiltinE2EKey;
    case Fill::None:
      break;
  }
  return {};
}

namespace {

constexpr std::array<Lang, 5> kBuiltinLangs = {{
    {"en", "English"},
    {"da", "Dansk"},
    {"es", "Español"},
    {"mk", "Македонски"},
    {"sv", "Svenska"},
}};

// One language's table: English key to translated text. Keys and texts view static data (or the
// filled texts kept in Tables), so a look-up with a string_view allocates nothing.
using Table = std::unordered_map<std::string_view, std::string_view>;

// The current selection: replaced as a whole, never changed in place.
struct State {
  std::string_view code;
  const Table* table;  // nullptr for English
};

constinit const State kEnglish{"en", nullptr};
std::atomic<const State*> gCurrent{&kEnglish};

struct Tables {
  std::array<Table, kColumnCount> merged;
  std::array<State, kColumnCount> states;
  std::deque<std::string> filled;  // texts of rows that carry a build setting; stable addresses
};

std::string_view resolveFill(Tables& tables, std::string_view text, Fill fill) {
  if (fill == Fill::None) return text;
  std::string out(text);
  if (const size_t at = out.find(detail::kFillMark); at != std::string::npos) {
    out.replace(at, detail::kFillMark.size(), detail::fillValue(fill));
  }
  return tables.filled.emplace_back(std::move(out));
}

void addRows(Tables& tables, std::span<const detail::Row> rows) {
  for (const detail::Row& row : rows) {
    const std::string_view key = resolveFill(tables, row.key, row.fill);
    for (size_t column = 0; column < kColumnCount; ++column) {
      // A later table overwrites an equal key of an earlier one.
      tables.merged[column].insert_or_assign(key, resolveFill(tables, row.text[column], row.fill));
    }
  }
}

// Built on first use and kept for the life of the process (never destroyed, so a late T on
// another thread during exit cannot read freed memory).
const Tables& tables() {
  static const Tables* const built = [] {
    auto* result = new Tables;
    addRows(*result, detail::generalRows());
    addRows(*result, detail::sessionRows());
    for (size_t column = 0; column < kColumnCount; ++column) {
      result->states[column] = State{detail::kColumnCodes[column], &result->merged[column]};
    }
    return result;
  }();
  return *built;
}

}  // namespace

std::string_view T(std::string_view text) {
  if (text.empty()) return text;
  const State* state = gCurrent.load(std::memory_order_acquire);
  if (state->table == nullptr) return text;
  const auto found = state->table->find(text);
  if (found == state->table->end() || found->second.empty()) return text;
  return found->second;
}

std::string T(std::string&& text) {
  const std::string_view translated = T(std::string_view(text));
  if (translated.data() == text.data()) return std::move(text);
  return std::string(translated);
}

bool Valid(std::string_view code) {
  return std::any_of(kBuiltinLangs.begin(), kBuiltinLangs.end(),
                     [&](const Lang& lang) { return lang.code == code; });
}

void Set(std::string_view code) {
  const State* next = &kEnglish;
  for (size_t column = 0; column < kColumnCount; ++column) {
    if (detail::kColumnCodes[column] == code) next = &tables().states[column];
  }
  gCurrent.store(next, std::memory_order_release);
}

std::vector<Lang> Langs() {
  std::vector<Lang> langs(kBuiltinLangs.begin(), kBuiltinLangs.end());
  std::stable_sort(langs.begin(), langs.end(), [](const Lang& a, const Lang& b) {
    if ((a.code == "en") != (b.code == "en")) return a.code == "en";
    return a.code < b.code;
  });
  return langs;
}

std::string_view Current() { return gCurrent.load(std::memory_order_acquire)->code; }

}  // namespace uitext
