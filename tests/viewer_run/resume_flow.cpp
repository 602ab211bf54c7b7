// An interrupted download offered again, as a person meets it after a crash: the transfers file
// names a download from the fake host whose first part lies on this computer; connecting shows
// the resume offer, and its "Resume" (the dialog's one accent button) brings the rest: the file
// on this computer ends whole, its SHA-256 the host's.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <span>

#include "base/files.h"
#include "support/temp_dir.h"
#include "tests/viewer_run/flows.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/screen_find.h"
#include "theme/mode.h"
#include "viewerapp/files/checksum.h"
#include "viewerapp/files/xfer_store.h"
#include "viewerapp/kit/colors.h"

namespace viewerrun {
namespace {

using namespace std::chrono_literals;

constexpr size_t kFileBytes = 3 << 20;
constexpr size_t kAlreadyHere = 1 << 20;  // the part the interrupted download left
constexpr auto kDownloadWait = std::chrono::seconds(60);
constexpr int kButtonHeight = 16;  // px, a button's least

std::string sha256Of(const std::string& bytes) {
  viewerapp::sha256Stream sum;
  sum.add(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  return sum.hex();
}

// Bytes that repeat nowhere near a block: a resumed download in the wrong place shows.
std::string fileBytes() {
  std::string out(kFileBytes, '\0');
  uint32_t x = 2463534242u;
  for (char& c : out) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = char(x & 0xFF);
  }
  return out;
}

}  // namespace

void runResume(XDisplay& display, const Command& command) {
  viewerapp::setZVNHomeTheme(theme::Mode::Nightshine);  // a first start's mode
  testsupport::TempDir share;
  const std::string bytes = fileBytes();
  if (!base::writeFileAtomic(share.file("big.bin"), bytes)) failStep("write the host's file");
  PatternHost host({}, std::string(kHostKey), /*relayTunnels=*/false, {}, share.path());
  ViewerUnderTest viewer(display, command.pngDir);
  const std::string local = viewer.home().file("Downloads/big.bin");
  if (!base::makeDirs(base::dirName(local)) || !base::writeFileAtomic(local, bytes.substr(0, kAlreadyHere))) {
    failStep("write the download's first part");
  }
  const nlohmann::json rows = nlohmann::json::array(
      {{{"host", "127.0.0.1"}, {"dir", 1}, {"name", "big.bin"}, {"localPath", local}, {"remoteDir", "/"},
        {"size", kFileBytes}, {"savedAt", std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::system_clock::now().time_since_epoch()).count()}}});
  const std::string transfers = viewer.home().file(std::string("config/") + viewerapp::kXfersFileName);
  if (!base::makeDirs(base::dirName(transfers)) || !base::writeFileAtomic(transfers, rows.dump(2), {.mode = 0600})) {
    failStep("write " + transfers);
  }
  display.parkPointer();
  viewer.start(command.viewer, {"-host", "127.0.0.1", "-port", std::to_string(host.port()), "-connect", "-e2e",
                                std::string(kHostKey)});

  // The offer: over the dimmed window, its accent "Resume" in the middle third.
  const viewerapp::Color accent = viewerapp::palette[viewerapp::Role::Accent];
  Shot shot;
  std::optional<Box> resume;
  const bool offered = waitUntil(
      [&] {
        shot = viewer.grab();
        if (shot.empty()) return false;
        resume = findButton(shot, accent, shot.height / 3);
        // The connecting card's progress bar is accent too, but a few pixels high.
        return resume.has_value() && resume->y < shot.height * 2 / 3 && resume->height >= kButtonHeight;
      },
      kPictureWait, 250ms);
  writePng(shot, viewer.png("viewer_run_resume_offer.png"));
  if (!offered) failStep("no resume offer with its \"Resume\" (see " + viewer.png("viewer_run_resume_offer.png") + ")");
  passed("the resume offer's \"Resume\" at " + resume->text() + " (" + viewer.png("viewer_run_resume_offer.png") + ")");
  display.click(viewer.window(), resume->x + resume->width / 2, resume->y + resume->height / 2);
  display.parkPointer();

  const std::string want = sha256Of(bytes);
  std::string got;
  if (!waitUntil(
          [&] {
            const std::string now = base::readFile(local, kFileBytes + 1).value_or("");
            if (now.size() != kFileBytes) return false;
            got = sha256Of(now);
            return got == want;
          },
          kDownloadWait, 250ms)) {
    const std::string now = base::readFile(local, kFileBytes + 1).value_or("");
    writePng(viewer.grab(), viewer.png("viewer_run_resume_after.png"));
    failStep("the resumed download holds " + std::to_string(now.size()) + " bytes, SHA-256 " + sha256Of(now) +
             ", not the host's " + std::to_string(kFileBytes) + " bytes, " + want + " (see " +
             viewer.png("viewer_run_resume_after.png") + ")");
  }
  passed("\"Resume\" completed the download: " + std::to_string(kFileBytes) + " bytes, SHA-256 " + want);
  viewer.closeAndExpectExit();
  host.host().stop();
}

}  // namespace viewerrun
