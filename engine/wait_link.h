// What the engine needs of the wait window while it reads albums and imports: whether
// the user pressed Stop, and the window closed around a question and shown again. The
// wait window implements it; the program enters its wait window here when it makes it.
// Without one the engine works on unwatched (nothing stops it).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/messages.h"

namespace engine {

class WaitLink : public platform::MessageReceiver {
 public:
  // Set to 1 by Stop; read by the work under way, which then ends.
  std::atomic<uint8_t> AbortFlag{0};
  // Whether the window is shown now.
  virtual bool Shown() const = 0;
  // Shows the window again, captioned with the program's title, with Stop enabled and
  // given the focus (after a question asked while it was closed).
  virtual void ShowAgain() = 0;
};

// The program's wait window, entered when it is made; none until then.
extern WaitLink* WaitWindow;

}  // namespace engine
