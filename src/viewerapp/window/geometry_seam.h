// The window geometry as the desk window sees it until the geometry store and the placement are
// in place: nothing is remembered between runs and windows stay where the system puts them.
// Thread: any.
#pragma once

#include "viewerapp/window/desk_geometry.h"

namespace viewerapp {

// The process's geometry (never destroyed).
deskGeometry& processGeometry();

}  // namespace viewerapp
