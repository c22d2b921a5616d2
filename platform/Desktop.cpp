#include "Desktop.h"

#include <X11/Xlib.h>

namespace vexa {

std::uint64_t ForegroundWindow() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    XCloseDisplay(display);
    // PointerRoot means "whatever is under the pointer": no window in particular.
    if (focus == None || focus == PointerRoot) return 0;
    return static_cast<std::uint64_t>(focus);
}

}  // namespace vexa
