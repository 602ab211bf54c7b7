#include "viewerapp/files/pane_model.h"

#include <algorithm>
#include <array>
#include <ctime>

#include "base/format.h"
#include "base/text.h"
#include "viewerapp/files/natural_order.h"
#include "viewerapp/files/unicode_text.h"
#include "viewerapp/kit/format_helpers.h"

namespace viewerapp {
namespace {

bool isHiddenEntry(const wire::DirEntry& entry) { return entry.Hidden || entry.Name.starts_with('.'); }

// -1, 0 or 1 for the key alone, before the name decides.
int compareByKey(const wire::DirEntry& a, const wire::DirEntry& b, int key) {
  switch (key) {
    case kSortBySize:
      return cmpInt64(a.Size, b.Size);
    case kSortByModified:
      return cmpInt64(a.Mtime, b.Mtime);
    case kSortByType: {
      const int order = fileType(a).compare(fileType(b));
      return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    default:
      return 0;
  }
}

}  // namespace

int cmpInt64(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

std::string fileType(const wire::DirEntry& entry) {
  if (entry.IsDir) return "Folder";
  const std::string& name = entry.Name;
  const size_t dot = name.find_last_of("./");
  if (dot == std::string::npos || name[dot] != '.' || dot + 1 == name.size()) return "File";
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  std::string upper;
  upper.reserve(ext.size());
  for (size_t at = 0; at < ext.size();) unicode::appendRune(upper, unicode::simpleUpper(unicode::nextRune(ext, at)));
  return upper;
}

bool rowBefore(const wire::DirEntry& a, const wire::DirEntry& b, paneSort sort) {
  if (a.IsDir != b.IsDir) return a.IsDir;
  int order = compareByKey(a, b, sort.key);
  if (order == 0) order = naturalFoldCompare(a.Name, b.Name);
  return sort.asc ? order < 0 : order > 0;
}

const std::vector<wire::DirEntry>& sorted(sortedCache& cache, const std::vector<wire::DirEntry>& entries, int64_t ver,
                                          paneSort sort, sortCounter* counter) {
  if (cache.valid && cache.ver == ver && cache.sort == sort) return cache.entries;
  cache.entries.assign(entries.begin(), entries.end());  // keeps the storage of the last sort
  if (counter) {
    std::stable_sort(cache.entries.begin(), cache.entries.end(), [&](const auto& a, const auto& b) {
      ++counter->comparisons;
      return rowBefore(a, b, sort);
    });
  } else {
    std::stable_sort(cache.entries.begin(), cache.entries.end(),
                     [sort](const auto& a, const auto& b) { return rowBefore(a, b, sort); });
  }
  cache.ver = ver;
  cache.sort = sort;
  cache.valid = true;
  return cache.entries;
}

const std::vector<wire::DirEntry>& get(visCache& cache, const std::vector<wire::DirEntry>& sortedEntries, int64_t ver,
                                       paneSort sort, bool showHidden, std::string_view filter) {
  const auto srcLen = static_cast<int64_t>(sortedEntries.size());
  if (cache.made && cache.ver == ver && cache.sort == sort && cache.hidden == showHidden && cache.filter == filter &&
      cache.srcLen == srcLen) {
    return cache.out;
  }
  if (showHidden) {
    cache.out = filterEntries(sortedEntries, filter);
  } else {
    std::vector<wire::DirEntry> shown;
    shown.reserve(sortedEntries.size());
    std::copy_if(sortedEntries.begin(), sortedEntries.end(), std::back_inserter(shown),
                 [](const wire::DirEntry& e) { return !isHiddenEntry(e); });
    cache.out = filterEntries(shown, filter);
  }
  cache.ver = ver;
  cache.sort = sort;
  cache.hidden = showHidden;
  cache.filter = std::string(filter);
  cache.srcLen = srcLen;
  cache.made = true;
  return cache.out;
}

std::vector<wire::DirEntry> filterEntries(const std::vector<wire::DirEntry>& entries, std::string_view filter) {
  const std::string_view wanted = base::trimSpace(filter);
  if (wanted.empty()) return entries;
  std::vector<wire::DirEntry> kept;
  for (const wire::DirEntry& e : entries) {
    if (containsFold(e.Name, wanted)) kept.push_back(e);
  }
  return kept;
}

std::string fileItemCount(const wire::DirEntry& entry) {
  if (!entry.IsDir) return humanSize(entry.Size);
  if (entry.Items == 1) return "1 item";
  if (entry.Items >= 2) return base::format("%d items", entry.Items);
  return "—";
}

std::string zvnFileDate(int64_t mtime) {
  if (mtime <= 0) return "—";
  static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto when = static_cast<std::time_t>(mtime);
  std::tm local{};
  if (!localtime_r(&when, &local)) return "—";  // beyond what the calendar functions take
  return base::format("%02d %s %02d:%02d", local.tm_mday, kMonths[static_cast<size_t>(local.tm_mon) % 12],
                      local.tm_hour, local.tm_min);
}

}  // namespace viewerapp
