// The rows of the built-in translation tables (internal to uitext; tests read them too).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace uitext::detail {

// The translated columns of a row, in this order.
enum Column : size_t { kMacedonian = 0, kSwedish, kDanish, kSpanish, kColumnCount };

// The language code of each column.
inline constexpr std::array<std::string_view, kColumnCount> kColumnCodes = {"mk", "sv", "da", "es"};

// A row whose key and texts hold "{}" where a build setting goes.
enum class Fill : uint8_t { None, PortalHost, BuiltinKey };

struct Row {
  std::string_view key;
  std::array<std::string_view, kColumnCount> text;
  Fill fill = Fill::None;
};

// The placeholder a Fill row carries once in its key and in each text.
inline constexpr std::string_view kFillMark = "{}";

// The general table (home, sharing, account, keys, connecting steps, months) and the session
// table (session window, files, transfers, tunnels, dialogs). The two share no key.
std::span<const Row> generalRows();
std::span<const Row> sessionRows();

// The value a Fill row takes.
std::string_view fillValue(Fill fill);

}  // namespace uitext::detail
