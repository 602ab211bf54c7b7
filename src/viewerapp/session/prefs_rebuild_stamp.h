// The count of rebuilds of the preference file, kept in its lock file: a program that finds the
// file damaged or missing at a save writes it again from what it knows, and counts that; the other
// programs on the folder see the count move at their next save and put their own fields back
// (OwnFields). Read and written only while the lock file is held; the lock file is never
// replaced (the others lock that very file), so the count is written in place.
#pragma once

#include <string>

#include "base/result.h"

namespace viewerapp {

// The count as the lock file holds it: its text, "" for none or for anything unreadable.
std::string readRebuildStamp(const std::string& lockPath);

// The next count after `stamp`.
std::string nextRebuildStamp(const std::string& stamp);

base::Status writeRebuildStamp(const std::string& lockPath, const std::string& stamp);

}  // namespace viewerapp
