// The desk windows' geometry over the geometry store ("windows.json") and the placement of a
// live window: what deskGeometry asks, answered by wingeom and winplace.
// Thread: any; the store and the placement do their own locking and thread hops.
#pragma once

#include "viewerapp/window/desk_geometry.h"
#include "wingeom/store.h"

namespace viewerapp {

// The geometry of a store (the process's, unless given).
class winplaceGeometry final : public deskGeometry {
 public:
  explicit winplaceGeometry(wingeom::Store& store = wingeom::processStore()) : store_(store) {}

  std::optional<storedGeometry> get(const std::string& name) override;
  void putSize(const std::string& name, int w, int h, const std::string& mode) override;
  void flush() override { store_.Flush(); }
  void forget() override { store_.Forget(); }
  bool fresh(const std::string& name) override { return store_.Fresh(name); }
  bool resetRequested() override { return store_.Requested(); }
  void reset() override { store_.Reset(); }
  bool openMaximized(const std::string& name) override;
  void remember(gx::Window& window, const std::string& name) override;
  bool restore(gx::Window& window, const std::string& name) override;
  std::optional<std::pair<float, float>> firstSize(float pxPerDp) override;

 private:
  wingeom::Store& store_;
};

// The process's geometry (never destroyed).
deskGeometry& processGeometry();

}  // namespace viewerapp
