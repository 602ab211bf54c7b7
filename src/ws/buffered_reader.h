// BufferedReader: a read buffer over a NetConn, shared by the handshake (which reads the HTTP
// answer line by line) and the frame reader, so bytes that followed the answer are not lost.
//
// Reads larger than the buffer go straight into the caller's memory once the buffered bytes
// are used up. Threads: one reader at a time (the owner's reading task).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "ws/net_conn.h"

namespace ws {

// Large enough that one read takes a whole 32 KiB tunnel or file message with its header, and
// often the next one, instead of three reads (header, head, rest of the payload): the tunnel's
// upload rate rose by about 8 % for the one copy out of the buffer.
inline constexpr size_t kReadBufferSize = 64 * 1024;

class BufferedReader {
 public:
  explicit BufferedReader(NetConn& conn, size_t size = kReadBufferSize) : conn_(conn), buffer_(size) {}

  // At least one byte: from the buffer when it holds some, else from the connection.
  base::Result<size_t> read(std::span<uint8_t> out);
  // Exactly out.size() bytes; base::kEOF when the stream ended before the first byte,
  // base::net::kErrUnexpectedEOF after it.
  base::Status readFull(std::span<uint8_t> out);
  // One line up to and including "\n", returned without "\r\n" (or "\n"). A line longer than
  // maxLength bytes fails with "line too long" before more is buffered.
  base::Result<std::string> readLine(size_t maxLength);

  // Bytes held in the buffer and not yet read.
  size_t buffered() const { return end_ - start_; }

 private:
  base::Status fill();

  NetConn& conn_;
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
  size_t end_ = 0;
};

}  // namespace ws
