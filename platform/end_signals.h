// The signals by which the system asks the program to end: SIGTERM (the session's
// log-out, the machine going down), SIGINT (Ctrl+C in a terminal) and SIGHUP (the
// terminal gone). Left to their default, they end the program on the spot, in the middle
// of whatever it writes. While an EndSignals object lives they are caught instead: the
// handler only writes a byte to a pipe, and the GUI thread's event loop, which watches
// that pipe, calls the program's own end. Programs the program starts get the default
// actions back (handlers do not survive exec).
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace platform {

class EndSignals : public QObject {
 public:
  // `onEnd` is called on the GUI thread when signals came (once for those that came
  // together); there is one such object at a time.
  explicit EndSignals(std::function<void()> onEnd);
  ~EndSignals() override;
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

 private:
  std::function<void()> onEnd_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace platform
