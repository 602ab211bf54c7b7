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
  // The digest in hex; the stream starts afresh afterwards.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The hex SHA-256 of a whole file on this machine.
base::Result<std::string> sha256OfFile(const std::string& diskPath);

}  // namespace fakehost
