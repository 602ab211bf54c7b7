// Feeds arbitrary bytes to the parser of the HTTP answer to the upgrade request, then to the
// body reader and the upgrade checks. Nothing may crash, and the caps on headers and the kept
// body must hold.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ws/http_response.h"
#include "wstest/memory_conn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wstest::MemoryConn memory(std::string(reinterpret_cast<const char*>(data), size),
                            wstest::MemoryConn::KeepWrites::No);
  ws::BufferedReader reader(memory);
  auto response = ws::readResponseHead(reader);
  if (!response) return 0;
  if (response->headers.size() >= ws::kMaxHeaderLines) __builtin_trap();
  if (response->statusCode < 0 || response->statusCode > 999) __builtin_trap();
  if (response->statusCode != 101) ws::readBodyPrefix(reader, *response);
  if (response->body.size() > ws::kMaxBodyKept) __builtin_trap();
  (void)ws::checkUpgrade(*response, "dGhlIHNhbXBsZSBub25jZQ==");
  return 0;
}
