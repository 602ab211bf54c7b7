// The transfers file of the files tests: one saver for the test process, writing into a private
// folder of its own, so that no test writes (or is offered rows from) the user's transfers file.
#pragma once

#include <cstdlib>
#include <string>

#include "viewerapp/files/xfer_saver.h"

namespace viewerapp::testing_support {

inline xferSaver& testXferSaver() {
  static xferSaver* saver = [] {
    std::string folder = "/tmp/zvn-test-transfers-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) folder = "/tmp";
    return new xferSaver({.where = [folder] { return xferStoreLocation{folder + "/qvr-viewer-transfers.json", true}; }});
  }();
  return *saver;
}

}  // namespace viewerapp::testing_support
