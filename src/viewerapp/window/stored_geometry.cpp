/*
 * Translates between the viewer's geometry types and those of the store and the placement. Calls
 * by name go to store_, while remembering and restoring a live window go through a temporary
 * winplace::Window made from its owning thread and the same store. A missing record or first size
 * is passed on as no value.
 */
#include "viewerapp/window/stored_geometry.h"

#include "gx/window.h"
#include "winplace/winplace.h"

namespace viewerapp {

std::optional<storedGeometry> winplaceGeometry::get(const std::string& name) {
  const auto record = store_.Get(name);
  if (!record) return std::nullopt;
  return storedGeometry{int(record->W), int(record->H), record->Mode};
}

void winplaceGeometry::putSize(const std::string& name, int w, int h, const std::string& mode) {
  // Only size and mode are filled in; the record's other fields keep their defaults.
  wingeom::Geometry record;
  record.W = w;
  record.H = h;
  record.Mode = mode;
  store_.Put(name, record);
}

bool winplaceGeometry::openMaximized(const std::string& name) {
  // The screens are listed anew on each call, so the answer follows the displays present now.
  const std::vector<winplace::Rect> screens = winplace::Screens();
  return store_.OpenMaximized(name, screens);
}

void winplaceGeometry::remember(gx::Window& window, const std::string& name) {
  winplace::Window(window.owningThread(), store_).Remember(name);
}

bool winplaceGeometry::restore(gx::Window& window, const std::string& name) {
  return winplace::Window(window.owningThread(), store_).Restore(name).has_value();
}

std::optional<std::pair<float, float>> winplaceGeometry::firstSize(float pxPerDp) {
  const auto size = winplace::FirstSize(pxPerDp);
  if (!size) return std::nullopt;
  return std::pair{float(size->width), float(size->height)};
}

deskGeometry& processGeometry() {
  static auto* geometry = new winplaceGeometry();
  return *geometry;
}

}  // namespace viewerapp
