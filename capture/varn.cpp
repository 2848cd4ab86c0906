#include "capture/varn.h"

#include <algorithm>
#include <cstring>

namespace capture {

uint8_t VarnChecksum(const uint8_t* bytes) {
  unsigned sum = 0;
  for (int i = 0; i < 10; ++i) sum += bytes[i];
  return uint8_t((256 - (sum & 0xFF)) & 0x7F);
}

uint32_t CheckVarnReply(const uint8_t* rx) {
  if (rx[0] != 0xFC || rx[1] != 0xFF) return kLinkBadHead;
  if (VarnChecksum(rx) != rx[10]) return kLinkBadChecksum;
  return kLinkOk;
}

VarnVerdict JudgeVarnStatus(uint8_t s) {
  // The class comes first: 0x41 is refused although its executing bit is set.
  const uint8_t c = StatusClass(s);
  if (c == 1) return VarnVerdict::Refused;
  if (s & 0x40) return VarnVerdict::Done;
  if (c >= 2 && c <= 4) return VarnVerdict::Done;
  return VarnVerdict::Again;
}

bool IsVarnQuery(const VarnPacket& tx) {
  static constexpr std::array<std::array<uint8_t, 2>, 10> kQueries{{
      {0x08, 0x4E},  // transport status
      {0x48, 0x4E},  // detailed status
      {0x3E, 0x4E},  // power state
      {0x7C, 0x4E},  // presence and state
      {0x16, 0x4E},  // the capture unit's state
      {0x7C, 0x49},  // type
      {0x7C, 0x45},  // version
      {0x7C, 0x4C},  // name, first part
      {0x7C, 0x4D},  // name, second part
      {0x48, 0x52},  // photo search state
  }};
  const std::array<uint8_t, 2> c{tx[3], tx[4]};
  return std::find(kQueries.begin(), kQueries.end(), c) != kQueries.end();
}

VarnPacket CVarnIO::Prepare(uint8_t id, const VarnTemplate& command) {
  VarnPacket tx{};
  tx[0] = tx[1] = 0xFF;
  tx[2] = id;
  std::copy(command.begin(), command.end(), tx.begin() + 3);
  tx[10] = VarnChecksum(tx.data());
  return tx;
}

bool CVarnIO::Open(int n) {
  std::lock_guard lock(link());
  owedUntil_.reset();
  lastSend_.reset();
  lateSeen_ = false;
  givenUp_.clear();
  unheard_.reset();
  slow_.reset();
  missed_.reset();
  return CComm::Open(n);
}

namespace {
std::chrono::milliseconds ms(int n) { return std::chrono::milliseconds(n); }
uint32_t ceilMs(platform::Clock::duration d) {
  return uint32_t(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(d).count()));
}
}  // namespace

std::chrono::milliseconds CVarnIO::AnswerWait(uint8_t id) {
  return id < slow_.size() && slow_[id] ? bound() : ms(timing().firstByteMs);
}

std::chrono::milliseconds CVarnIO::bound() { return ms(std::max(timing().answerBoundMs, timing().firstByteMs)); }

void CVarnIO::owe(uint8_t id, platform::Clock::time_point sent) {
  const auto until = sent + bound();
  if (!owedUntil_ || *owedUntil_ < until) owedUntil_ = until;
  std::erase_if(givenUp_, [&](const GivenUp& g) { return g.until < sent; });
  givenUp_.push_back({id, sent, until});
  if (id < unheard_.size()) unheard_.set(id);
}

std::bitset<100> CVarnIO::answerable(platform::Clock::time_point from, platform::Clock::time_point to) const {
  std::bitset<100> ids;
  for (const GivenUp& g : givenUp_)
    if (g.id < ids.size() && g.sent < to && g.until >= from) ids.set(g.id);
  return ids;
}

void CVarnIO::suspect(const std::bitset<100>& ids) {
  slow_ |= ids;
  missed_ |= ids;
}

void CVarnIO::heardLate(platform::Clock::time_point from, platform::Clock::time_point to) {
  lateSeen_ = true;
  suspect(answerable(from, to));
}

std::bitset<100> CVarnIO::TakeMissed() {
  std::lock_guard lock(link());
  const auto missed = missed_;
  missed_.reset();
  return missed;
}

void CVarnIO::Settle() {
  std::lock_guard lock(link());
  if (owed()) drain();
}

bool CVarnIO::owed() {
  if (owedUntil_ && clock().now() >= *owedUntil_) owedUntil_.reset();
  return owedUntil_.has_value();
}

void CVarnIO::learn(uint8_t id, platform::Clock::duration latency) {
  // Its answers may come this late again, or later: from now on they are awaited as long as
  // an answer may take, and the device works instead of going silent.
  if (id < slow_.size() && latency > ms(timing().firstByteMs)) slow_[id] = true;
}

void CVarnIO::pace() {
  if (!lastSend_) return;
  auto due = *lastSend_ + kPacing;
  auto now = clock().now();
  if (now < due) Pause(uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() + 1));
}

bool CVarnIO::drain() {
  // Whatever comes until no packet given up can still be answered is read and dropped; if
  // anything did, the line carries late answers.
  uint8_t scrap[kVarnPacketSize];
  bool heard = false;
  while (owed()) {
    const auto until = *owedUntil_;
    // The bytes came at some moment of the wait; a busy machine may see them only later.
    const auto from = clock().now();
    if (ByteComing(ceilMs(until - from))) {
      if (ReadAvailable(scrap, sizeof scrap) < 0) break;
      heardLate(from, clock().now());
      heard = true;
    } else if (clock().now() < until) {
      break;  // the line failed
    }
  }
  owedUntil_.reset();
  // The rest of an answer heard above.
  if (letAnswerInFlightPass()) lateSeen_ = true;
  givenUp_.clear();
  unheard_.reset();
  return heard;
}

VarnReply CVarnIO::Transact(const VarnPacket& packet) {
  VarnReply reply;
  if (packet[2] == 0 || packet[2] > 127) {
    error_ = reply.code = kLinkBadId;
    return reply;
  }
  std::lock_guard lock(link());
  VarnPacket tx = packet;
  tx[0] = tx[1] = 0xFF;
  tx[10] = VarnChecksum(tx.data());
  pace();
  // What is queued came after the last packet went.
  const auto since = sentLast_;
  if (letAnswerInFlightPass() && owed()) heardLate(since, clock().now());
  // A command that changes something goes out only when nothing may still answer an earlier
  // packet: its answer, whatever it says, is then its own and it need never be sent twice.
  if ((owed() && lateSeen_) || ((owed() || unheard_.any()) && !IsVarnQuery(tx))) drain();
  Exchange e = exchange(tx);
  if (e.doubtful) {
    // Something came while an earlier packet could still be answered: it may be that one's
    // answer, and counts for neither. Once the line is drained the query is asked again.
    // When nothing more came meanwhile and it is answered now, what came was its own answer;
    // otherwise an earlier packet was answered, and its device may be any of those it could be.
    const bool more = drain();
    std::bitset<100> unsure = e.unsure;
    if (tx[2] < unsure.size()) unsure.reset(tx[2]);  // asked again now
    e = exchange(tx);
    if (more || e.reply.code == kLinkNoReply) suspect(unsure);
  }
  error_ = e.reply.code;
  return e.reply;
}

CVarnIO::Exchange CVarnIO::exchange(const VarnPacket& tx) {
  Exchange e;
  VarnReply& reply = e.reply;
  const uint8_t id = tx[2];
  const bool owing = owed();
  // A packet given up may be answered after its time when this machine is busy: until the
  // line is drained, what comes may be its answer.
  const bool doubt = owing || unheard_.any();
  // On a line drained because it carried late answers the packet is given the whole time an
  // answer may take: nothing else can answer in it.
  const auto wait = lateSeen_ && !owing ? bound() : AnswerWait(id);
  if (!owing) {
    lateSeen_ = false;
    givenUp_.clear();
    // Asked on a drained line and awaited as long as an answer may take: whether it
    // answers is known at the end of this exchange.
    if (wait >= bound() && id < missed_.size()) missed_.reset(id);
  }
  const auto sent = clock().now();
  lastSend_ = sent;
  sentLast_ = sent;
  if (!isOpen() || !Write(tx.data(), tx.size())) {
    reply.code = kLinkWriteRefused;
    return e;
  }
  if (id > 99) {
    reply.code = kLinkOk;
    return e;
  }
  std::optional<platform::Clock::duration> took;
  reply.code = readReply(wait, reply.rx, sent, took);
  if (reply.code == kLinkNoReply || doubt) {
    reply.rx.fill(0);
    // Bytes that came while an earlier packet could still be answered, whole or not.
    e.doubtful = doubt && took.has_value();
    if (e.doubtful) {
      // It began at some moment of the wait (a busy machine may see it only later); past
      // the time of every packet given up, it may be the answer of any of them.
      e.unsure = owing ? answerable(sent, sent + *took) : unheard_;
      lateSeen_ = true;
      reply.code = kLinkNoReply;
    } else if (!owing && !took && wait >= bound() && id < slow_.size()) {
      // Silent for as long as an answer may take: the device is not there (a pulled cable,
      // switched off). It is asked at the line's own pace until it answers again, when
      // its answers show whether they come late.
      slow_.reset(id);
    }
    owe(id, sent);
    return e;
  }
  // Whatever arrived, the device answered: the next send need not wait.
  lastSend_.reset();
  if (reply.code != kLinkOk) reply.rx.fill(0);
  else learn(id, *took);
  return e;
}

uint32_t CVarnIO::readReply(std::chrono::milliseconds wait, VarnPacket& rx, platform::Clock::time_point sent,
                            std::optional<platform::Clock::duration>& firstByte) {
  if (!ByteComing(uint32_t(wait.count()))) return kLinkNoReply;
  firstByte = clock().now() - sent;
  if (!Read(rx.data(), rx.size())) return kLinkNoReply;
  return CheckVarnReply(rx.data());
}

bool CVarnIO::letAnswerInFlightPass() {
  // Answers still coming in when a packet is due answer earlier ones: they are let finish
  // (for at most the time of a few on the line) and dropped, so that no part of one is read
  // as the head of this packet's answer. True when something was dropped.
  uint8_t scrap[kVarnPacketSize];
  bool dropped = false;
  const auto until = clock().now() + kAnswersInFlight * kPacketTime;
  while (ReadAvailable(scrap, sizeof scrap) > 0) {
    dropped = true;
    if (clock().now() >= until || !ByteComing(uint32_t(timing().perByteMs))) break;
  }
  return dropped;
}

VarnReply CVarnIO::TransactRetry(const VarnPacket& tx, int n) {
  VarnReply reply;
  if (n < 1) return reply;
  std::lock_guard lock(link());
  for (int attempt = 1; attempt <= n; ++attempt) {
    reply = Transact(tx);
    reply.attempts = attempt;
    if (reply.code != kLinkOk && reply.code != kLinkNoReply) return reply;
    // A broadcast has no reply to judge: it was sent, and that is all it can do.
    if (reply.code == kLinkOk && tx[2] > 99) {
      reply.ok = true;
      return reply;
    }
    switch (JudgeVarnStatus(reply.status())) {
      case VarnVerdict::Refused: return reply;
      case VarnVerdict::Done: reply.ok = true; return reply;
      case VarnVerdict::Again: break;
    }
  }
  return reply;
}

// ---- VarnSys -----------------------------------------------------------------------------

VarnReply VarnSys::send(uint32_t id, const VarnTemplate& command, int attempts) {
  if (id == 0 || id > 127) {
    VarnReply r;
    r.code = kLinkBadId;
    return r;
  }
  VarnPacket tx = CVarnIO::Prepare(uint8_t(id), command);
  return attempts == 1 ? io_.Transact(tx) : io_.TransactRetry(tx, attempts);
}

bool VarnSys::Power(bool on, bool wait) {
  struct Busy {
    std::atomic<bool>& flag;
    explicit Busy(std::atomic<bool>& f) : flag(f) { flag = true; }
    ~Busy() { flag = false; }
  } busy(io_.BusBusy());
  if (!send(target_, on ? varn::kPowerOn : varn::kPowerOff).ok) return false;
  if (!wait) return true;
  for (int i = 0; i < kPowerQueries; ++i) {
    VarnReply r = send(target_, varn::kPowerState);
    if (!r.ok) return false;
    if (bool(r.p(0) & 1) == on) return true;
  }
  return false;
}

bool VarnSys::IsPresent(uint32_t id) { return send(id, varn::kPresence).ok; }

bool VarnSys::EnsureOn(uint32_t id) {
  VarnReply r = send(id, varn::kPresence, 1);
  if (r.code != kLinkOk) return false;
  if (r.p(0) & 1) return true;
  r = send(id, varn::kPowerState);
  if (!r.ok) return false;
  if (r.p(0) & 1) return true;
  uint32_t keep = target_;
  target_ = id;
  bool ok = Power(true, true);
  target_ = keep;
  return ok;
}

bool VarnSys::ChangeId(uint32_t id, uint32_t newId) {
  VarnTemplate t = varn::kChangeId;
  t[2] = uint8_t(newId);
  return send(id, t).ok;
}

bool VarnSys::GetType(VarnDev& dev) {
  VarnReply r = send(target_, varn::kType);
  if (!r.ok) return false;
  std::copy(r.rx.begin() + 4, r.rx.begin() + 10, dev.type.begin());
  return true;
}

bool VarnSys::GetVersion(VarnDev& dev) {
  VarnReply r = send(target_, varn::kVersion);
  if (!r.ok) return false;
  std::copy(r.rx.begin() + 4, r.rx.begin() + 10, dev.version.begin());
  return true;
}

bool VarnSys::GetName(VarnDev& dev) {
  // A re-identified device must not keep characters of its old, longer name.
  std::memset(dev.name, 0, sizeof dev.name);
  size_t len = 0;
  for (const VarnTemplate* part : {&varn::kName1, &varn::kName2}) {
    VarnReply r = send(target_, *part);
    if (!r.ok) return false;
    for (int i = 0; i < 6; ++i) {
      if (r.p(i) == 0x7F) return true;
      dev.name[len++] = char(r.p(i));
    }
  }
  return true;
}

bool VarnSys::Identify(VarnDev& dev) {
  target_ = dev.id;
  if (!EnsureOn(dev.id) || !GetType(dev) || !GetVersion(dev)) return false;
  dev.flags = uint8_t((IsMovie(dev) ? 1 : 0) | (IsPrinter(dev) ? 2 : 0) | (IsCapture(dev) ? 4 : 0));
  GetName(dev);
  return true;
}

namespace {
bool anyOf15(const VarnDev& d, uint8_t v) { return std::find(d.type.begin() + 1, d.type.end(), v) != d.type.end(); }
bool versionBase(const VarnDev& d) { return d.version[0] == 0 && d.version[1] == 1 && d.version[2] == 0; }
}  // namespace

bool VarnSys::IsMovie(const VarnDev& d) { return d.type[0] == 1 || d.type[0] == 7 || d.type[0] == 9; }
bool VarnSys::IsPrinter(const VarnDev& d) { return anyOf15(d, 0x0E); }
bool VarnSys::IsCapture(const VarnDev& d) { return d.type[0] == 0x3C || anyOf15(d, 0x16); }
bool VarnSys::IsVersionGroup1(const VarnDev& d) {
  return versionBase(d) && d.version[3] == 1 && d.version[4] >= 90 && d.version[4] <= 94;
}
bool VarnSys::IsVersionGroup2(const VarnDev& d) {
  return versionBase(d) && d.version[3] == 2 && d.version[4] >= 40 && d.version[4] <= 44;
}
bool VarnSys::IsVersionAtMost394(const VarnDev& d) {
  return versionBase(d) && d.version[3] * 100 + d.version[4] <= 394;
}

}  // namespace capture
