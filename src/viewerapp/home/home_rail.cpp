// The navigation rail: the brand header, the navigation entries with a live one-line summary
// under each label, and the footer at the bottom. The entries and the mark are plain clickables
// without hover or press decoration: an entry's look depends only on whether its page is shown.
#include <string>
#include <vector>

#include "base/build_settings.h"
#include "brand/mark.h"
#include "gx/layout.h"
#include "uikit/card.h"
#include "uitext/uitext.h"
#include "viewerapp/home/home_page.h"
#include "viewerapp/kit/draw_helpers.h"
#include "viewerapp/kit/home_kit.h"
#include "viewerapp/kit/list_toast.h"
#include "viewerapp/kit/viewer_marks.h"

namespace viewerapp {

namespace {

// With the inset of 3 on each side in railHeader, the clickable around the mark comes to 48 dp.
constexpr float kMarkDp = 42;
constexpr float kEntriesTopDp = 31;  // between the header and the Connect entry
constexpr const char* kDot = "  \u00b7  ";  // the middle dot with two spaces each side

std::string railVersionLine() { return std::string("Zelvane   \u00b7   v") + base::build::kVersion; }

// "123 456 7890" from the ten characters of a device ID.
std::string groupedID(const std::string& id) { return id.substr(0, 3) + " " + id.substr(3, 3) + " " + id.substr(6, 4); }

std::string connectSummary(size_t recents) {
  if (recents == 0) return "No saved computers";
  if (recents == 1) return std::string(uitext::T("1 saved computer"));
  return std::to_string(recents) + std::string(uitext::T(" saved computers"));
}

// Joins the state with whatever details apply. Online with 2 viewers, ID "1234567890", 5 messages
// and chatSeen 3, it gives "● Sharing", "2 viewers", "ID 123 456 7890" and "2 new", parted by the
// dot.
std::string shareSummary(const zvnFrameSnap& fs, int chatSeen) {
  std::string text;
  // Tested first, so "off" wins even while the snapshot still says online, and no viewer count is
  // shown with it.
  if (fs.share.State == "off") {
    text = "\u2715 " + fs.share.Text;
  } else if (fs.online) {
    const int64_t viewers = fs.host.Viewers;
    text = "\u25cf Sharing";
    if (viewers == 1) text += std::string(kDot) + "1 viewer";
    if (viewers > 1) text += std::string(kDot) + std::to_string(viewers) + " viewers";
  } else if (fs.starting || fs.share.State == "starting") {
    text = "Starting\u2026";
  } else {
    text = "Not sharing";
  }
  std::string id;
  for (char c : fs.host.ID) {
    if (c != ' ') id += c;
  }
  // The spaces were dropped above, so a grouped and a plain ID read the same here. The length test
  // also protects groupedID, whose substr calls throw on a string that is too short; an ID of
  // another length is left out.
  if (id.size() == 10) text += std::string(kDot) + "ID " + groupedID(id);
  const auto messages = int64_t(fs.chat.Messages.size());
  // A negative chatSeen turns the count off. The size was cast to a signed type, so a chatSeen
  // larger than the list compares as expected and adds nothing.
  if (chatSeen >= 0 && messages > chatSeen) text += std::string(kDot) + std::to_string(messages - chatSeen) + " new";
  return text;
}

// Grants and pins are counted together, so both must be known before a number is given; half a
// record would read as too few keys. Two grants, one of them Wide, and one Wide pin give "3 keys"
// and "2 can drive".
std::string keysSummary(const zvnFrameSnap& fs) {
  if (!fs.grantsKnown || !fs.pinsKnown) return "Could not read the record";
  const size_t keys = fs.grants.size() + fs.pins.size();
  if (keys < 1) return "Nothing has standing access";
  std::string text = keys == 1 ? "1 key" : std::to_string(keys) + " keys";
  size_t wide = 0;
  for (const zvnGrant& g : fs.grants) wide += g.Wide ? 1 : 0;
  for (const zvnPin& p : fs.pins) wide += p.Wide ? 1 : 0;
  if (wide == 1) text += std::string(kDot) + "1 can drive";
  if (wide > 1) text += std::string(kDot) + std::to_string(wide) + " can drive";
  return text;
}

}  // namespace

// Takes all four lines from one snapshot, so they describe the same moment.
zvnRailSummaries railSummaries(const zvnFrameSnap& fs, int chatSeen) {
  return {.connect = connectSummary(fs.prefs.Recents.size()),
          .share = shareSummary(fs, chatSeen),
          .settings = fs.host.PinSet ? "Unattended PIN is set" : "Security, service, unattended access",
          .keys = keysSummary(fs)};
}

// Paints the background over the whole area first, then lays the header, entries and footer inside
// the inset. It reports the full maximum size whatever the children took.
gx::Dims zvnHome::sidebar(gx::Context& ctx) {
  const zvnRailSummaries subtitles = summaries();
  paintRect(ctx, ctx.cs.max, toGx(homeColors.railBackground));
  auto header = [&](gx::Context& c) { return railHeader(c); };
  auto entries = [&](gx::Context& c) { return navEntries(subtitles, c); };
  gx::Inset{.top = 24, .right = 17, .bottom = 20, .left = 17}.layout(ctx, [&](gx::Context& c) {
    // The footer leaves at least the Connect entry's room above it.
    gx::Context loose = c.withConstraints({{0, 0}, c.cs.max});
    // Measured only for its height: the recorded drawing is dropped. The empty subtitle and the
    // zero minimum make this the entry's smallest form, the same one navEntries falls back to in a
    // short rail.
    const int connectRoom = gx::measure(loose, [&](gx::Context& e) {
      return navEntry(connectNav, 0, "Connect", "", section == kSectionConnect, false, e);
    }).dims.h;
    auto footer = [&](gx::Context& f) { return railFooter(f, connectRoom); };
    // The entries are the one flexed child, so they get the height left between the header and the
    // footer, and navEntries picks its form from that.
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, {gx::Rigid(header), gx::Flexed(1, entries), gx::Rigid(footer)});
  });
  return {ctx.cs.max.x, ctx.cs.max.y, 0};
}

gx::Dims zvnHome::railHeader(gx::Context& ctx) {
  const HomeColors& h = homeColors;
  auto mark = [&](gx::Context& c) {
    return markBtn.layout(c, [&](gx::Context& mc) {
      return gx::Inset::uniform(3).layout(mc, [&](gx::Context& ic) { return railMark(kMarkDp, ic); });
    });
  };
  auto quietDot = [&](gx::Context& c) { return statusDotViewer(c, toGx(h.railGold), 5); };
  const std::string version = railVersionLine();
  const zvnLabel title(th, embeddedHost_ ? "ZVN Combo" : "ZVN Viewer", toGx(h.railText), gx::Weight::Bold, 19);
  const zvnLabel versionLabel(th, version, toGx(h.railMuted), gx::Weight::Medium, 9);
  auto texts = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, {gx::Rigid(title), gx::Rigid(versionLabel)});
  };
  const spacerW markGap(5), textGap(10);
  std::vector<gx::FlexChild> row{gx::Rigid(mark)};
  // The gap is added together with the dot, so without the dot the mark and the texts stand only
  // textGap apart.
  if (quietLogOn_()) {
    row.push_back(gx::Rigid(markGap));
    row.push_back(gx::Rigid(quietDot));
  }
  row.push_back(gx::Rigid(textGap));
  row.push_back(gx::Flexed(1, texts));
  return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(ctx, row);
}

gx::Dims zvnHome::railMark(float sizeDp, gx::Context& ctx) {
  // Both tests are needed: a viewer count left in the snapshot while offline does not bring up the
  // ring.
  if (fs.online && fs.host.Viewers >= 1) return zvnViewerMarkRinged(ctx, sizeDp, toGx(homeColors.railSuccess));
  return brand::Mark(ctx, paletteColor(Role::Accent), toGx(kBrandYellow), sizeDp);
}

// Builds the column in up to three forms and draws the first that fits the height given; when none
// fits, the tightest one goes into a scrolling list.
gx::Dims zvnHome::navEntries(const zvnRailSummaries& subtitles, gx::Context& ctx) {
  const bool hosted = canShare();
  // The Keys entry appears only while the Share page or the Keys page itself is open.
  const bool keysShown = embeddedHost_ && (section == kSectionShare || section == kSectionKeys);
  const auto column = [&](const zvnRailSummaries& lines, float topDp, gx::Context& cc) {
    auto connectEntry = [&](gx::Context& c) {
      return navEntry(connectNav, 0, "Connect", lines.connect, section == kSectionConnect, false, c);
    };
    auto shareEntry = [&](gx::Context& c) {
      // Share stays highlighted on the Keys page too, because Keys hangs under it. Its bottom is
      // flat only when the Keys entry follows, so that the two cards join.
      const bool selected = section == kSectionShare || section == kSectionKeys;
      return navEntry(shareNav, 1, "Share this device", lines.share, selected, selected && keysShown, c);
    };
    auto keysEntry = [&](gx::Context& c) { return navSub(keysNav, "Keys", lines.keys, section == kSectionKeys, c); };
    auto settingsEntry = [&](gx::Context& c) {
      return navEntry(settingsNav, 2, "Settings", lines.settings, section == kSectionSettings, false, c);
    };
    // The gaps stay where the entries beside them are absent, but not in the tightest rail.
    const bool gaps = hosted || topDp > 0;
    const spacer top(topDp), gap(8);
    std::vector<gx::FlexChild> entries{gx::Rigid(top), gx::Rigid(connectEntry)};
    if (gaps) entries.push_back(gx::Rigid(gap));
    if (hosted) entries.push_back(gx::Rigid(shareEntry));
    if (keysShown) entries.push_back(gx::Rigid(keysEntry));
    if (gaps) entries.push_back(gx::Rigid(gap));
    if (hosted) entries.push_back(gx::Rigid(settingsEntry));
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(cc, entries);
  };
  // A rail too short for the summaries (the smallest window) keeps the labels alone rather than
  // draw its last entries over the footer; shorter still, it gives up the gap under its header,
  // and last the entries scroll, the Connect entry first.
  gx::Context loose = ctx;
  loose.cs.min.y = 0;
  loose.cs.max.y = gx::kInfinity;  // bounded, the column would squeeze its last entry instead
  // Empty subtitles make navEntry lay out its label alone, which is what shortens the second and
  // third forms.
  const zvnRailSummaries labelsOnly{};
  const struct {
    // A reference, so the strings are not copied for each form; both summaries outlive the loop.
    const zvnRailSummaries& lines;
    float topDp;
  } forms[] = {{subtitles, kEntriesTopDp}, {labelsOnly, kEntriesTopDp}, {labelsOnly, 0}};
  // Ordered from fullest to tightest, so the first fit shows the most. With 200 pixels of room and
  // forms measuring 240, 190 and 160, the second is drawn.
  for (const auto& form : forms) {
    const gx::Measured laid = gx::measure(loose, [&](gx::Context& c) { return column(form.lines, form.topDp, c); });
    if (laid.dims.h > ctx.cs.max.y) continue;
    // Measuring only recorded the drawing; this call puts it on screen, and a form that was passed
    // over is never called.
    ctx.ops.call(laid.call);
    // Measured without a floor, the column is only as tall as its entries: it still takes the
    // room the rail gives it, or the footer below would ride up under the entries.
    const gx::Point size = ctx.cs.constrain(laid.dims.size());
    // The baseline counts up from the bottom, so height added below must be added to it. A column
    // of 180 with baseline 20, stretched to 300, gets 140. Zero stands for no baseline and stays
    // zero.
    const int baseline = laid.dims.baseline == 0 ? 0 : laid.dims.baseline + (size.y - laid.dims.h);
    return gx::Dims{.w = size.x, .h = size.y, .baseline = baseline};
  }
  // The whole column is the list's single item, so it scrolls as one piece.
  return zvnList(th, railList, 1, [&](gx::Context& c, int) { return column(labelsOnly, 0, c); }, ctx);
}

// Lays out a card with an icon and one or two lines of text, all of it inside the clickable, so a
// press anywhere on the card counts.
gx::Dims zvnHome::navEntry(gx::Clickable& click, int icon, std::string_view label, std::string_view subtitle,
                           bool selected, bool flatBottom, gx::Context& ctx) {
  const HomeColors& h = homeColors;
  const gx::Color fill = selected ? toGx(kBrandYellow) : toGx(h.railText).withAlpha(12);
  const gx::Color ink = selected ? toGx(kBrandNavy) : toGx(h.railMuted);
  // Only an unselected entry dims its subtitle; on the yellow fill it keeps the label's full ink.
  const gx::Color subInk = selected ? ink : ink.withAlpha(150);
  const zvnLabel labelText(th, label, ink, gx::Weight::SemiBold, 12);
  const zvnLabel subtitleText(th, subtitle, subInk, gx::Weight::Medium, 9);
  auto texts = [&](gx::Context& c) {
    // Returns the label without the spacer and second row, so an entry with no subtitle is really
    // shorter. The short rail forms and the footer's measurement in sidebar depend on this.
    if (subtitle.empty()) return labelText(c);
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, {gx::Rigid(labelText), gx::Rigid(spacer(2)),
                                                          gx::Rigid(subtitleText)});
  };
  auto iconWidget = [&](gx::Context& c) { return zvnNavIcon(c, icon, ink, 17); };
  auto row = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Horizontal, .alignment = gx::Alignment::Middle}.layout(
        c, {gx::Rigid(iconWidget), gx::Rigid(spacerW(11)), gx::Flexed(1, texts)});
  };
  return click.layout(ctx, [&](gx::Context& c) {
    return uikit::Card{.Bg = fill, .Radius = 14, .Inset = 11, .Stretch = true, .FlatBottom = flatBottom}.Layout(c, row);
  });
}

// Unlike navEntry it keeps its fill and ink when selected and shows the choice by the border
// alone, 2 wide instead of 1. Its flat top meets the flat bottom of the Share entry above.
gx::Dims zvnHome::navSub(gx::Clickable& click, std::string_view label, std::string_view subtitle, bool selected,
                         gx::Context& ctx) {
  const HomeColors& h = homeColors;
  const zvnLabel labelText(th, label, toGx(h.text), gx::Weight::Bold, 12);
  const zvnLabel subtitleText(th, subtitle, toGx(h.muted), gx::Weight::Medium, 9);
  auto column = [&](gx::Context& c) {
    return gx::Flex{.axis = gx::Axis::Vertical}.layout(c, {gx::Rigid(labelText), gx::Rigid(spacer(2)),
                                                          gx::Rigid(subtitleText)});
  };
  return click.layout(ctx, [&](gx::Context& c) {
    return uikit::Card{.Bg = toGx(h.card),
                       .Border = toGx(kBrandYellow),
                       .Radius = 14,
                       .Inset = 10,
                       .BorderWidth = selected ? 2.0f : 1.0f,
                       .Stretch = true,
                       .FlatTop = true}
        .Layout(c, column);
  });
}

}  // namespace viewerapp
