// Stand-in for the session view controller `ui` until the session view arrives: only the fields
// and operations the desk window reads and writes (theme, full screen and span flags, the
// dropped files, the pane preferences a new tab applies, the two tab callbacks). The session
// view's own header replaces this file.
//
// Thread: the task of the window that shows the tab; no lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gx/context.h"
#include "gx/theme.h"
#include "theme/mode.h"

namespace viewerapp {

class App;

// Files dropped on the window from the desktop, parked until a file pane takes them.
struct osDrop {
  std::vector<std::string> paths;
  gx::PointF pos;
};

// Sort keys: 0 name, 1 size, 2 date, 3 type.
struct paneSort {
  int key = 0;
  bool asc = true;
  bool operator==(const paneSort&) const = default;
};

inline constexpr std::array<int, 3> kDefaultColumnWidthsDp{72, 124, 88};

struct fileColumns {
  std::array<int, 3> W = kDefaultColumnWidthsDp;
};

struct ui {
  gx::TextTheme th;
  std::string hostText;  // the host field's text

  paneSort localSort, remoteSort;
  fileColumns localCols, remoteCols;
  std::string keyFieldHost;

  bool wantFullscreen = false;
  bool isFullscreen = false;
  bool spanAll = false;
  bool isSpanned = false;
  uintptr_t spanToken = 0;
  bool hostNoFiles = false;
  std::unique_ptr<osDrop> pendingDrop;

  std::function<void()> zvnCloseSession;
  std::function<bool(const std::string& host, int port)> zvnFocusExisting;

  // Installs the mode's palette and the four palette words of th.
  void setTheme(theme::Mode mode);
  // Releases held remote input and tells the session its picture is not shown.
  void resetScreenInput(App& session);
};

std::unique_ptr<ui> newUI(std::string_view host, int port, double scale);

// The interface scale of a frame: 1, or 1.15 / 1.3 / 1.45 from 1800 / 2300 / 3000 dp of the
// longer side.
float effectiveUIScale(const gx::Context& ctx);

}  // namespace viewerapp
