// The Files tab of a viewer driven from outside, its places taken from the same tab laid out
// headless over the same folders: where a row of either pane lies, a point of a pane below its
// rows, drags, clicks and double clicks, and the accent button of a dialog over the dimmed window.
#pragma once

#include <string>
#include <vector>

#include "gx/geom.h"
#include "tests/viewer_run/headless_tab.h"
#include "tests/viewer_run/run_steps.h"
#include "tests/viewer_run/x_display.h"
#include "wire/msg.h"

namespace viewerrun {

// A folder's entries as the host lists them (hidden names left out, as the panes leave them).
std::vector<wire::DirEntry> entriesOf(const std::string& folder);

class FilesRun {
 public:
  FilesRun(XDisplay& display, ViewerUnderTest& viewer, HeadlessTab& tab, gx::Point origin)
      : display_(display), viewer_(viewer), tab_(tab), origin_(origin) {}

  // Where row `name` of a pane lies in the window: the middle of its drag source, headless.
  gx::Point row(bool remote, const std::string& name);
  // A point of a pane below its rows, where only the pane itself takes a drop.
  gx::Point belowRows(bool remote);
  gx::Point at(gx::PointF p) const { return {origin_.x + int(p.x), origin_.y + int(p.y)}; }

  void dragRow(gx::Point from, gx::Point to);
  void doubleClick(gx::Point p);
  // A click, then a pause, so that two clicks on one row in a row never make a double click.
  void click(gx::Point p);
  // Waits for a dialog's accent button in the middle of the window (the dimmed window behind it
  // holds no accent) and clicks it.
  void clickDialogButton(const std::string& what, const std::string& pngName);
  void shot(const std::string& name);

 private:
  XDisplay& display_;
  ViewerUnderTest& viewer_;
  HeadlessTab& tab_;
  gx::Point origin_;
};

}  // namespace viewerrun
