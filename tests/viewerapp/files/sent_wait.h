// Waiting for what the viewer sent to the host the test plays, in the file tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "viewerapp/session/app_fixture.h"
#include "wire/msg.h"

namespace viewerapp::testing_support {

// The host's `skip`+1-th message of `kind`, once it has come.
inline wire::Msg awaitSent(HostInbox& inbox, const std::string& kind, size_t skip = 0) {
  wire::Msg found;
  EXPECT_TRUE(eventually([&] {
    size_t seen = 0;
    for (const auto& m : inbox.sent())
      if (m.Kind == kind && seen++ == skip) {
        found = m;
        return true;
      }
    return false;
  })) << kind << " never sent";
  return found;
}

}  // namespace viewerapp::testing_support
