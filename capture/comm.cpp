/*
 * Implements CComm on top of a SerialPort and a platform clock. Open maps a port number to a
 * device path and opens the line. The Setup calls apply rate and parity and record the read
 * constant. Read, ByteComing, ReadAvailable and Quiet collect bytes within the LinkTiming limits.
 * Most calls hold the recursive link_ mutex, so a caller holding link() for a whole exchange can
 * still nest them. Waits go through waitBytes, which calls the idle function in 10 ms steps only
 * on the thread that set it.
 */
#include "capture/comm.h"

#include <algorithm>
#include <cerrno>

namespace capture {

using namespace std::chrono_literals;
using Clock = platform::Clock;

CComm::CComm(SerialPort& line, platform::Clock& clock, PortResolver resolve)
    : line_(line), clock_(clock), resolve_(std::move(resolve)) {}

CComm::~CComm() { Close(); }

bool CComm::Open(int n) {
  // The range is checked before locking and closing, so an out-of-range number leaves an open port
  // as it was.
  if (n < 1 || n > 8) return false;
  std::lock_guard lock(link_);
  // Closing first means any failure below leaves port() at 0.
  Close();
  std::string path = resolve_ ? resolve_(n) : std::string();
  if (path.empty()) {
    // A missing resolver or an empty path is reported as no such device.
    lastError_ = ENOENT;
    return false;
  }
  if (!line_.open(path)) {
    lastError_ = line_.error();
    return false;
  }
  port_ = n;
  lastError_ = 0;
  return true;
}

void CComm::Close() {
  std::lock_guard lock(link_);
  if (line_.isOpen()) line_.close();
  port_ = 0;
}

bool CComm::applyLine(const LineSettings& s, uint32_t readConstant) {
  std::lock_guard lock(link_);
  if (!isOpen()) return false;
  if (!line_.apply(s)) {
    lastError_ = line_.error();
    return false;
  }
  return SetTimeouts(readConstant);
}

bool CComm::SetupVarn() { return applyLine({9600, Parity::Odd}, 80); }

bool CComm::SetupTransfer() { return applyLine({9600, Parity::None}, 2000); }

bool CComm::SetBaud(uint32_t rate) {
  std::lock_guard lock(link_);
  if (!isOpen()) return false;
  auto s = line_.settings();
  if (!s) {
    lastError_ = line_.error();
    return false;
  }
  s->baud = rate;
  if (!line_.apply(*s)) {
    lastError_ = line_.error();
    return false;
  }
  return true;
}

uint32_t CComm::Baud() {
  std::lock_guard lock(link_);
  if (!isOpen()) return 0;
  auto s = line_.settings();
  return s ? s->baud : 0;
}

bool CComm::SetTimeouts(uint32_t readConstantMs) {
  if (!isOpen()) return false;
  readConstant_ = readConstantMs;
  return true;
}

bool CComm::Write(const uint8_t* buffer, size_t n) {
  std::lock_guard lock(link_);
  if (!isOpen() || !buffer) return false;
  // Flushing first drops a late answer to an earlier packet, so the next Read sees only this
  // packet's answer.
  line_.flushInput();
  if (!line_.write(buffer, n)) {
    // The answer's absence reports it; the error is kept for the curious.
    lastError_ = line_.error();
    return true;
  }
  lastError_ = 0;
  return true;
}

void CComm::Pause(uint32_t ms) {
  auto end = clock_.now() + std::chrono::milliseconds(ms);
  for (;;) {
    auto now = clock_.now();
    if (now >= end) return;
    // Steps of at most 10 ms let the idle function run between them; the last step is cut short so
    // the wait ends on time.
    clock_.sleepFor(std::min<Clock::duration>(end - now, 10ms));
    if (idleHere()) idle_();
  }
}

bool CComm::waitBytes(Clock::time_point deadline) {
  // Threads other than the idle thread make one blocking wait up to the deadline.
  if (!idleHere()) return line_.waitReadable(deadline);
  for (;;) {
    auto step = std::min(deadline, clock_.now() + 10ms);
    if (line_.waitReadable(step)) return true;
    // A line error ends the wait at once instead of repeating steps until the deadline.
    if (line_.error() != 0 || clock_.now() >= deadline) return false;
    idle_();
  }
}

bool CComm::Read(uint8_t* buffer, size_t n) {
  std::lock_guard lock(link_);
  transferred_ = 0;
  if (!isOpen() || !buffer) return false;
  if (n == 0) return true;
  // Bytes already queued skip the first-byte wait; a negative count means the line failed.
  int q = line_.queued();
  if (q < 0) {
    lastError_ = line_.error();
    return false;
  }
  if (q == 0 && !waitBytes(clock_.now() + std::chrono::milliseconds(timing_.firstByteMs))) {
    lastError_ = line_.error();
    return false;
  }
  // For example, n = 100 with read constant 80 gives 5*100+80 = 580, which is capped to 500 ms;
  // with SetupTransfer's 2000, every read gets the 500 cap.
  uint64_t limit = std::min<uint64_t>(uint64_t(timing_.perByteMs) * n + readConstant_, uint64_t(timing_.readCapMs));
  auto deadline = clock_.now() + std::chrono::milliseconds(limit);
  size_t got = 0;
  for (;;) {
    int k = line_.read(buffer + got, n - got);
    if (k < 0) {
      lastError_ = line_.error();
      break;
    }
    got += size_t(k);
    if (got == n) break;
    // Partial reads repeat until n bytes arrive or the one deadline passes; transferred() then
    // gives how many came.
    if (!waitBytes(deadline)) break;
  }
  transferred_ = int(got);
  return got == n;
}

bool CComm::ByteComing(uint32_t ms) {
  std::lock_guard lock(link_);
  if (!isOpen()) return false;
  const int q = line_.queued();
  if (q != 0) return q > 0;
  return waitBytes(clock_.now() + std::chrono::milliseconds(ms));
}

int CComm::ReadAvailable(uint8_t* buffer, size_t capacity) {
  std::lock_guard lock(link_);
  transferred_ = 0;
  if (!isOpen() || !buffer) return -1;
  int q = line_.queued();
  if (q < 0) {
    lastError_ = line_.error();
    transferred_ = -1;
    return -1;
  }
  if (q == 0 || capacity == 0) return 0;
  int k = line_.read(buffer, std::min(size_t(q), capacity));
  if (k < 0) {
    lastError_ = line_.error();
    transferred_ = -1;
    return -1;
  }
  transferred_ = k;
  return k;
}

bool CComm::Quiet(uint32_t quietMs, uint32_t limitMs) {
  std::lock_guard lock(link_);
  const auto end = clock_.now() + std::chrono::milliseconds(limitMs);
  uint8_t scrap[256];
  // The inner calls lock link_ again, which the recursive mutex allows; the loop ends after a gap
  // of quietMs with no byte.
  while (isOpen() && ByteComing(quietMs)) {
    // The limit is checked only after each read, so a line that keeps sending past limitMs returns
    // false.
    if (ReadAvailable(scrap, sizeof scrap) < 0 || clock_.now() >= end) return false;
  }
  return isOpen();
}

bool CComm::PurgeRx() {
  std::lock_guard lock(link_);
  if (isOpen()) line_.flushInput();
  return true;
}

}  // namespace capture
