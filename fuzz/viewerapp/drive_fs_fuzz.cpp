// The drive's readdir, getattr and read over a call layer that answers every call with the input,
// read as an "fsx-r" control message. Properties: never crash; the names given to the listing
// are never empty, ".", ".." or hold "/" or NUL (after "." and ".." themselves), nor a name a
// download refuses (a control character, a bidirectional override, a line separator, only
// invisible characters), and never the same name twice; every answer is 0, ENOENT or EIO;
// attributes are a folder or a file with a size that is not negative; a read fills no more than
// its buffer, whatever the host sends.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "transfer/transfer.h"
#include "viewerapp/files/fusefs.h"
#include "wire/codec.h"

using namespace viewerapp;

namespace {

void checkAttributes(const struct stat& st) {
  if (st.st_mode != kDriveFolderMode && st.st_mode != kDriveFileMode) std::abort();
  if (st.st_size < 0) std::abort();
}

// Every call answered with the same text.
class answersWith final : public fsxCalls {
 public:
  explicit answersWith(std::string_view text) : text_(text) {}
  base::Result<wire::Msg> fsxCall(wire::Msg) override { return wire::decodeMsg(text_); }

 private:
  std::string_view text_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  driveFS fs(std::make_shared<answersWith>(text), "/srv/share/", base::systemClock());

  int filled = 0;
  std::set<std::string> names;
  const int listed = fs.readdir("/docs", [&](const char* name, const struct stat* st) {
    const size_t length = std::strlen(name);
    if (filled++ < 2) {
      if (std::string_view(name) != (filled == 1 ? "." : "..") || st != nullptr) std::abort();
      return false;
    }
    if (length == 0 || std::string_view(name) == "." || std::string_view(name) == ".." ||
        std::strchr(name, '/') != nullptr || transfer::isRefusedName(name) || st == nullptr)
      std::abort();
    if (!names.insert(name).second) std::abort();
    checkAttributes(*st);
    return false;
  });
  if (listed != 0 && listed != -EIO) std::abort();

  for (const char* path : {"/docs", "/docs/a.txt", "/"}) {
    struct stat st {};
    const int looked = fs.getattr(path, &st);
    if (looked != 0 && looked != -ENOENT && looked != -EIO) std::abort();
    if (looked == 0) checkAttributes(st);
  }

  // The same answer to every piece: a read ends at its buffer's end, an empty answer or an error.
  char buffer[16];
  const int read = fs.read("/docs/a.txt", buffer, sizeof(buffer), 0);
  if (read != -EIO && (read < 0 || read > static_cast<int>(sizeof(buffer)))) std::abort();
  return 0;
}
