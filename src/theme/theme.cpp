#include "theme/theme.h"

namespace theme {

ThemeState& processTheme() {
  // Never destroyed: its poll timer lives on the shared scheduler, which may outlive static
  // destruction order, and windows may still read it while the process exits.
  static ThemeState* const state = new ThemeState();
  return *state;
}

}  // namespace theme
