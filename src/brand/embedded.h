// The files built into brand (the three faces, the font licence, the licence texts). Internal.
#pragma once

#include <span>

#include "base/embedded.h"

namespace brand::detail {
std::span<const base::EmbeddedFile> embeddedFiles();
}  // namespace brand::detail
