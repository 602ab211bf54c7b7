// Sessions with the real files object for the pane tests: on the test's clock, with an in-memory
// link on which the test plays the host (its requests read through HostInbox, its answers sent
// with answer()).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/format.h"
#include "viewerapp/files/test_saver.h"
#include "viewerapp/files/files.h"
#include "viewerapp/files/sent_wait.h"
#include "viewerapp/session/app_fixture.h"
#include "wire/codec.h"

namespace viewerapp::testing_support {

class PaneTest : public SessionTest {
 protected:
  AppServices withFiles(filesOptions options = {}) {
    AppServices out = services(&manualClock_);
    out.scheduler = &manualScheduler();
    options.fsxGate = &gate_;
    if (options.saver == nullptr) options.saver = &testXferSaver();
    out.makeFiles = [options](App& app) { return std::make_unique<Files>(app, options); };
    return out;
  }

  // A session on a pipe link, accepted by the host; the listing it asks for on acceptance is
  // answered with the drive list, so that nothing is pending when the test begins.
  std::shared_ptr<App> accepted(KeyedPipe& pipe, HostInbox& inbox, filesOptions options = {}) {
    auto app = makeApp("10.0.0.5", 9150, withFiles(std::move(options)));
    app->setState(kStateConnecting, "");
    EXPECT_TRUE(app->startSession(pipe.link));
    app->onCtrl(consent("accepted"));
    EXPECT_EQ(app->state(), kStateConnected);
    const wire::Msg first = awaitSent(inbox, "fs-list");
    wire::Msg drives = msg("fs-listing");
    drives.ID = first.ID;
    app->onCtrl(drives);
    return app;
  }

  static size_t countSent(HostInbox& inbox, const std::string& kind) {
    size_t count = 0;
    for (const auto& m : inbox.sent()) count += m.Kind == kind ? 1 : 0;
    return count;
  }

  // The host's answer to a remote file call.
  static void answer(KeyedPipe& pipe, const wire::Msg& request, wire::Msg reply = {}) {
    reply.Kind = "fsx-r";
    reply.ID = request.ID;
    pipe.hostSend(kChannelControl, wire::encode(reply));
  }

  static Files& filesOf(App& app) { return static_cast<Files&>(app.files()); }

  fsxLogGate gate_;
};

}  // namespace viewerapp::testing_support
