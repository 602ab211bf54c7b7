/*
 * Sends calls through an fsxClient, turning a failed send into a ready reply with its error, so
 * callers meet failures only in wait(). The client is captured by reference and must outlive the
 * function.
 */
#include "viewerapp/files/drive_fsx.h"

namespace viewerapp {
namespace {

class fsxReply final : public driveReply {
 public:
  explicit fsxReply(fsxSent sent) : sent_(std::move(sent)) {}
  base::Result<wire::Msg> wait() override { return sent_.wait(); }

 private:
  fsxSent sent_;
};

}  // namespace

driveSend sendOverFsx(fsxClient& fsx) {
  return [&fsx](wire::Msg request) -> std::unique_ptr<driveReply> {
    auto sent = fsx.fsxSend(std::move(request));
    if (!sent) return readyReply(base::fail(sent.error()));
    return std::make_unique<fsxReply>(std::move(*sent));
  };
}

}  // namespace viewerapp
