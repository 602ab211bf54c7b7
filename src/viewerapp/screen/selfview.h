// Self-view: whether a session's target is the very machine the viewer runs on. Showing that
// machine's one screen inside a window on that screen would show the window inside itself, so
// the picture view replaces it by an explanation (selfMirror); with "WAYLAND_DISPLAY" set the
// picture stays with a warning line above it (selfMirrorWarning). No state; any thread. Names
// are never resolved: only literal addresses and "localhost" can name this machine.
#pragma once

#include <cstdint>
#include <string_view>

#include "lanaddr/lanaddr.h"

namespace viewerapp {

// The most remote displays a host can report; a larger count is cut to this before it is
// stored or sizes anything (the monitor choice, the self-view test).
inline constexpr int kMaxRemoteMonitors = 16;

// A host-reported monitor count clamped to 0..16.
int clampMonitorCount(int64_t reported);

// True for "localhost" (any case, any port), loopback addresses and this machine's own
// interface addresses (also written IPv4-mapped, bracketed or with a port).
bool selfTarget(std::string_view target, const lanaddr::InterfaceList& interfaces = lanaddr::systemInterfaces());

// The target is this machine, "WAYLAND_DISPLAY" is unset or empty, and it has exactly one monitor.
bool selfMirror(std::string_view host, int64_t monitors,
                const lanaddr::InterfaceList& interfaces = lanaddr::systemInterfaces());
// The target is this machine, "WAYLAND_DISPLAY" is set to something, and it reported a monitor.
bool selfMirrorWarning(std::string_view host, int64_t monitors,
                       const lanaddr::InterfaceList& interfaces = lanaddr::systemInterfaces());

}  // namespace viewerapp
