/*
 * Role messages pass through here in two steps: one copies a message into bounded words and flags
 * without touching session state, the other moves that copy into the report and returns flags
 * worked out from the state it replaces.
 */
#include "viewerapp/session/host_report.h"

#include <algorithm>

#include "base/text.h"
#include "viewerapp/session/session_texts.h"

namespace viewerapp {

std::vector<std::string> keptHostCaps(const std::vector<std::string>& caps) {
  std::vector<std::string> kept;
  kept.reserve(std::min(caps.size(), kMaxHostCaps));
  for (size_t i = 0; i < caps.size() && i < kMaxHostCaps; ++i) {
    const std::string& word = caps[i];
    kept.push_back(word.substr(0, base::utf8Floor(word, kMaxHostCapBytes)));
  }
  return kept;
}

roleWords keptRole(const wire::Msg& role) {
  // The search for "delete" runs over the full list, so the word still counts as the 33rd entry,
  // which keptHostCaps drops.
  return {.control = role.Control,
          .noFiles = role.NoFiles,
          .capsGiven = !role.Caps.empty(),
          .deleteAllowed = std::find(role.Caps.begin(), role.Caps.end(), "delete") != role.Caps.end(),
          .caps = keptHostCaps(role.Caps),
          .folder = hostFolderLabel(role.Folder),
          .access = hostLabel(role.Access),
          .until = hostLabel(role.Until),
          .summary = hostLabel(role.Summary),
          .text = hostLabel(role.Text)};
}

roleChange applyRole(hostReport& report, bool& control, roleWords role, base::WallTime now) {
  // Taken before the assignments below; afterwards hadRole would always be true and newlyViewOnly
  // always false.
  const roleChange change{.hadRole = report.gotRole,
                          .hadControl = control,
                          .newlyViewOnly = role.noFiles && !report.hostNoFiles};
  control = role.control;
  report.gotRole = true;
  report.hostNoFiles = role.noFiles;
  // A role without capabilities leaves the earlier hostNoDelete standing.
  if (role.capsGiven) report.hostNoDelete = !role.deleteAllowed;
  report.hostCaps = std::move(role.caps);
  report.hostFolder = std::move(role.folder);
  // Must compare before the moves below overwrite the old texts; a repeated identical role keeps
  // its first time.
  if (role.access != report.accessLine || role.until != report.accessUntil) report.accessSince = now;
  report.accessLine = std::move(role.access);
  report.accessUntil = std::move(role.until);
  report.accessSummary = std::move(role.summary);
  return change;
}

}  // namespace viewerapp
