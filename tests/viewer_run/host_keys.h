// What a host got from the keyboard, as lines a run compares with what was typed.
#pragma once

#include <string>
#include <vector>

#include "fakehost/message_log.h"

namespace viewerrun {

// The host's "key" and "text" messages as "key CODE down|up" and "text ...", in order, texts that
// follow each other joined: how the characters were cut into messages is the window's affair,
// their place between the keys is not.
std::vector<std::string> hostKeysAndText(const fakehost::MessageLog& log);
// The lines joined with ", " for a message.
std::string joinedLines(const std::vector<std::string>& lines);

}  // namespace viewerrun
