/*
 * Keeps the state shared by the desk windows and passes waiting tabs between them through one
 * locked list.
 */
#include "viewerapp/window/desk_process.h"

#include "viewerapp/window/tab.h"

namespace viewerapp {

// Defined here because destroying the list needs the complete tab type, which the header only
// declares.
deskProcess::deskProcess() = default;
deskProcess::~deskProcess() = default;

deskProcess& deskProcess::process() {
  static auto* state = new deskProcess();
  return *state;
}

void deskProcess::handBack(std::vector<std::unique_ptr<tab>> tabs) {
  std::lock_guard lock(pendingMu);
  for (auto& t : tabs) pendingTabs.push_back(std::move(t));
}

std::vector<std::unique_ptr<tab>> deskProcess::takePending() {
  std::lock_guard lock(pendingMu);
  std::vector<std::unique_ptr<tab>> taken = std::move(pendingTabs);
  pendingTabs.clear();
  return taken;
}

}  // namespace viewerapp
