#include "base/base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/format.h"

namespace base {
namespace {

static_assert(std::endian::native == std::endian::little, "the decoding tables lay bytes out little-endian");

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int valueOf(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Any character outside the alphabet sets a bit above the three decoded bytes.
constexpr uint32_t kBad = 0x01000000;

// The four tables of a group "abcd": each holds the bits its character adds to the three bytes,
// already in their places in a little-endian word (byte 0 first), so a group is one OR of four
// loads.
struct DecodeTables {
  std::array<uint32_t, 256> at[4]{};
};

constexpr DecodeTables makeDecodeTables() {
  DecodeTables t;
  for (int c = 0; c < 256; ++c) {
    const int v = valueOf(static_cast<unsigned char>(c));
    if (v < 0) {
      for (auto& table : t.at) table[size_t(c)] = kBad;
      continue;
    }
    const auto u = static_cast<uint32_t>(v);
    t.at[0][size_t(c)] = u << 2;                                    // byte 0: aaaaaa..
    t.at[1][size_t(c)] = (u >> 4) | ((u & 0x0F) << 12);             // byte 0: ......bb, byte 1: bbbb....
    t.at[2][size_t(c)] = ((u >> 2) << 8) | ((u & 0x03) << 22);      // byte 1: ....cccc, byte 2: cc......
    t.at[3][size_t(c)] = u << 16;                                   // byte 2: ..dddddd
  }
  return t;
}

constexpr DecodeTables kDecode = makeDecodeTables();

// Two characters for every 12 bits.
constexpr std::array<char, 8192> makePairs() {
  std::array<char, 8192> pairs{};
  for (size_t v = 0; v < 4096; ++v) {
    pairs[2 * v] = kAlphabet[v >> 6];
    pairs[2 * v + 1] = kAlphabet[v & 63];
  }
  return pairs;
}

constexpr std::array<char, 8192> kPairs = makePairs();

inline uint32_t group(const unsigned char* in) {
  return kDecode.at[0][in[0]] | kDecode.at[1][in[1]] | kDecode.at[2][in[2]] | kDecode.at[3][in[3]];
}

Status illegal(size_t at) { return fail(format("base64: illegal data at input byte %d", at)); }

// The first character of the group at `at` that is not in the alphabet.
Status illegalIn(std::string_view text, size_t at) {
  for (size_t k = 0; k < 4; ++k)
    if (valueOf(static_cast<unsigned char>(text[at + k])) < 0) return illegal(at + k);
  return illegal(at);  // not reached: the group had a bad character
}

}  // namespace

void base64EncodeAppend(std::string& out, std::string_view bytes) {
  const size_t start = out.size();
  out.resize(start + base64EncodedSize(bytes.size()));
  char* to = out.data() + start;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t left = bytes.size();
  for (; left >= 3; left -= 3, in += 3, to += 4) {
    const uint32_t v = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
    std::memcpy(to, &kPairs[2 * (v >> 12)], 2);
    std::memcpy(to + 2, &kPairs[2 * (v & 0xFFF)], 2);
  }
  if (left == 0) return;
  const uint32_t v = uint32_t{in[0]} << 16 | (left == 2 ? uint32_t{in[1]} << 8 : 0);
  to[0] = kAlphabet[v >> 18];
  to[1] = kAlphabet[(v >> 12) & 63];
  to[2] = left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
  to[3] = '=';
}

Status base64DecodeTo(std::string_view text, std::string& out) {
  out.clear();
  const size_t whole = text.size() / 4;
  // The last group of a text of whole groups may end in padding: it is read on its own.
  const size_t plain = text.size() % 4 == 0 && whole > 0 ? whole - 1 : whole;
  // One byte more than the groups need: each group stores a whole word, its last byte
  // overwritten by the next.
  out.resize(plain * 3 + 1);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  char* to = out.data();
  uint32_t bad = 0;
  size_t g = 0;
  // Eight groups at a time, their verdict checked once.
  for (; g + 8 <= plain; g += 8) {
    for (size_t k = 0; k < 8; ++k) {
      const uint32_t word = group(in + 4 * (g + k));
      bad |= word;
      std::memcpy(to + 3 * (g + k), &word, 4);
    }
    if (bad & kBad) break;
  }
  for (; g < plain && !(bad & kBad); ++g) {
    const uint32_t word = group(in + 4 * g);
    bad |= word;
    std::memcpy(to + 3 * g, &word, 4);
  }
  if (bad & kBad) {
    out.clear();
    for (size_t at = 0; at < plain; ++at)
      if (group(in + 4 * at) & kBad) return illegalIn(text, 4 * at);
  }
  out.resize(plain * 3);
  if (text.size() % 4 != 0) {
    out.clear();
    return illegal(4 * whole);  // a group cut short
  }
  if (whole == 0) return ok();

  // The last group: "xxxx", "xxx=" or "xx==".
  const size_t at = text.size() - 4;
  int v[4];
  int padding = 0;
  for (size_t k = 0; k < 4; ++k) {
    const char c = text[at + k];
    if (c == '=' && k >= 2) {
      v[k] = 0;
      ++padding;
      continue;
    }
    v[k] = valueOf(static_cast<unsigned char>(c));
    if (padding > 0 || v[k] < 0) {
      out.clear();
      return illegal(at + k);
    }
  }
  const auto n = static_cast<uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
  out += static_cast<char>(n >> 16);
  if (padding < 2) out += static_cast<char>((n >> 8) & 0xFF);
  if (padding < 1) out += static_cast<char>(n & 0xFF);
  return ok();
}

}  // namespace base
