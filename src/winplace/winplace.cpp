/*
 * Connects the stored records and placement rules to the live window and displays. Restore takes a
 * record, lets Place choose a rectangle and hands it to Move, while Remember goes the other way,
 * from Frame to PutFrame. The Window methods send platform calls through the owning thread; the
 * free functions frame and move make them on the calling thread.
 */
#include "winplace/winplace.h"

#include "capture/capture.h"
#include "platform/native_window.h"
#include "wingeom/rules.h"

namespace winplace {

namespace {

// Exact as a float and within int32_t, so the conversion in FirstSize cannot overflow; the largest
// int32_t would round up to a float out of range.
constexpr float kMaxSizeDp = 1 << 30;

}  // namespace

void install(std::shared_ptr<platform::WindowServices> services, std::shared_ptr<const platform::Displays> displays) {
  platform::setWindowServices(std::move(services));
  capture::setDisplaySource(std::move(displays));
}

std::vector<Rect> Screens() {
  std::vector<Rect> screens;
  const int count = capture::DisplayCount();
  for (int i = 0; i < count; ++i) {
    const capture::Rect bounds = capture::Bounds(i);
    // Skipping shifts later entries down: if display 1 of three is empty, display 2 gets index 1.
    // Indexes from Focused refer to this list, not to capture's numbering.
    if (bounds.empty()) continue;
    screens.push_back(Rect{bounds.minX, bounds.minY, bounds.maxX, bounds.maxY});
  }
  return screens;
}

int Focused() {
  const int index = wingeom::ScreenAt(pointer(), Screens());
  return index < 0 ? 0 : index;
}

std::optional<Rect> frame() {
  int32_t x = 0, y = 0, width = 0, height = 0;
  if (platform::qvrWindowFrame(&x, &y, &width, &height) != 1 || width <= 0 || height <= 0) return std::nullopt;
  return Rect::ofSize(x, y, width, height);
}

base::Status move(const Rect& frame) {
  if (frame.empty()) return base::fail(kEmptyRectangle);
  // Between 32-bit corners a width can reach 4294967295, so it is held at the limit before the
  // call.
  if (platform::qvrSetWindowFrame(frame.minX, frame.minY, wingeom::clampTo32(frame.width()),
                                  wingeom::clampTo32(frame.height())) == 0)
    return base::fail(kNoWindowToPlace);
  return base::ok();
}

Point pointer() {
  Point p;
  platform::qvrMouse(&p.x, &p.y);
  return p;
}

std::optional<SizeDp> FirstSize(float pixelsPerDp) {
  if (!(pixelsPerDp > 0)) return std::nullopt;
  const std::vector<Rect> screens = Screens();
  if (screens.empty()) return std::nullopt;
  int index = Focused();
  // Focused builds its own list of screens, which may differ if displays changed in between, so
  // the index is checked against this one.
  if (index < 0 || static_cast<size_t>(index) >= screens.size()) index = 0;
  const Rect centred = wingeom::Centred80(screens[static_cast<size_t>(index)]);
  if (centred.empty()) return std::nullopt;
  const auto toDp = [pixelsPerDp](int64_t points) {
    // Adding a half before the cut to an integer rounds to the nearest: 1536 points at 1.25 give
    // 1228.8, then 1229.
    const float dp = static_cast<float>(points) / pixelsPerDp + 0.5f;
    return dp < kMaxSizeDp ? static_cast<int32_t>(dp) : static_cast<int32_t>(kMaxSizeDp);  // a tiny scale: held
  };
  return SizeDp{toDp(centred.width()), toDp(centred.height())};
}

std::optional<Rect> Window::Frame() const {
  if (!valid()) return std::nullopt;
  // The lambda writes to this local by reference, which relies on Run waiting. If it does not run,
  // the result stays empty; Move starts from kLoopNeverRan for the same reason.
  std::optional<Rect> found;
  owner_->Run([&found] { found = frame(); });
  return found;
}

base::Status Window::Move(const Rect& target) const {
  if (!valid()) return base::fail(kNotOnScreen);
  base::Status result = base::fail(kLoopNeverRan);
  owner_->Run([&] { result = move(target); });
  return result;
}

void Window::Remember(std::string_view name) const {
  if (const auto found = Frame()) store_->PutFrame(name, *found);
}

std::optional<Rect> Window::Restore(std::string_view name) const {
  if (!valid()) return std::nullopt;
  const std::vector<Rect> screens = Screens();
  wingeom::Geometry record = store_->Get(name).value_or(wingeom::Geometry{});
  // Zero PW and PH make Placed false, so Place goes to the centred rectangle even when Put has
  // stored a record since the load.
  if (store_->Fresh(name)) {
    // A run that started without a usable record never reuses a frame.
    record.X = record.Y = record.PW = record.PH = 0;
  }
  const auto target = wingeom::Place(record, Focused(), screens);
  // The rectangle returned is the one asked for; it is not read back from the window.
  if (!target || !Move(*target)) return std::nullopt;
  return target;
}

}  // namespace winplace
