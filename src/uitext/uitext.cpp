#include "uitext/uitext.h"

#include <array>
#include <atomic>

namespace uitext {
namespace {

constexpr std::array<Lang, 5> kLangs{{
    {"en", "English"},
    {"da", "Dansk"},
    {"es", "Español"},
    {"mk", "Македонски"},
    {"sv", "Svenska"},
}};

// Index into kLangs of the selected language.
std::atomic<size_t> gCurrent{0};

}  // namespace

std::span<const Lang> Langs() { return kLangs; }

bool Valid(std::string_view code) {
  for (const auto& lang : kLangs)
    if (lang.code == code) return true;
  return false;
}

void Set(std::string_view code) {
  size_t index = 0;
  for (size_t i = 0; i < kLangs.size(); ++i)
    if (kLangs[i].code == code) index = i;
  gCurrent.store(index, std::memory_order_release);
}

std::string_view Current() { return kLangs[gCurrent.load(std::memory_order_acquire)].code; }

std::string T(std::string_view english) { return std::string(english); }

}  // namespace uitext
