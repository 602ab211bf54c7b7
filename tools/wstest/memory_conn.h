// MemoryConn: a ws::NetConn over memory. Reads serve a fixed input (then EOF); writes are kept
// one entry per write call, and every deadline set is recorded, so tests can see exactly how
// the client writes. Fuzz targets use it without keeping writes.
//
// Threads: every member is guarded by mutex_; any thread may call anything.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/net/errors.h"
#include "ws/net_conn.h"

namespace wstest {

class MemoryConn final : public ws::NetConn {
 public:
  enum class KeepWrites { Yes, No };

  explicit MemoryConn(std::string input = {}, KeepWrites keep = KeepWrites::Yes)
      : input_(std::move(input)), keep_(keep) {}

  base::Result<size_t> read(std::span<uint8_t> buffer) override;
  base::Status writeAll(std::span<const uint8_t> bytes) override;
  // Kept as one write, the pieces joined.
  base::Status writeGathered(std::span<const base::net::ConstBytes> pieces) override;
  base::Status close() override;
  void setReadDeadline(base::net::Deadline deadline) override;
  void setWriteDeadline(base::net::Deadline deadline) override;
  base::net::Address localAddress() const override { return {}; }
  base::net::Address remoteAddress() const override { return {}; }

  // Appends bytes that later reads will see.
  void feed(std::string_view bytes);

  std::vector<std::string> writes() const;
  std::string written() const;  // every write joined
  std::vector<base::net::Deadline> writeDeadlines() const;
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  std::string input_;
  size_t position_ = 0;
  KeepWrites keep_;
  std::vector<std::string> writes_;
  std::vector<base::net::Deadline> writeDeadlines_;
  bool closed_ = false;
};

}  // namespace wstest
