// The signals by which the system asks the program to end: SIGTERM (the session's
// log-out, the machine going down), SIGINT (Ctrl+C in a terminal) and SIGHUP (the
// terminal gone). Left to their default, they end the program on the spot, in the middle
// of whatever it writes. While an EndSignals object lives they are caught instead, from
// the moment it is made:
// - While the program starts (until handOver(), just before its event loop runs), a
//   signal ends the process at once with status 0, as a quit would at that point: the
//   program has made nothing yet that a quit would clean up, the kernel drops its locks,
//   and the start-up may be held on a slow step (a lock another process holds, a slow
//   disk) that would keep an end through the event loop waiting. A write that must not
//   be cut holds the end off (Hold) and the process ends when it is done.
// - Once the event loop runs, the handler only writes a byte to a pipe, and the GUI
//   thread's event loop, which watches that pipe, calls the program's own end.
// Programs the program starts get the default actions back (handlers do not survive
// exec).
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

  // The start-up is over: signals go to the event loop from now on, and one that came
  // while a Hold lived is passed there.
  void handOver();

  // While one lives (on any thread), a signal during start-up ends the process only once
  // the last one has gone: for the writes of a start-up that must be whole or not at all.
  class Hold {
   public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
  };

 private:
  std::function<void()> onEnd_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace platform
