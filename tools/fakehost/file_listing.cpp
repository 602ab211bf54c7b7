/*
 * Makes up folder contents that the disk does not hold: one huge generated folder and a set of
 * awkward names, and writes the reply text that carries them. Generated files exist only as a rule
 * from index to name, size and time. generatedEntries(), generatedStat() and replyText() each
 * apply that rule, so a change in one must be made in the others or a listing and a stat will
 * disagree. Host paths are resolved by the sandbox before they are compared.
 */
#include "fakehost/file_listing.h"

#include <string>

#include "base/text.h"
#include "wire/codec.h"

namespace fakehost {
namespace {

// Stands in for the invalid UTF-8 name while the codec writes the text; swapped afterwards.
constexpr std::string_view kRawPlaceholder = "zvn-fakehost-raw-name-placeholder";
constexpr std::string_view kNotBase64 = "this is *not* base64!";
constexpr int64_t kGeneratedMtime = 1'700'000'000;

// Pads to six digits: 42 becomes "file-000042.bin", while 1234567 keeps its seven digits.
std::string generatedName(int64_t index) {
  std::string digits = std::to_string(index);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return "file-" + digits + ".bin";
}

// Windows paths match without regard to ASCII case, so "C:\Huge" is "C:\huge"; posix paths must
// match exactly.
bool samePath(const FileSandbox& box, std::string_view a, std::string_view b) {
  return box.mode() == PathMode::Windows ? base::equalFoldAscii(a, b) : a == b;
}

// The canonical form of the generated folder, or "" when it is not set or not a path here.
std::string generatedPath(const FileSandbox& box, const ListingFaults& faults) {
  if (faults.generatedFolder.empty()) return "";
  auto where = box.resolve(faults.generatedFolder);
  return where ? where->host : "";
}

}  // namespace

// The name with a NUL passes its length, 10, because a plain literal would end at the NUL.
// invalidUtf8Name() has to stay in the list: decorateListing() finds the name to send raw by
// comparing with it.
std::vector<std::string> hostileNames() {
  return {
      "slash/inside",
      "back\\slash",
      std::string("nul\0inside", 10),
      "..",
      ".",
      "bell\x07 and \x1b[31mred",
      "\u202Etxt.exe",
      invalidUtf8Name(),
      "-rf  ",
      "CON",
      std::string(300, 'a'),
  };
}

// The bytes 0xFF and 0xFE occur nowhere in valid UTF-8.
std::string invalidUtf8Name() { return "bad \xff\xfe utf8"; }

std::vector<wire::DirEntry> generatedEntries(int64_t count) {
  std::vector<wire::DirEntry> entries;
  // A negative count is raised to 0 before the cast, which would otherwise ask for an enormous
  // reservation; the loop then adds nothing.
  entries.reserve(static_cast<size_t>(std::max<int64_t>(count, 0)));
  for (int64_t i = 1; i <= count; ++i) {
    // Sizes run from 1 to 1000 and start over: file 1000 has 1000 bytes, file 1001 has 1.
    entries.push_back(wire::DirEntry{.Name = generatedName(i), .Size = 1 + (i - 1) % 1000, .Mtime = kGeneratedMtime});
  }
  return entries;
}

bool isGeneratedFolder(const FileSandbox& box, const ListingFaults& faults, std::string_view hostPath) {
  const std::string folder = generatedPath(box, faults);
  if (folder.empty()) return false;
  auto where = box.resolve(hostPath);
  return where && samePath(box, where->host, folder);
}

// No value means the path is neither the generated folder nor directly inside it, and the caller
// asks the disk. EntryStat{} means it is inside, but no such file was generated.
std::optional<EntryStat> generatedStat(const FileSandbox& box, const ListingFaults& faults, std::string_view hostPath) {
  const std::string folder = generatedPath(box, faults);
  if (folder.empty()) return std::nullopt;
  auto where = box.resolve(hostPath);
  if (!where) return std::nullopt;
  if (samePath(box, where->host, folder)) return EntryStat{.exists = true, .isDir = true, .mtime = kGeneratedMtime};
  if (!samePath(box, box.parent(where->host), folder)) return std::nullopt;
  const std::string name = box.baseName(where->host);
  constexpr std::string_view prefix = "file-", suffix = ".bin";
  if (!base::startsWith(name, prefix) || !base::endsWith(name, suffix)) return EntryStat{};
  // Prefix and suffix cannot overlap, so the length never drops below zero. "file-000042.bin"
  // leaves "000042", which is 42.
  auto index = base::parseInt(std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
  // Building the name again refuses other spellings of a valid index: "file-42.bin" also parses to
  // 42 but is not in the listing.
  if (!index || *index < 1 || *index > faults.generatedCount || generatedName(*index) != name) return EntryStat{};
  return EntryStat{.exists = true, .size = 1 + (*index - 1) % 1000, .mtime = kGeneratedMtime};
}

void decorateListing(const FileSandbox& box, const ListingFaults& faults, const std::string& path,
                     std::vector<wire::DirEntry>& entries) {
  const std::string folder = generatedPath(box, faults);
  if (!folder.empty() && !path.empty() && samePath(box, box.parent(folder), path)) {
    const std::string name = box.baseName(folder);
    bool listed = false;
    for (const wire::DirEntry& entry : entries) listed = listed || box.sameName(entry.Name, name);
    // A folder of that name already in the listing is kept, so it does not appear twice.
    if (!listed) entries.push_back(wire::DirEntry{.Name = name, .IsDir = true, .Items = faults.generatedCount});
  }
  if (!faults.hostileNames) return;
  for (const std::string& name : hostileNames()) {
    const bool raw = faults.rawInvalidUtf8 && name == invalidUtf8Name();
    entries.push_back(wire::DirEntry{.Name = raw ? std::string(kRawPlaceholder) : name, .Size = 1});
  }
}

std::string replyText(const wire::Msg& msg, const ListingFaults& faults, bool badData, int64_t generated) {
  std::string text;
  if (badData) {
    base::OrderedJson json = wire::toJson(msg);
    // Replaces whatever data the message had; '*', '!' and spaces lie outside the base64 alphabet.
    json["data"] = kNotBase64;
    text = json.dump(-1, ' ', false, base::OrderedJson::error_handler_t::replace);
  } else {
    text = wire::encode(msg);
  }
  // Runs after encoding, because the placeholder is plain ASCII and passes through the codec
  // unchanged.
  if (faults.hostileNames && faults.rawInvalidUtf8) text = base::replaceAll(text, kRawPlaceholder, invalidUtf8Name());
  // Reopens the finished object to add one more field. This relies on the message having a field
  // before it, for the comma, and on its own Entries being empty, as answerCall() leaves them.
  if (generated > 0 && !text.empty() && text.back() == '}') {
    // The same records the codec writes for generatedEntries(), name, dir, size, mtime.
    text.pop_back();
    // A record with a six-digit index takes at most 70 bytes with its comma, so 72 for each lets
    // the text grow without being copied again: about 21.6 million bytes for 300,000 files.
    text.reserve(text.size() + static_cast<size_t>(generated) * 72 + 16);
    text += ",\"entries\":[";
    // Appended piece by piece: a formatted string per record made a 300,000-entry answer take longer
    // under a sanitizer and a loaded machine than the viewer waits for a silent host.
    const std::string mtime = std::to_string(kGeneratedMtime);
    for (int64_t i = 1; i <= generated; ++i) {
      if (i > 1) text += ',';
      text += "{\"name\":\"";
      text += generatedName(i);
      text += "\",\"dir\":false,\"size\":";
      text += std::to_string(1 + (i - 1) % 1000);
      text += ",\"mtime\":";
      text += mtime;
      text += '}';
    }
    text += "]}";
  }
  return text;
}

}  // namespace fakehost
