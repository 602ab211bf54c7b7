/*
 * Wraps an answer known at once as a reply, so callers wait on it as on a sent call; wait() moves
 * the answer out, once.
 */
#include "viewerapp/files/drive_calls.h"

namespace viewerapp {
namespace {

class ready final : public driveReply {
 public:
  explicit ready(base::Result<wire::Msg> answer) : answer_(std::move(answer)) {}
  base::Result<wire::Msg> wait() override { return std::move(answer_); }

 private:
  base::Result<wire::Msg> answer_;
};

}  // namespace

std::unique_ptr<driveReply> readyReply(base::Result<wire::Msg> answer) {
  return std::make_unique<ready>(std::move(answer));
}

}  // namespace viewerapp
