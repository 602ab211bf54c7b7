// How much memory a process holds: the resident bytes of its mappings (/proc/<pid>/smaps),
// leaving out the address sanitizer's shadow.
//
// The sanitizer keeps one shadow byte per eight bytes the program touched and never gives shadow
// pages back, so a process that copied a 1 GiB picture keeps 128 MiB of shadow after the picture
// is gone. That is the sanitizer's bookkeeping, not the program's memory: the shadow range of
// x86-64 (from 0x7fff8000 to 0x10007fff8000) holds nothing else in any build, so leaving it out
// makes the same figure hold with and without the sanitizer.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace testsupport {

// The resident bytes of process `pid` (0: this process) outside the sanitizer's shadow; -1 when
// they cannot be read.
int64_t residentBytes(pid_t pid = 0);

}  // namespace testsupport
