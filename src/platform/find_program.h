// platform::findProgram: where a helper program (a sound player, xclip) is, looked up the way the
// viewer starts helpers: by absolute path, found only in absolute entries of a search path.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The absolute path of `name` in the first absolute entry of `searchPath` (":"-separated) that
// holds an executable regular file of that name; "" when none does. Empty and relative entries
// are skipped: they would make what runs depend on the folder the viewer was started in. A name
// with a "/" is no program name and is never found.
std::string findProgram(std::string_view name, std::string_view searchPath);

}  // namespace platform
