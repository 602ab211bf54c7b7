// Spanning a session's window over every display: the request's rule, the loop's entry (after
// leaving full screen), the maximise control's exit, and the size memory kept still meanwhile.
// The platform side is the real one over fake window services with two screens side by side.
#include "desk_fixture.h"
#include "platform/fake_window_services.h"
#include "platform/native_window.h"
#include "spanwin/spanwin.h"

namespace viewerapp::desk_testing {
namespace {

using platform::FrameRect;

constexpr FrameRect kBefore{100, 200, 1040, 680};
constexpr FrameRect kUnion{0, 0, 3200, 1080};

class SpanFixture : public DeskTest {
 protected:
  SpanFixture() {
    services_->setScreens({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}});
    services_->setWindows({{3, true, kBefore}});
    services_->setKeyWindow(3);
    platform::setWindowServices(services_);
    displays_ = 2;
    // The real span over the fake services; the window's actions show when it happened.
    env_.spanEnter = [this] {
      ++spanEnters_;
      if (window_ != nullptr) window_->actions.push_back("span");
      auto token = spanwin::Enter();
      return token ? spanResult{*token, std::nullopt} : spanResult{0, token.error()};
    };
    env_.spanExit = [this](uintptr_t token) {
      spanExits_.push_back(token);
      (void)spanwin::Exit(token);
    };
  }
  ~SpanFixture() override {
    (void)platform::qvrSpanExit(3);  // saved frames are the process's
    platform::setWindowServices(nullptr);
  }

  // The main window showing one tab.
  tab* show() {
    StartOpts opts;
    opts.autoConnect = true;
    desk_ = openMain(makeTab("10.0.0.7"), opts);
    if (!desk_) return nullptr;
    window_ = &windowOf(*desk_);
    return desk_->tabs[0].get();
  }
  void settle() {
    desk_->invalidate();
    desktop_.settle();
  }
  FrameRect frame() { return services_->window(3).value().frame; }

  std::shared_ptr<platform::FakeWindowServices> services_ = std::make_shared<platform::FakeWindowServices>();
  std::shared_ptr<deskWindow> desk_;
  FakeWindow* window_ = nullptr;
};

TEST_F(SpanFixture, TheWishSpansAtTheNextFrameAndMaximiseRestoresAndMaximisesInOnePress) {
  tab* t = show();
  ASSERT_TRUE(t);
  ui& u = *t->ui;
  ASSERT_TRUE(process_.multiMon) << "read when the loop started";

  u.spanNow();
  EXPECT_TRUE(u.spanAll);
  settle();
  EXPECT_TRUE(u.isSpanned);
  EXPECT_EQ(u.spanToken, 3u);
  EXPECT_EQ(frame(), kUnion);

  // A second request while spanned changes nothing.
  u.spanNow();
  settle();
  EXPECT_EQ(spanEnters_.load(), 1);

  // The stretched window records neither its size nor its place.
  geometry_.puts.clear();
  geometry_.remembered.clear();
  const int winW = t->app->prefsCopy().winW;
  window_->resizePx({3200, 1080});
  settle();
  EXPECT_TRUE(geometry_.puts.empty());
  EXPECT_TRUE(geometry_.remembered.empty());
  EXPECT_EQ(t->app->prefsCopy().winW, winW);

  // One press on the maximise control: back to the saved frame, then maximised.
  window_->actions.clear();
  clickOn(*desk_, &desk_->maxBtn);
  EXPECT_EQ(spanExits_, std::vector<uintptr_t>{3});
  EXPECT_EQ(frame(), kBefore);
  EXPECT_FALSE(u.isSpanned);
  EXPECT_FALSE(u.spanAll);
  EXPECT_EQ(u.spanToken, 0u);
  EXPECT_EQ(std::count(window_->actions.begin(), window_->actions.end(), "mode maximized"), 1);
}

TEST_F(SpanFixture, OneDisplayMeansNothingUntilAConfigurationEventCountsASecond) {
  displays_ = 1;
  tab* t = show();
  ASSERT_TRUE(t);
  ui& u = *t->ui;
  u.spanNow();
  EXPECT_FALSE(u.spanAll);
  settle();
  EXPECT_EQ(spanEnters_.load(), 0);
  EXPECT_EQ(frame(), kBefore);

  // A display plugged in counts from the next configuration event.
  displays_ = 2;
  u.spanNow();
  EXPECT_FALSE(u.spanAll) << "not yet read";
  window_->resizePx({1000, 650});
  settle();
  u.spanNow();
  EXPECT_TRUE(u.spanAll);
}

TEST_F(SpanFixture, FromFullScreenTheWindowLeavesItFirstThenSpans) {
  tab* t = show();
  ASSERT_TRUE(t);
  ui& u = *t->ui;
  u.wantFullscreen = true;
  settle();
  ASSERT_TRUE(u.isFullscreen);

  window_->actions.clear();
  u.spanNow();
  EXPECT_FALSE(u.wantFullscreen);
  settle();
  EXPECT_TRUE(u.isSpanned);
  EXPECT_EQ(frame(), kUnion);
  const auto& acts = window_->actions;
  const auto windowed = std::find(acts.begin(), acts.end(), "mode windowed");
  const auto span = std::find(acts.begin(), acts.end(), "span");
  ASSERT_NE(windowed, acts.end());
  ASSERT_NE(span, acts.end());
  EXPECT_LT(windowed, span);
  EXPECT_EQ(std::count(acts.begin(), span, "decorated 0"), 2) << "the title bar is gone before the span";
  EXPECT_EQ(std::count(acts.begin(), acts.end(), "span"), 1);
}

TEST_F(SpanFixture, WithoutAWindowTheWishIsDropped) {
  tab* t = show();
  ASSERT_TRUE(t);
  ui& u = *t->ui;
  services_->setWindows({});
  u.spanNow();
  settle();
  EXPECT_EQ(spanEnters_.load(), 1);
  EXPECT_FALSE(u.spanAll);
  EXPECT_FALSE(u.isSpanned);
  EXPECT_EQ(u.spanToken, 0u);
  EXPECT_FALSE(spanwin::Enter()) << "the platform side says so too";
  EXPECT_EQ(spanwin::Enter().error().text(), "spanwin: no key window to span");
}

}  // namespace
}  // namespace viewerapp::desk_testing
