// DoNothingFileServices: the files subsystem as it stands before it is built. Nothing is listed,
// queued, resumed or mounted; file data from the host is dropped; no transfer ever holds the
// link. The files work replaces it through AppServices::makeFiles.
// Stateless; any thread.
#pragma once

#include "viewerapp/session/file_services.h"

namespace viewerapp {

class DoNothingFileServices final : public FileServices {
 public:
  void linkInstalled() override {}
  void transferWorker(std::shared_ptr<client>) override {}  // nothing is ever queued
  void onFile(bool, std::span<const uint8_t>) override {}
  void onFileResult(const wire::Msg&) override {}
  void onFsxAnswer(const wire::Msg&) override {}          // nobody waits for an answer
  bool errorConcernsDownload(const std::string&, const std::string&) override { return false; }
  void localBrowse(const std::string&, const std::string&) override {}
  void remoteBrowse(const std::string&, const std::string&) override {}
  void offerResume() override {}
  void signalDL(std::optional<base::Error>) override {}
  void closeDownloadFile() override {}
  bool transferHoldsLink() override { return false; }
  void stopDrive() override {}
  void resetForNewTarget() override {}
};

}  // namespace viewerapp
