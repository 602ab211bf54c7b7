#include "viewerapp/files/pane_model.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <memory>
#include <mutex>

#include "base/format.h"
#include "base/task.h"
#include "base/text.h"
#include "uitext/uitext.h"
#include "viewerapp/files/natural_order.h"
#include "viewerapp/files/peer_listing.h"
#include "viewerapp/files/unicode_text.h"
#include "viewerapp/kit/format_helpers.h"
#include "viewerapp/session/app.h"

namespace viewerapp {
namespace {

bool isHiddenEntry(const wire::DirEntry& entry) { return entry.Hidden || entry.Name.starts_with('.'); }

// -1, 0 or 1 for the key alone, before the name decides.
int compareByKey(const wire::DirEntry& a, const wire::DirEntry& b, sortKey key) {
  switch (key) {
    case sortKey::Name:
      return 0;
    case sortKey::Size:
      return cmpInt64(a.Size, b.Size);
    case sortKey::Modified:
      return cmpInt64(a.Mtime, b.Mtime);
    case sortKey::Type: {
      const int order = fileType(a).compare(fileType(b));
      return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
  }
  return 0;
}

}  // namespace

int cmpInt64(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

std::string fileType(const wire::DirEntry& entry) {
  if (entry.IsDir) return "Folder";
  const std::string& name = entry.Name;
  const size_t dot = name.find_last_of("./");
  if (dot == std::string::npos || name[dot] != '.' || dot + 1 == name.size()) return "File";
  std::string_view ext = std::string_view(name).substr(dot + 1);
  ext = ext.substr(0, base::utf8Floor(ext, kMaxShownNameBytes));  // a host's name may be megabytes long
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

// [SECTION] Sorting

// The sort of a long listing on its task, and its result until a frame takes it.
// Thread: the window task and the job's task; mu guards everything but the task.
struct paneSortJob {
  std::mutex mu;
  int64_t ver = 0;       // (mu) the listing and the order asked for last
  paneSort sort;         // (mu)
  bool asked = false;    // (mu)
  bool done = false;     // (mu) `rows` holds that listing sorted
  std::vector<wire::DirEntry> rows;  // (mu)
  base::CoalescedTask task{"pane-sort"};
};

namespace {

void sortRows(std::vector<wire::DirEntry>& rows, paneSort sort, sortCounter* counter) {
  if (counter) {
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
      ++counter->comparisons;
      return rowBefore(a, b, sort);
    });
    return;
  }
  std::stable_sort(rows.begin(), rows.end(), [sort](const auto& a, const auto& b) { return rowBefore(a, b, sort); });
}

void keep(sortedCache& cache, int64_t ver, paneSort sort) {
  cache.ver = ver;
  cache.sort = sort;
  cache.valid = true;
}

}  // namespace

const std::vector<wire::DirEntry>& sorted(sortedCache& cache, const std::vector<wire::DirEntry>& entries, int64_t ver,
                                          paneSort sort, sortCounter* counter) {
  if (cache.valid && cache.ver == ver && cache.sort == sort) return cache.entries;
  cache.entries.assign(entries.begin(), entries.end());  // keeps the storage of the last sort
  sortRows(cache.entries, sort, counter);
  keep(cache, ver, sort);
  return cache.entries;
}

const std::vector<wire::DirEntry>& sorted(sortedCache& cache, const dirListing& entries, int64_t ver, paneSort sort,
                                          std::function<void()> whenSorted) {
  if (cache.valid && cache.ver == ver && cache.sort == sort) return cache.entries;
  if (entries.size() <= kSortInFrameRows) return sorted(cache, entries.all(), ver, sort);
  if (!cache.job) cache.job = std::make_shared<paneSortJob>();
  paneSortJob& job = *cache.job;
  std::lock_guard lock(job.mu);
  if (job.asked && job.ver == ver && job.sort == sort) {
    if (!job.done) return entries.all();  // as it came, until its sort is there
    cache.entries = std::move(job.rows);
    job.rows = {};
    job.asked = job.done = false;
    keep(cache, ver, sort);
    return cache.entries;
  }
  job.ver = ver;
  job.sort = sort;
  job.asked = true;
  job.done = false;
  job.rows = {};
  auto started = job.task.request([weak = std::weak_ptr<paneSortJob>(cache.job), entries, ver, sort,
                                   whenSorted = std::move(whenSorted)] {
    std::vector<wire::DirEntry> rows(entries.begin(), entries.end());
    sortRows(rows, sort, nullptr);
    auto job = weak.lock();
    if (!job) return;  // the pane went meanwhile
    {
      std::lock_guard lock(job->mu);
      if (!job->asked || job->ver != ver || !(job->sort == sort)) return;  // a newer listing or order is asked for
      job->rows = std::move(rows);
      job->done = true;
    }
    whenSorted();
  });
  if (!started) {
    job.asked = false;
    return sorted(cache, entries.all(), ver, sort);  // no task to spare: sorted here, late rather than never
  }
  return entries.all();
}

std::function<void()> redrawWhenSorted(const std::weak_ptr<App>& session) {
  return [session] {
    if (auto alive = session.lock()) alive->invalidate();
  };
}

const std::vector<wire::DirEntry>& get(visCache& cache, const std::vector<wire::DirEntry>& sortedEntries, int64_t ver,
                                       paneSort sort, bool showHidden, std::string_view filter) {
  const auto srcLen = static_cast<int64_t>(sortedEntries.size());
  const void* src = sortedEntries.data();
  if (cache.made && cache.src == src && cache.ver == ver && cache.sort == sort && cache.hidden == showHidden &&
      cache.filter == filter && cache.srcLen == srcLen) {
    return cache.out;
  }
  // One copy of each row that is not hidden, then the filter in place: a listing may hold a
  // million.
  cache.out.clear();
  cache.out.reserve(sortedEntries.size());  // most folders show all their rows: one allocation, no regrowth
  for (const wire::DirEntry& e : sortedEntries) {
    if (showHidden || !isHiddenEntry(e)) cache.out.push_back(e);
  }
  cache.out = filterEntries(std::move(cache.out), filter);
  cache.src = src;
  cache.ver = ver;
  cache.sort = sort;
  cache.hidden = showHidden;
  cache.filter = std::string(filter);
  cache.srcLen = srcLen;
  cache.made = true;
  return cache.out;
}

std::vector<wire::DirEntry> filterEntries(std::vector<wire::DirEntry> entries, std::string_view filter) {
  const std::string_view wanted = base::trimSpace(filter);
  if (wanted.empty()) return entries;
  std::erase_if(entries, [&](const wire::DirEntry& e) { return !containsFold(e.Name, wanted); });
  return entries;
}

std::string fileItemCount(const wire::DirEntry& entry) {
  if (!entry.IsDir) return humanSize(entry.Size);
  // In the interface language; the format is translated before it is filled.
  if (entry.Items == 1) return std::string(uitext::T("1 item"));
  if (entry.Items >= 2) return base::format(uitext::T("%d items"), entry.Items);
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
