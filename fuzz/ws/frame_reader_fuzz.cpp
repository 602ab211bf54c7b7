// Feeds arbitrary bytes to the WebSocket frame reader as the peer's stream. The first byte picks
// the role and the read limit. Whatever comes in, ReadMessage returns whole data messages within
// the limit or an error, and never crashes or allocates what a length field merely announces.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ws/conn.h"
#include "wstest/memory_conn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  constexpr int64_t kLimits[] = {0, 1, 125, 1000, 65'536, 1 << 20, 0, 4096};
  const ws::Role role = (data[0] & 1) != 0 ? ws::Role::Server : ws::Role::Client;
  const int64_t limit = kLimits[(data[0] >> 1) & 7];
  auto memory = std::make_unique<wstest::MemoryConn>(std::string(reinterpret_cast<const char*>(data) + 1, size - 1),
                                                     wstest::MemoryConn::KeepWrites::No);
  ws::ConnOptions options;
  options.random = [](size_t count) -> base::Result<std::string> { return std::string(count, '\x5A'); };
  ws::Conn conn(std::move(memory), role, std::move(options));
  conn.SetReadLimit(limit);
  // Every frame takes at least two bytes, so the input bounds the loop; the cap is a backstop.
  for (size_t i = 0; i <= size; ++i) {
    auto message = conn.ReadMessage();
    if (!message) break;
    if (message->opcode != ws::kText && message->opcode != ws::kBinary) __builtin_trap();
    if (limit > 0 && message->payload.size() > static_cast<size_t>(limit)) __builtin_trap();
  }
  return 0;
}
