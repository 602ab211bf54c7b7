// Pixels read back from a real window (OpenGL rows, the bottom row first) written as a PNG to
// look at, in the folder an environment variable names (the current folder when it is unset).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Returns the path written (or tried).
std::string writeReadbackPng(const std::vector<uint8_t>& rgba, int width, int height, const char* dirVariable,
                             const std::string& name);

}  // namespace testsupport
