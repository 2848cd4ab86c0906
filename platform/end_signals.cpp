#include "end_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe the handler writes to: [0] read by the event loop, [1] written by the handler.
int g_pipe[2] = {-1, -1};

// Whether the event loop takes the signals (after handOver()).
std::atomic<bool> g_loopTakes{false};
// A signal came during start-up and is not acted on yet.
std::atomic<bool> g_pending{false};
// The live holds, or kEnding once the process is ending.
constexpr int kEnding = -1;
std::atomic<int> g_holds{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void toEventLoop() {
  const char byte = 1;
  // A full pipe has ends waiting already; nothing is lost by dropping this one.
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

// Ends the process now unless a hold lives (then its last release does).
void endUnlessHeld() {
  int none = 0;
  if (g_holds.compare_exchange_strong(none, kEnding)) ::_exit(0);
}

void noteSignal(int) {
  const int saved = errno;
  if (g_loopTakes.load()) {
    toEventLoop();
  } else {
    g_pending.store(true);
    endUnlessHeld();
    // The hand-over may have come meanwhile and found nothing pending.
    if (g_loopTakes.load() && g_pending.exchange(false)) toEventLoop();
  }
  errno = saved;
}

void setHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

}  // namespace

EndSignals::EndSignals(std::function<void()> onEnd) : onEnd_(std::move(onEnd)) {
  if (g_pipe[0] >= 0) throw std::logic_error("the end signals are caught already");
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no pipe for the end signals");
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    bool came = false;
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) came = true;
    if (came) onEnd_();
  });
  g_loopTakes = false;
  g_pending = false;
  setHandler(noteSignal);
}

void EndSignals::handOver() {
  g_loopTakes = true;
  if (g_pending.exchange(false)) toEventLoop();
}

EndSignals::Hold::Hold() {
  int holds = g_holds.load();
  for (;;) {
    // The process is ending on another thread: this write never begins.
    while (holds == kEnding) {
      ::pause();
      holds = g_holds.load();
    }
    if (g_holds.compare_exchange_weak(holds, holds + 1)) return;
  }
}

EndSignals::Hold::~Hold() {
  if (g_holds.fetch_sub(1) == 1 && g_pending.load() && !g_loopTakes.load()) endUnlessHeld();
}

EndSignals::~EndSignals() {
  setHandler(SIG_DFL);
  g_loopTakes = false;
  g_pending = false;
  delete notifier_;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace platform
