// A blank tab's connect form in the smallest window (680×420) and at 1280×800, at every text size,
// in English and in Spanish: no text of the form lies over another text or over a control it is
// not part of, both fields, the key's save and eye icons and both buttons are drawn whole inside
// the window once the wheel has brought them into view, and a click on "Test connection" and on
// "Connect securely" each reaches its own action. A field that takes the key focus by Tab is
// scrolled into view.
#include <algorithm>
#include <map>
#include <sstream>

#include "base/net/tcp.h"
#include "desk_fixture.h"
#include "support/text_boxes.h"
#include "uitext/uitext.h"
#include "viewerapp/window/tab_body.h"
#include "viewerapp/window/ui.h"

namespace viewerapp::desk_testing {
namespace {

constexpr gx::Point kSmallest{680, 420};
constexpr gx::Point kOrdinary{1280, 800};
// A window where the whole form stands at every text size: each control's height there is its
// whole height.
constexpr gx::Point kRoomy{2400, 1600};
constexpr float kWheelStepPx = 40;
constexpr int kMostWheelSteps = 60;

std::string describe(const gx::RectF& r) {
  std::ostringstream out;
  out << "(" << r.min.x << "," << r.min.y << ")-(" << r.max.x << "," << r.max.y << ")";
  return out.str();
}

bool within(const gx::RectF& outer, const gx::RectF& inner) {
  return inner.min.x >= outer.min.x - 0.5f && inner.min.y >= outer.min.y - 0.5f &&
         inner.max.x <= outer.max.x + 0.5f && inner.max.y <= outer.max.y + 0.5f;
}

bool overlap(const gx::RectF& a, const gx::RectF& b) {
  return std::min(a.max.x, b.max.x) > std::max(a.min.x, b.min.x) + 1 &&
         std::min(a.max.y, b.max.y) > std::max(a.min.y, b.min.y) + 1;
}

struct control {
  std::string name;
  gx::Tag tag;
};

class ConnectFormFitTest : public DeskTest {
 protected:
  ConnectFormFitTest() { env_.tabBody = tabView; }  // the session's real view under the bar
  ~ConnectFormFitTest() override { uitext::Set("en"); }

  std::vector<control> controlsOf(ui& u) {
    return {{"the target field", &u.hostEd.frame}, {"the key field", &u.e2eKeyEd.frame},
            {"the key's save icon", &u.e2eKeySaveBtn}, {"the key's eye icon", &u.eyeBtn},
            {"\"Test connection\"", &u.testBtn},      {"\"Connect securely\"", &u.connectBtn}};
  }

  gx::RectF window(const deskWindow& desk) {
    const gx::Point size = windowOf(desk).harness().options().size;
    return gx::RectF::ofSize(float(size.x), float(size.y));
  }

  // Each control's height where nothing cuts it.
  std::map<gx::Tag, float> wholeHeights(deskWindow& desk, ui& u) {
    windowOf(desk).resizePx(kRoomy);
    desktop_.settle();
    std::map<gx::Tag, float> heights;
    for (const control& c : controlsOf(u)) {
      const auto area = areaOf(desk, c.tag);
      EXPECT_TRUE(area) << c.name << " is not drawn in a roomy window";
      if (area) heights[c.tag] = area->h();
    }
    return heights;
  }

  bool whole(deskWindow& desk, gx::Tag tag, float height) {
    const auto area = areaOf(desk, tag);
    return area && within(window(desk), *area) && area->h() >= height - 0.5f;
  }

  // Turns the wheel over the middle of the tab's body, below the header.
  void wheel(deskWindow& desk, float dy) {
    const gx::RectF w = window(desk);
    windowOf(desk).harness().scroll({w.w() / 2, w.h() * 3 / 4}, {0, dy});
    desktop_.settle();
  }

  // Brings the control whole into the window with the wheel, from the form's top down, as a person
  // looks for it; false when no turn of the wheel shows it whole.
  bool bringIntoView(deskWindow& desk, gx::Tag tag, float height) {
    if (whole(desk, tag, height)) return true;
    for (int i = 0; i < kMostWheelSteps; ++i) wheel(desk, -kWheelStepPx * 4);
    for (int i = 0; i < kMostWheelSteps && !whole(desk, tag, height); ++i) wheel(desk, kWheelStepPx);
    return whole(desk, tag, height);
  }

  // The controls drawn whole apart from each other (the icons inside the key field, apart from
  // each other), and no text over another text or over a control it is not part of.
  void expectNothingOverAnything(deskWindow& desk, ui& u) {
    const auto boxes = testsupport::textBoxes(windowOf(desk).harness().ops());
    if (const auto clash = testsupport::firstOverlap(boxes)) {
      ADD_FAILURE() << "\"" << clash->first.text.substr(0, 40) << "\" and \"" << clash->second.text.substr(0, 40)
                    << "\" are drawn over each other at " << describe(clash->first.box);
    }
    std::vector<std::pair<control, gx::RectF>> drawnAt;
    for (const control& c : controlsOf(u)) {
      if (const auto area = areaOf(desk, c.tag)) drawnAt.emplace_back(c, *area);
    }
    for (const auto& [c, area] : drawnAt) {
      for (const auto& box : boxes) {
        if (overlap(box.box, area) && !within(area, box.box)) {
          ADD_FAILURE() << "\"" << box.text.substr(0, 40) << "\" at " << describe(box.box) << " lies over " << c.name
                        << " at " << describe(area);
        }
      }
    }
    const auto areaOfTag = [&](gx::Tag tag) -> std::optional<gx::RectF> {
      for (const auto& [c, area] : drawnAt)
        if (c.tag == tag) return area;
      return std::nullopt;
    };
    const gx::Tag apart[] = {&u.hostEd.frame, &u.e2eKeyEd.frame, &u.testBtn, &u.connectBtn, &u.e2eKeySaveBtn,
                             &u.eyeBtn};
    for (size_t i = 0; i < std::size(apart); ++i) {
      for (size_t j = i + 1; j < std::size(apart); ++j) {
        const auto a = areaOfTag(apart[i]), b = areaOfTag(apart[j]);
        const bool iconInItsField = apart[i] == gx::Tag(&u.e2eKeyEd.frame) && j >= 4;
        if (!a || !b || iconInItsField) continue;
        EXPECT_FALSE(overlap(*a, *b)) << describe(*a) << " and " << describe(*b) << " overlap";
      }
    }
    for (const gx::Tag icon : {gx::Tag(&u.e2eKeySaveBtn), gx::Tag(&u.eyeBtn)}) {
      const auto field = areaOfTag(&u.e2eKeyEd.frame), at = areaOfTag(icon);
      if (!field || !at) continue;
      EXPECT_TRUE(within(*field, *at)) << "a key icon at " << describe(*at) << " is off its field";
    }
  }

  // Every control whole in the window in turn, nothing over anything at each place.
  void expectEachControlWholeAndApart(deskWindow& desk, ui& u, const std::map<gx::Tag, float>& heights) {
    for (const control& c : controlsOf(u)) {
      SCOPED_TRACE(c.name);
      const float height = heights.at(c.tag);
      if (!bringIntoView(desk, c.tag, height)) {
        const auto area = areaOf(desk, c.tag);
        ADD_FAILURE() << c.name << " is never whole in the window: at " << (area ? describe(*area) : "nowhere")
                      << ", " << height << " px high where nothing cuts it";
      }
      expectNothingOverAnything(desk, u);
    }
  }
};

TEST_F(ConnectFormFitTest, EachControlIsWholeApartAndTakesItsOwnClickAtEveryTextSize) {
  // A loopback port nothing listens on: a connection and a test of it end at once.
  auto listener = base::net::TcpListener::listen(base::net::Address::loopback(base::net::Family::IPv4, 0));
  ASSERT_TRUE(listener) << listener.error().text();
  const int port = (*listener)->localAddress().port();
  listener->reset();
  const std::string target = "127.0.0.1:" + std::to_string(port);

  for (const char* language : {"en", "es"}) {
    uitext::Set(language);
    for (const double size : kUIScaleTable) {
      for (const gx::Point windowSize : {kSmallest, kOrdinary}) {
        SCOPED_TRACE(std::string(language) + ", text size " + std::to_string(size) + ", " +
                     std::to_string(windowSize.x) + "x" + std::to_string(windowSize.y));
        auto desk = openMain();
        ASSERT_TRUE(desk);
        desk->addTab();
        tab& t = *desk->tabs.back();
        ui& u = *t.ui;
        store_->setUIScale(size);
        u.hostEd.editor.setText(target);
        const std::map<gx::Tag, float> heights = wholeHeights(*desk, u);
        windowOf(*desk).resizePx(windowSize);
        desktop_.settle();
        expectEachControlWholeAndApart(*desk, u, heights);

        // A button never shown whole cannot be pressed (reported above).
        if (!bringIntoView(*desk, &u.testBtn, heights.at(&u.testBtn))) continue;
        clickOn(*desk, &u.testBtn);
        EXPECT_TRUE(u.showDiag) << "\"Test connection\" opened no test";
        EXPECT_TRUE(testing_support::eventually([&] { return !t.app->snapshot().diag.empty() && !t.app->diagBusy(); },
                                                std::chrono::seconds(60)))
            << "\"Test connection\" ran no test";
        EXPECT_EQ(t.app->state(), kStateNotConnected) << "\"Test connection\" connected";
        u.showDiag = false;  // the dialog's own Close is another test's
        desk->invalidate();
        desktop_.settle();

        if (!bringIntoView(*desk, &u.connectBtn, heights.at(&u.connectBtn))) continue;
        clickOn(*desk, &u.connectBtn);
        EXPECT_FALSE(u.showDiag) << "\"Connect securely\" opened the test";
        EXPECT_TRUE(testing_support::eventually([&] { return t.app->state() == kStateError; }))
            << "\"Connect securely\" made no attempt";
        desk->invalidate();
        desktop_.settle();
        SCOPED_TRACE("with the attempt's error above the fields");
        expectEachControlWholeAndApart(*desk, u, heights);
      }
    }
  }
}

// In the smallest window at the largest text size, Tab from the target field into the key field
// below the fold scrolls the key field whole into view, and Shift+Tab from the form's end back to
// the target field scrolls up to it.
TEST_F(ConnectFormFitTest, AFieldTakingTheFocusByTabIsScrolledIntoView) {
  auto desk = openMain();
  ASSERT_TRUE(desk);
  desk->addTab();
  ui& u = *desk->tabs.back()->ui;
  store_->setUIScale(kUIScaleTable.back());
  const std::map<gx::Tag, float> heights = wholeHeights(*desk, u);
  windowOf(*desk).resizePx(kSmallest);
  desktop_.settle();
  gx::Harness& h = windowOf(*desk).harness();
  const float hostHeight = heights.at(&u.hostEd.frame), keyHeight = heights.at(&u.e2eKeyEd.frame);

  // The target field brought into view from the top: the key field under it is out of sight.
  ASSERT_TRUE(bringIntoView(*desk, &u.hostEd.frame, hostHeight));
  ASSERT_FALSE(whole(*desk, &u.e2eKeyEd.frame, keyHeight)) << "the key field shows with the target field";
  clickOn(*desk, u.hostEd.editor.tag());
  ASSERT_TRUE(u.hostEd.editor.focused());
  h.key(gx::Key::Tab);
  desktop_.settle();
  ASSERT_TRUE(u.e2eKeyEd.editor.focused()) << "Tab did not reach the key field";
  EXPECT_TRUE(whole(*desk, &u.e2eKeyEd.frame, keyHeight)) << "the key field took the focus out of sight";

  for (int i = 0; i < kMostWheelSteps; ++i) wheel(*desk, kWheelStepPx * 4);
  ASSERT_FALSE(whole(*desk, &u.hostEd.frame, hostHeight)) << "the target field shows at the form's end";
  h.key(gx::Key::Tab, gx::kModShift);
  desktop_.settle();
  ASSERT_TRUE(u.hostEd.editor.focused()) << "Shift+Tab did not reach the target field";
  EXPECT_TRUE(whole(*desk, &u.hostEd.frame, hostHeight)) << "the target field took the focus out of sight";
}

}  // namespace
}  // namespace viewerapp::desk_testing
