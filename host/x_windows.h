// The X display's top-level windows, as the Linux platform layer needs them: finding Ombrel's
// own windows (to attach dialogs to them and to raise the one showing a document), the dialogs
// attached to them, and raising a window. libX11 is loaded when first needed, so the program
// still runs (on the command line, on Wayland without XWayland) where there is none; every call
// then finds nothing and does nothing. Calls are serialised: any thread may make them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::xwin {

struct Window {
  std::uint64_t id = 0;
  std::string title;    // _NET_WM_NAME, else WM_NAME
  bool active = false;  // the window manager's active window, else the one with the input focus
};

// The mapped top-level windows whose WM_CLASS class is `cls`, in the display's stacking order
// (bottom first). None without a display.
std::vector<Window> windowsOfClass(std::string_view cls);

// The mapped windows whose WM_TRANSIENT_FOR is `parent`.
std::vector<std::uint64_t> transientsFor(std::uint64_t parent);

// Makes the mapped windows of process `pid` (by _NET_WM_PID) that belong to no window
// transient for `parent`, for dialog programs that do not attach every dialog they show. True
// when the process has a window, attached by it or here.
bool attachWindowsOf(int pid, std::uint64_t parent);

// Brings the window to the front and gives it the focus: through the window manager when one
// runs (_NET_ACTIVE_WINDOW), else directly.
void raise(std::uint64_t id);

}  // namespace ombrel::xwin
