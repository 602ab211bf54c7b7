// SHA-256 over bytes that arrive in pieces (an upload's chunks, a download's run), as the 64
// lower-case hex digits the file channel carries. One owner at a time; no threads of its own.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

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
  // The file's first `length` bytes (all of it when negative), read from its start with pread:
  // the file's own offset stays where it was.
  base::Status addFile(int fd, int64_t length = -1);
  // The digest in hex; the stream starts afresh afterwards.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace fakehost
