/*
 * Fills a string with `count` bytes from RAND_bytes; zero gives an empty string without calling
 * it.
 */
#include "base/random.h"

#include <openssl/rand.h>

namespace base {

Result<std::string> randomBytes(size_t count) {
  std::string bytes(count, '\0');
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
    return fail("random: the system random source failed");
  return bytes;
}

}  // namespace base
