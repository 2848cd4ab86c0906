// Windows whose native window another program destroyed.
//
// On X11 any client may destroy any window (`xdotool windowclose` does, by XDestroyWindow).
// The toolkit is not told: the widget stays "shown" with no window on the screen, and
// nothing of it can be reached again. The loss is seen here as the X server's
// DestroyNotify for the widget's own native window. A native window the program destroys
// itself (closing a window, changing its flags, re-creating it) is no loss: by the time
// that notice arrives, the widget no longer has that window. Elsewhere (Wayland, the
// offscreen platform of the tests) no other program can destroy a window, and nothing is
// watched.
#pragma once

#include <functional>

class QWidget;

namespace platform {

// Calls `onLost` (queued, on the GUI thread) each time the native window of the
// top-level `window` is destroyed by someone else, while `window` lives.
void watchWindowLoss(QWidget* window, std::function<void()> onLost);

}  // namespace platform
