// SHA-256 over bytes that arrive in pieces (an upload's chunks, a kept partial copy), as the 64
// lower-case hex digits the file channel carries. One owner at a time; no threads of its own.
// FileRangeHash hashes part of a file on a thread of its own (a download's run, beside its
// sending).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"

namespace fakehost {

class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(Sha256Stream&&) noexcept;
  Sha256Stream& operator=(Sha256Stream&&) noexcept;

  void add(std::span<const uint8_t> bytes);
  void add(std::string_view bytes);
  // Bytes [from, to) of the file, or up to its end when it is shorter, read with pread (the
  // file's own offset stays where it was). A stop ends it early, with the bytes so far added.
  base::Status addFile(int fd, int64_t from, int64_t to, std::stop_token stop = {});
  // The digest in hex; the stream starts afresh afterwards.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The SHA-256 of bytes [from, to) of an open file (up to its end when it is shorter), read and
// hashed on a thread of its own from construction; the file must stay open until hex() returns
// or the object is gone. Destroyed unfinished, the thread stops at its next piece.
class FileRangeHash {
 public:
  FileRangeHash(int fd, int64_t from, int64_t to);
  // Waits for the thread. A read error gives the error's text instead of a digest, which no
  // viewer takes for a checksum.
  std::string hex();

 private:
  std::string hex_;
  std::jthread thread_;  // last: writes hex_
};

}  // namespace fakehost
