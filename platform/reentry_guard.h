// A command that lets events through while it works (a modal dialog, a wait window that
// processes messages) could otherwise be started again by one of those events and run
// inside itself. Each such command keeps a flag that says it is running, and holds a
// ReentryGuard on that flag for as long as it works.
//
// A guard made while the flag is clear takes it: it sets the flag and clears it again
// when it ends, whichever way the command returns. A guard made while the flag is set
// leaves it alone and tests false: the command returns at once. Commands that must not
// overlap one another share one flag.
#pragma once

namespace platform {

class ReentryGuard {
 public:
  explicit ReentryGuard(bool& running) noexcept : running_(running), entered_(!running) { running_ = true; }
  ~ReentryGuard() {
    if (entered_) running_ = false;
  }
  ReentryGuard(const ReentryGuard&) = delete;
  ReentryGuard& operator=(const ReentryGuard&) = delete;

  // True when this guard took the flag: the command may go on.
  explicit operator bool() const noexcept { return entered_; }

 private:
  bool& running_;
  bool entered_;
};

}  // namespace platform
