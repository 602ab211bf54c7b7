// An "fsx-r" answer from the host, as arbitrary text through the control message decoder, read
// by every remote file call. Properties: never crash; a non-empty "error" fails every reading
// with exactly the host's text; undecodable data is never taken as bytes; sizes are never
// negative.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "viewerapp/files/fsx_replies.h"
#include "wire/codec.h"

using namespace viewerapp;

namespace {

template <class T>
void expectHostText(const base::Result<T>& result, const wire::Msg& reply) {
  if (reply.Error.empty()) return;
  if (result || result.error().text() != reply.Error || !result.error().is(kFsxHostFailed)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto reply = wire::decodeMsg(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!reply) return 0;

  expectHostText(fsxHostStatus(*reply), *reply);

  auto stat = fsxStatOf(*reply);
  expectHostText(stat, *reply);
  if (stat && stat->size < 0) std::abort();

  expectHostText(fsxVolumeOf(*reply), *reply);
  expectHostText(fsxCountOf(*reply), *reply);

  auto entries = fsxEntriesOf(wire::Msg(*reply));
  expectHostText(entries, *reply);
  if (entries && entries->size() != reply->Entries.size()) std::abort();

  auto bytes = fsxBytesOf(wire::Msg(*reply));
  expectHostText(bytes, *reply);
  if (bytes && !reply->DataError.empty()) std::abort();  // undecodable data is never taken as bytes

  auto drop = fsxDropPathOf(*reply);
  expectHostText(drop, *reply);
  return 0;
}
