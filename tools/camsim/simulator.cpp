/*
 * Simulates devices on a timed serial line, speaking a packet control protocol and a block
 * transfer protocol. Input gives each program byte an arrival time and passes it to onByte. onByte
 * frames control packets or transfer commands, depending on the sptp flag, and hands them to
 * onVarn or onSptp. Their answers go through send into the time-stamped out queue, which Output
 * drains. Both directions check the modes timeline, so a byte read or written at the wrong speed
 * or parity is lost or scrambled. Faults from the scenario change replies and blocks each time
 * their counters match.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <sstream>

#include "camsim.h"

namespace camsim {

namespace {

constexpr Line kControlLine{9600, true};

// One byte's time on the line: 8 data bits, start and stop, plus one parity bit with odd parity.
// At 9600 odd this is 11000000 / 9600 = 1145 µs; at 9600 with no parity it is 1041 µs.
Micros byteTime(Line l) { return Micros((l.oddParity ? 11 : 10) * 1000000LL / l.baud); }

std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += b;
  }
  return s;
}

// Checksum over the first ten packet bytes: the two's complement of their low byte, kept to seven
// bits. A sum of 0x1F5 gives 0x100 - 0xF5 = 0x0B.
uint8_t varnSum(const uint8_t* p) {
  unsigned s = 0;
  for (int i = 0; i < 10; ++i) s += p[i];
  return uint8_t((0x100 - (s & 0xFF)) & 0x7F);
}

// True when the first type byte is 0x3C, or when any of the other five bytes is 0x16. The capture
// and camcorder presets both qualify.
bool canCapture(const DeviceSpec& d) {
  return d.type[0] == 0x3C || std::find(d.type.begin() + 1, d.type.end(), 0x16) != d.type.end();
}

// 59 becomes 5 * 16 + 9 = 0x59.
int bcd(int v) { return (v / 10) * 16 + v % 10; }

// Video block k of a sequence stands at DIF block 7 + k + k / 15.
size_t videoAt(size_t k) { return 7 + k + k / 15; }

}  // namespace

std::string Log::Text() const {
  std::ostringstream s;
  for (const auto& e : events) s << e << "\n";
  s << "sptp-bytes " << sptpBytesSent << "\nblocks " << blocksSent << "\nresent " << blocksResent << "\noverrun "
    << overrun << "\ngarbage-in " << garbageIn << "\ndamaged-in " << damagedIn << "\nlost-on-pull " << lostOnPull << "\n";
  return s.str();
}

struct Simulator::Impl {
  struct Device {
    DeviceSpec spec;
    bool gone = false;
    // Until then presence reads off and commands past the power group are refused.
    Micros onAt = 0;  // the power state reads on from this time
    // transport
    int mode = 1;  // raw: 1 stop, 2 FF, 3 REW, 5 pause, 6 forward family, 7 reverse family
    // Detail and its three parameters are what the detail status query returns; transport sets
    // them.
    int detail = 0x75;
    int detailP[3] = {0, 1, 0};
    double speed = 0;  // tape frames per frame time
    // Position is pos0 at time t0 plus speed times the elapsed frames; see position.
    double pos0 = 0;
    Micros t0 = 0;
    Micros busyUntil = 0;  // a transport change is executing
    // photo search
    Micros searchDone = 0;
    int searchResult = 0;  // 0 searching, 2 found, 4 error
    int32_t searchScene = 0;  // the scene found
    bool searchPaused = false;  // the transport has paused on it
    // capture
    Micros grabUntil = 0;
    int busyQueries = 0;
  };

  Scenario sc;
  Log log;
  std::mt19937 rng;
  // Late answers and line noise draw from streams of their own, so that turning them on
  // changes none of the other random bytes.
  std::mt19937 lateRng;
  std::mt19937 noiseRng;
  std::map<int, Device> bus;

  // Line modes of the simulator side from a time on.
  std::vector<std::pair<Micros, Line>> modes{{0, kControlLine}};
  std::deque<std::pair<Micros, uint8_t>> out;
  Micros outFree = 0;  // when the output line is free
  Micros inFree = 0;   // when the last input byte arrived
  std::vector<uint8_t> inBuf;

  // transfer protocol
  bool sptp = false;
  int sptpId = 0;
  Micros sptpLast = 0;
  int lastBlock = -1;    // last block sent
  std::vector<uint8_t> picture;  // what the transfer sends
  uint8_t pictureType = 0;
  uint16_t width = 0, height = 0;
  struct QueueWindow {
    Micros from, to;
    size_t limit;
  };
  std::vector<QueueWindow> queueLimits;
  // Times the cable is pulled: nothing gets through in either direction.
  std::vector<std::pair<Micros, Micros>> pulled;
  bool pulledAt(Micros t) const {
    return std::any_of(pulled.begin(), pulled.end(), [t](const auto& w) { return t >= w.first && t < w.second; });
  }

  // The two extra generators use seeds derived from the scenario seed. A device listed twice under
  // one id keeps the last spec.
  explicit Impl(Scenario s) : sc(std::move(s)), rng(sc.seed), lateRng(sc.seed ^ 0x5EEDu), noiseRng(sc.seed ^ 0xD1CEu) {
    for (const auto& d : sc.devices) {
      Device dev;
      dev.spec = d;
      dev.onAt = 0;
      dev.pos0 = sc.tapeStart;
      bus[d.id] = dev;
    }
  }

  uint8_t rnd() { return uint8_t(rng() & 0xFF); }

  // The last entry appended whose start is not after t decides the mode.
  Line lineAt(Micros t) const {
    Line l = kControlLine;
    for (const auto& [from, m] : modes)
      if (from <= t) l = m;
    return l;
  }
  void switchLine(Micros from, Line l) {
    modes.emplace_back(from, l);
    log.events.push_back("line " + std::to_string(l.baud) + (l.oddParity ? " 8O1" : " 8N1"));
  }

  // Puts bytes on the line: each takes its bit time; they start no earlier than `ready`.
  void send(Micros ready, const std::vector<uint8_t>& bytes) {
    // Each byte is stamped with the time its last bit ends, and its bit time uses the mode at its
    // start.
    Micros t = std::max(ready, outFree);
    for (uint8_t b : bytes) {
      t += byteTime(lineAt(t));
      out.emplace_back(t, b);
    }
    // Later sends queue behind this one, so a reply never overlaps bytes already queued.
    outFree = t;
    if (sptp) log.sptpBytesSent += bytes.size();
  }

  // How much later than it could the next control answer comes.
  Micros lateness() {
    // A fixed delay when no range is given; otherwise uniform over both ends inclusive.
    if (sc.lateTo <= sc.lateFrom) return sc.lateFrom;
    return std::uniform_int_distribution<Micros>(sc.lateFrom, sc.lateTo)(lateRng);
  }
  // A byte on its way to the camcorder, as the line's noise leaves it.
  uint8_t throughNoise(uint8_t b) {
    // With probability noise, one random bit of the byte is flipped.
    if (sc.noise <= 0 || std::uniform_real_distribution<double>(0, 1)(noiseRng) >= sc.noise) return b;
    ++log.damagedIn;
    return uint8_t(b ^ (1u << (noiseRng() % 8)));
  }

  // ---- faults ----
  std::vector<Fault*> varnFaults(const uint8_t* cmd) {
    std::vector<Fault*> hit;
    // Seven command bytes make fourteen hex digits. A fault's cmd matches as a prefix, so an empty
    // cmd matches every command.
    std::string h = hex(cmd, 7);
    for (auto& f : sc.faults) {
      static const char* kinds[] = {"noreply", "late", "truncate", "badhead", "badsum", "refuse", "notyet",
                                    "garbage", "otherid", "gone", "nosignal", "busy", "executing",
                                    "pull"};
      if (std::find_if(std::begin(kinds), std::end(kinds), [&](const char* k) { return f.kind == k; }) == std::end(kinds))
        continue;
      if (h.compare(0, f.cmd.size(), f.cmd) != 0) continue;
      // seen counts every matching command. Index at up to at + times - 1 is hit, or every index
      // from at when times is 0; at=2, times=1 hits only the third match.
      int i = f.seen++;
      if (i >= f.at && (f.times == 0 || i < f.at + f.times)) hit.push_back(&f);
    }
    return hit;
  }
  Fault* blockFault(const std::string& kind, int block) {
    for (auto& f : sc.faults) {
      if (f.kind != kind || f.at != block) continue;
      // Every call with this kind and block advances seen, resends included.
      int i = f.seen++;
      if (f.times == 0 || i < f.times) return &f;
    }
    return nullptr;
  }
  static const Fault* find(const std::vector<Fault*>& v, const char* kind) {
    for (auto* f : v)
      if (f->kind == kind) return f;
    return nullptr;
  }

  // ---- tape ----
  // Where the tape begins: at zero, or where a tape that begins before zero stood.
  double tapeBegin() const { return std::min<double>(0, sc.tapeStart); }
  double position(const Device& d, Micros t) const {
    // Frames moved are speed times elapsed µs times fps / 1e6. At speed 40 and 25 fps, one second
    // moves 1000 frames.
    double p = d.pos0 + d.speed * double(t - d.t0) * sc.fps / 1e6;
    return std::max(p, tapeBegin());
  }
  // What the transport does by itself, at the moment it happens: a photo search pauses on
  // the scene it found, and winding back stops when the tape reaches its beginning.
  void settle(Device& d, Micros t) {
    // A found search pauses as of searchDone, then snaps the position to the found scene.
    if (d.searchResult == 2 && !d.searchPaused && t >= d.searchDone) {
      transport(d, d.searchDone, 5, 0, 0x05, 0, 0, 0);
      d.pos0 = d.searchScene;
      d.searchPaused = true;
    }
    if (d.speed >= 0) return;
    const double perMicro = -d.speed * sc.fps / 1e6;
    // Time to reach the beginning is distance over frames per µs. From 1000 at speed -40 and 25
    // fps, perMicro is 0.001, so the stop falls 1 s after t0. It is applied at the next command
    // but dated back to that time.
    const Micros reached = d.t0 + Micros(std::max<double>(0, d.pos0 - tapeBegin()) / perMicro);
    if (reached > t) return;
    d.pos0 = tapeBegin();
    d.t0 = reached;
    d.mode = 1;
    d.speed = 0;
    d.detail = 0x01;
    d.detailP[0] = d.detailP[1] = d.detailP[2] = 0;
    log.events.push_back("tape at its start: stop");
  }
  void transport(Device& d, Micros t, int mode, double speed, int detail, int p1, int p2, int p3) {
    // The current position becomes the new base so it stays continuous across the change.
    d.pos0 = position(d, t);
    d.t0 = t;
    d.mode = mode;
    d.speed = speed;
    d.detail = detail;
    d.detailP[0] = p1;
    d.detailP[1] = p2;
    d.detailP[2] = p3;
    d.busyUntil = t + sc.transition;
  }
  // The six data bytes of a status reply: mode, frame rate, and the time code in binary.
  void statusData(const Device& d, Micros t, uint8_t* p) const {
    // Truncates toward zero. At 25 fps, frame 90061 reads hours 1, minutes 0, seconds 2, frames
    // 11. Bit 0x40 of minutes marks a negative position, and bit 0x40 of seconds marks blank tape.
    const int64_t f = int64_t(position(d, t));
    const int64_t a = f < 0 ? -f : f;
    const int r = sc.fps;
    p[0] = uint8_t(d.mode);
    p[1] = r == 25 ? 0x04 : 0x00;
    p[2] = uint8_t(a / (3600 * r) % 64);
    p[3] = uint8_t(a / (60 * r) % 60) | (f < 0 ? 0x40 : 0);
    p[4] = uint8_t(a / r % 60) | (blankAt(int32_t(f)) ? 0x40 : 0);
    p[5] = uint8_t(a % r);
  }
  bool blankAt(int32_t f) const {
    // With no tape every position is blank; ranges include their start and exclude their end.
    if (!sc.tape) return true;
    for (auto [a, b] : sc.blank)
      if (f >= a && f < b) return true;
    return false;
  }

  // ---- pictures ----
  std::vector<uint8_t> madeUpFrame(int n) {
    // Each sequence is 12000 bytes, or 150 blocks of 80. All 150 get three ID bytes over random
    // content: 1 + 2 + 3 + 9 + 135 blocks. The second byte is the sequence number times 16 plus 7.
    std::vector<uint8_t> f(size_t(n) * 12000);
    for (auto& b : f) b = rnd();
    for (int s = 0; s < n; ++s) {
      uint8_t* q = f.data() + size_t(s) * 12000;
      auto id = [&](size_t blk, uint8_t b0, uint8_t b2) {
        q[blk * 80] = b0;
        q[blk * 80 + 1] = uint8_t(s * 16 + 7);
        q[blk * 80 + 2] = b2;
      };
      id(0, 0x1F, 0);
      id(1, 0x3F, 0);
      id(2, 0x3F, 1);
      for (uint8_t i = 0; i < 3; ++i) id(3 + i, 0x5F, i);
      for (uint8_t g = 0; g < 9; ++g) id(6 + 16u * g, 0x7F, g);
      for (uint8_t k = 0; k < 135; ++k) id(videoAt(k), 0x9F, k);
    }
    return f;
  }

  void grab(const Device& d, Micros t) {
    const PictureSpec& ps = sc.picture;
    width = ps.width;
    height = ps.height;
    if (!ps.dv) {
      // Width times height times 3/2 bytes, filled with the fill byte or with a pattern from index
      // and seed.
      picture.assign(size_t(ps.width) * ps.height * 3 / 2, 0);
      for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = ps.fill >= 0 ? uint8_t(ps.fill) : uint8_t((i * 7 + i / 256 + sc.seed) & 0xFF);
      pictureType = 0x00;
      log.frameGrabbed.clear();
    } else {
      std::vector<uint8_t> frame = ps.dvFrame.empty() ? madeUpFrame(ps.sequences) : ps.dvFrame;
      const int n = int(frame.size() / 12000);
      width = 720;
      height = n == 12 ? 576 : 480;
      // The frame carries the time code of the grabbed position in its subcode packs: the
      // last three of each subcode block, and every slot where the source frame had a
      // time-code pack of its own, so no reader finds the time the source was made at.
      int64_t f = std::max<int64_t>(0, int64_t(position(d, t)));
      const int r = sc.fps;
      // Fields are BCD with fixed high bits. At 25 fps, frame 90061 gives 0xD1, 0x82, 0x80, 0xC1.
      const uint8_t pack[5] = {0x13, uint8_t(0xC0 | bcd(int(f % r))), uint8_t(0x80 | bcd(int(f / r % 60))),
                               uint8_t(0x80 | bcd(int(f / (60 * r) % 60))), uint8_t(0xC0 | bcd(int(f / (3600 * r) % 24)))};
      for (int s = 0; s < n; ++s)
        for (int blk = 1; blk <= 2; ++blk)
          for (int k = 0; k < 6; ++k) {
            uint8_t* slot = frame.data() + size_t(s) * 12000 + blk * 80 + 6 + 8 * k;
            // Slots 3 to 5 of blocks 1 and 2 are always overwritten; slots 0 to 2 only where they
            // began with the pack's first byte.
            if (k >= 3 || slot[0] == pack[0]) std::memcpy(slot, pack, 5);
          }
      // The log keeps the frame before reordering; the picture sent is the reordered one.
      log.frameGrabbed = frame;
      picture = encodeLayout(frame, ps.layout);
      pictureType = ps.layout;
    }
    log.pictureSent = picture;
  }

  std::vector<uint8_t> encodeLayout(const std::vector<uint8_t>& frame, uint8_t layout) {
    const int n = int(frame.size() / 12000);
    std::vector<uint8_t> p;
    auto blocks = [&](const uint8_t* seq, size_t first, size_t count) {
      p.insert(p.end(), seq + first * 80, seq + (first + count) * 80);
    };
    auto filler = [&] {
      for (int i = 0; i < 80; ++i) p.push_back(rnd());
    };
    for (int s = 0; s < n; ++s) {
      const uint8_t* seq = frame.data() + size_t(s) * 12000;
      // Layout 0x70 sends the 135 video blocks in order, then blocks 3-5, 1-2 and four filler
      // blocks. That is 144 blocks, or 11520 bytes per sequence: six 1920-byte transfer blocks.
      if (layout == 0x70) {
        for (size_t k = 0; k < 135; ++k) blocks(seq, videoAt(k), 1);
        blocks(seq, 3, 3);
        blocks(seq, 1, 2);
        for (int i = 0; i < 4; ++i) filler();
        continue;
      }
      // Other layouts send blocks 0-5, then each group of 16 with two filler blocks, in two
      // orders. That makes 168 blocks, or 13440 bytes per sequence: seven 1920-byte blocks.
      blocks(seq, 0, 6);
      for (size_t g = 0; g < 9; ++g) {
        const size_t a = 6 + 16 * g;
        if (layout == 0x60) {
          blocks(seq, a, 1);
          blocks(seq, a + 1, 5);
          filler();
          blocks(seq, a + 6, 5);
          filler();
          blocks(seq, a + 11, 5);
        } else {
          blocks(seq, a + 1, 5);
          blocks(seq, a, 1);
          blocks(seq, a + 6, 5);
          filler();
          blocks(seq, a + 11, 5);
          filler();
        }
      }
    }
    return p;
  }

  // ---- control protocol ----
  void reply(Micros ready, int id, uint8_t status, const uint8_t* data, const std::vector<Fault*>& faults) {
    // Eleven bytes: FC FF, the ID (or the fixed byte2), the status, six data bytes and the
    // checksum.
    std::vector<uint8_t> r{0xFC, 0xFF, uint8_t(sc.replyByte2 >= 0 ? sc.replyByte2 : id), status};
    for (int i = 0; i < 6; ++i) r.push_back(data ? data[i] : 0);
    // Status and ID faults are applied before the checksum, so they still sum correctly; badhead
    // and badsum change bytes after it, so the packet fails its check.
    if (find(faults, "refuse")) r[3] = 0x01;
    if (find(faults, "notyet")) r[3] = 0x00;
    if (find(faults, "otherid")) r[2] = uint8_t(id + 1);
    r.push_back(varnSum(r.data()));
    if (find(faults, "badhead")) r[1] = 0xFE;
    if (find(faults, "badsum")) r[10] = uint8_t((r[10] + 1) & 0x7F);
    // truncate keeps 0 to 10 bytes. garbage puts at least one 0x55 in front.
    if (const Fault* f = find(faults, "truncate")) r.resize(size_t(std::clamp(f->value, 0, 10)));
    if (const Fault* f = find(faults, "garbage")) r.insert(r.begin(), size_t(std::max(f->value, 1)), 0x55);
    // A late fault adds its milliseconds on top of the scenario's random lateness.
    if (const Fault* f = find(faults, "late")) ready += Micros(f->value) * 1000;
    ready += lateness();
    if (find(faults, "noreply")) {
      log.events.push_back("reply lost");
      return;
    }
    send(ready, r);
  }

  void onVarn(Micros t, const uint8_t* pk) {
    const int id = pk[2];
    const uint8_t* c = pk + 3;
    log.events.push_back("varn " + std::to_string(id) + " " + hex(c, 7));
    auto faults = varnFaults(c);
    // The pulled packet itself is not answered; the window blocks both directions in Input and
    // Output.
    if (const Fault* f = find(faults, "pull")) {
      // The cable comes out as this packet arrives, and goes back in so much later.
      pulled.emplace_back(t, t + Micros(std::max(f->value, 1)) * 1000);
      log.events.push_back("line pulled for " + std::to_string(std::max(f->value, 1)) + " ms");
      return;
    }
    if (id >= 100) return;  // a broadcast: nobody answers
    auto it = bus.find(id);
    if (it == bus.end()) return;
    Device& d = it->second;
    // Every device catches up on its own transport changes before the command is judged.
    for (auto& [other, dev] : bus) settle(dev, t);
    // Once gone, a device never answers again.
    if (find(faults, "gone")) d.gone = true;
    if (d.gone) return;
    const Micros ready = t + sc.latency;
    uint8_t p[6] = {0, 0, 0, 0, 0, 0};
    const bool on = d.spec.powered && t >= d.onAt;
    auto ok = [&](uint8_t status = 0x03) { reply(ready, id, status, p, faults); };
    auto refuse = [&] { reply(ready, id, 0x01, p, faults); };
    const bool tapeDevice = d.spec.kind == DeviceKind::Camcorder || d.spec.kind == DeviceKind::Deck;
    const uint32_t cmd = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];

    switch (cmd >> 8) {
      // Power-on from off starts the power-up delay. Commands in this switch are answered even
      // when the device is off.
      case 0x3E40:  // power on / off
        if (c[2] == 0x70) {
          if (!d.spec.powered) d.onAt = t + d.spec.powerUp;
          d.spec.powered = true;
        } else if (c[2] == 0x60) {
          d.spec.powered = false;
        } else {
          return refuse();
        }
        return ok();
      case 0x3E4E:
      case 0x7C4E:  // power state, presence
        p[0] = on ? 1 : 0;
        return ok();
      // The reply is queued under the old ID before the device moves. A taken ID or one outside 1
      // to 99 is refused.
      case 0x7C41: {  // change ID: answered from the old ID
        int to = c[2];
        if (to < 1 || to > 99 || bus.count(to)) return refuse();
        ok();
        Device moved = d;
        moved.spec.id = to;
        bus.erase(it);
        bus[to] = moved;
        return;
      }
      case 0x7C49: std::memcpy(p, d.spec.type.data(), 6); return ok();
      case 0x7C45: std::memcpy(p, d.spec.version.data(), 6); return ok();
      case 0x7C4C:
      case 0x7C4D: {
        // The first query returns name characters 0-5, the second 6-11, padded with 0x7F.
        // "CAMCORDER-6" gives "DER-6" and one 0x7F for the second half.
        const size_t from = c[1] == 0x4C ? 0 : 6;
        std::memset(p, 0x7F, 6);
        for (size_t i = 0; i < 6 && from + i < d.spec.name.size() && from + i < 12; ++i) p[i] = uint8_t(d.spec.name[from + i]);
        return ok();
      }
      default: break;
    }
    if (!on) return refuse();

    if (tapeDevice) {
      // A status asked before busyUntil reports 0x43.
      const uint8_t st = t < d.busyUntil ? 0x43 : 0x03;
      // A transport command starts a change: it is answered as executing, with the status.
      auto moved = [&](int mode, double speed, int detail, int p1, int p2, int p3) {
        d.searchDone = 0;  // a transport command ends a photo search
        d.searchResult = 0;
        transport(d, t, mode, speed, detail, p1, p2, p3);
        statusData(d, t, p);
        // Transport commands always answer 0x43, whatever the busy state.
        return ok(0x43);
      };
      switch (cmd) {
        case 0x084460: return moved(1, 0, 0x01, 0, 0, 0);
        case 0x084475: return moved(2, 40, 0x02, 0, 0, 0);
        case 0x084465: return moved(3, -40, 0x03, 0, 0, 0);
        case 0x08436D: return moved(5, 0, 0x05, 0, 0, 0);
        case 0x084375: return moved(6, 1, 0x75, 0, 1, 0);
        case 0x084320: return moved(6, 0.2, 0x77, 0, 0, 0x33);
        case 0x084324: return moved(7, -0.2, 0x67, 0, 0, 0x33);
        case 0x084321: return moved(6, 10, 0x77, 0, 10, 0);
        case 0x084325: return moved(7, -10, 0x67, 0, 10, 0);
        case 0x084E20:  // status
          statusData(d, t, p);
          return ok(find(faults, "executing") ? 0x43 : st);
        case 0x484E20:
          p[0] = uint8_t(d.detail);
          p[1] = uint8_t(d.detailP[0]);
          p[2] = uint8_t(d.detailP[1]);
          p[3] = uint8_t(d.detailP[2]);
          return ok();
        case 0x484675:
        case 0x484665:
          // Single-frame steps work only in pause (mode 5) and move one frame forward or back.
          if (d.mode != 5) return refuse();
          d.pos0 = position(d, t) + (c[2] == 0x75 ? 1 : -1);
          d.t0 = t;
          statusData(d, t, p);
          return ok();
        case 0x485370: return ok();
        case 0x485175: {  // photo search
          // Searches from the frame after the current one for the first listed scene not before
          // it, winding forward at speed 10.
          const double from = position(d, t) + 1;
          auto next = std::find_if(sc.photoScenes.begin(), sc.photoScenes.end(), [&](int32_t s) { return s >= from; });
          transport(d, t, 6, 10, 0x77, 0, 10, 0);
          d.searchPaused = false;
          if (next == sc.photoScenes.end()) {
            d.searchDone = t + 1000000;
            d.searchResult = 4;
          } else {
            // Distance / 10 / fps seconds: from 100 to scene 350 at 25 fps takes 1 s. With no
            // scene left, the search reports error after 1 s.
            d.searchDone = t + Micros((*next - from) / 10.0 / sc.fps * 1e6);
            d.searchResult = 2;
            d.searchScene = *next;
            // The position jumps one frame ahead so the wind starts from where the search looked.
            d.pos0 = from;
          }
          return ok();
        }
        case 0x485220:
          // Before searchDone the result byte stays 0.
          if (d.searchDone && t >= d.searchDone) p[0] = uint8_t(d.searchResult);
          return ok(0x03);
        default: break;
      }
    }
    if (canCapture(d.spec) || tapeDevice) {
      switch (cmd) {
        case 0x164C60:
        case 0x7C5670:
        case 0x184960: return ok();
        case 0x164271: {  // grab the frame at the tape position
          // A capture box grabs from the lowest-ID tape device on the bus, or from itself when
          // there is none.
          Device& src = tapeDevice ? d : playDevice(d);
          if (find(faults, "nosignal") || blankAt(int32_t(position(src, t)))) {
            // No signal or blank tape reports 1 and grabs nothing.
            p[0] = 1;
            return ok();
          }
          grab(src, t);
          d.grabUntil = t + sc.grabTime;
          return ok();
        }
        case 0x164E20:
          // A busy fault sets how many queries report busy. The query that sets it already counts
          // one.
          if (const Fault* f = find(faults, "busy")) d.busyQueries = std::max(d.busyQueries, f->value);
          if (t < d.grabUntil || d.busyQueries > 0) {
            if (d.busyQueries > 0) --d.busyQueries;
            p[0] = 2;
          }
          return ok();
        default: break;
      }
      // The seven command bytes are 7C 70 followed by the ASCII letters "SPTP1".
      if (c[0] == 0x7C && c[1] == 0x70 && std::memcmp(c + 2, "SPTP1", 5) == 0) {
        reply(ready, id, 0x03, p, faults);
        // The camcorder speaks the transfer protocol once the answer is out.
        sptp = true;
        sptpId = id;
        sptpLast = t;
        lastBlock = -1;
        // The switch to 9600 with no parity starts when the reply has gone out, or at ready when
        // it was dropped.
        switchLine(std::max(outFree, ready), Line{9600, false});
        inBuf.clear();
        return;
      }
    }
    refuse();
  }

  // Takes the first camcorder or deck in ascending ID order.
  Device& playDevice(Device& fallback) {
    for (auto& [id, d] : bus)
      if (d.spec.kind == DeviceKind::Camcorder || d.spec.kind == DeviceKind::Deck) return d;
    return fallback;
  }

  // ---- transfer protocol ----
  void ack(Micros ready, char verdict) {
    // Nine bytes with the verdict, followed by the 16-bit sum of those nine bytes, high byte
    // first. Acks are not stuffed.
    std::vector<uint8_t> a{0x10, 0x16, uint8_t(sptpId), 0x10, 0x02, 0x00, uint8_t(verdict), 0x10, 0x03};
    unsigned s = 0;
    for (uint8_t b : a) s += b;
    a.push_back(uint8_t(s >> 8));
    a.push_back(uint8_t(s));
    send(ready, a);
  }

  // Doubles each 0x10 byte.
  static void stuff(std::vector<uint8_t>& o, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      o.push_back(p[i]);
      if (p[i] == 0x10) o.push_back(0x10);
    }
  }

  void sendBlock(Micros ready, int k, bool again) {
    const uint32_t bsize = (pictureType & 0x40) ? 1920 : 2048;
    // Index of the last block, rounding up. 134400 bytes in 1920-byte blocks gives 70 blocks, so
    // last is 69.
    const int last = picture.empty() ? 0 : int((picture.size() + bsize - 1) / bsize) - 1;
    int number = k;
    // skip sends block k+1's data and number in place of block k.
    if (blockFault("skip", k)) number = k + 1;
    if (blockFault("vanish", k)) {
      if (bus.count(sptpId)) bus[sptpId].gone = true;  // gone: nothing answers any more
      sptp = false;
      sptpId = -1;
      log.events.push_back("camcorder gone at block " + std::to_string(k));
      return;
    }
    std::vector<uint8_t> payload(bsize, 0);
    for (uint32_t i = 0; i < bsize; ++i) {
      size_t at = size_t(number) * bsize + i;
      // Past the picture's end, blocks are padded with random bytes, or zeros in plain mode.
      payload[i] = at < picture.size() ? picture[at] : (sc.randomise ? rnd() : 0);
    }
    const uint32_t size = sc.picture.sizeOverride ? sc.picture.sizeOverride : uint32_t(picture.size());
    // Header: block number and picture size high byte first, the picture type, width and height.
    // Three bytes are random unless plain.
    uint8_t h[14] = {uint8_t(number >> 8), uint8_t(number), sc.randomise ? rnd() : uint8_t(0),
                     uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size), pictureType,
                     sc.randomise ? rnd() : uint8_t(0), sc.randomise ? rnd() : uint8_t(0),
                     uint8_t(width >> 8), uint8_t(width), uint8_t(height >> 8), uint8_t(height)};
    std::vector<uint8_t> o;
    if (sc.randomise)
      for (int i = 0; i < 4; ++i) o.push_back(rnd());
    else
      o.insert(o.end(), {0x10, 0x16, uint8_t(sptpId), 0x10});
    // The byte after the lead-in is 0x01, or 0x02 under a headbyte fault.
    o.push_back(blockFault("headbyte", k) ? 0x02 : 0x01);
    stuff(o, h, 14);
    o.push_back(0x10);
    o.push_back(0x02);
    // The payload is changed before the sum is taken, so the checksum matches the corrupted data.
    if (blockFault("corrupt", k)) payload[bsize / 2] ^= 0x5A;
    const size_t payloadAt = o.size();
    stuff(o, payload.data(), payload.size());
    if (const Fault* f = blockFault("drop", k)) {
      size_t n = size_t(std::max(f->value, 1));
      // Bytes are cut from the stuffed stream 500 bytes into the payload. The sum still covers the
      // full payload.
      o.erase(o.begin() + long(payloadAt + 500), o.begin() + long(payloadAt + 500 + n));
    }
    unsigned sum = 0;
    for (uint8_t b : h) sum += b;
    for (uint8_t b : payload) sum += b;
    o.push_back(0x10);
    // Closes with 0x17 for the last block and 0x03 otherwise, then the sum of the unstuffed header
    // and payload, random unless plain.
    o.push_back(blockFault("badtail", k) ? 0x05 : (number >= last ? 0x17 : 0x03));
    o.push_back(sc.randomise ? rnd() : uint8_t(sum >> 8));
    o.push_back(sc.randomise ? rnd() : uint8_t(sum));

    const Fault* slow = blockFault("queue", k);
    const Micros start = std::max(ready, outFree);
    // The line goes quiet for a while inside the block: "pause" once more bytes are out than
    // a DV block's data, "stall" before that.
    const Fault* pause = blockFault("pause", k);
    // pause wins; when it applies, the stall counter does not advance.
    const Fault* stall = pause ? nullptr : blockFault("stall", k);
    if (const Fault* f = pause ? pause : stall) {
      // The cut leaves at least the ten closing bytes for the second part, which starts value ms
      // after the first part ends.
      const size_t cut = std::min<size_t>(o.size() - 10, pause ? 1930 : 1800);
      send(ready, std::vector<uint8_t>(o.begin(), o.begin() + long(cut)));
      send(outFree + Micros(f->value) * 1000, std::vector<uint8_t>(o.begin() + long(cut), o.end()));
    } else {
      send(ready, o);
    }
    // A reader that falls behind: while this block comes in, the program's queue is small.
    if (slow) queueLimits.push_back({start, outFree, size_t(slow->value)});
    // Under skip this records k+1, so the next request continues after it.
    lastBlock = number;
    ++log.blocksSent;
    if (again) ++log.blocksResent;
    log.events.push_back(std::string(again ? "block-again " : "block ") + std::to_string(number) + " " +
                         std::to_string(o.size()));
  }

  void onSptp(Micros t, const uint8_t* f, size_t len) {
    const uint8_t c = f[6];
    sptpLast = t;
    const Micros ready = t + sc.latency;
    std::string event = "sptp ";
    event.append(1, char(c));
    if (len > 11) event.append(1, ' ').append(hex(f + 7, len - 11));
    log.events.push_back(std::move(event));
    switch (c) {
      case '2': {
        auto fromBcd = [](uint8_t b) { return (b >> 4) * 10 + (b & 15); };
        // Two BCD bytes times 100: 0x01 0x92 gives (1 * 100 + 92) * 100 = 19200.
        uint32_t rate = uint32_t(fromBcd(f[7]) * 100 + fromBcd(f[8])) * 100;
        const DeviceSpec& d = bus.count(sptpId) ? bus[sptpId].spec : sc.devices.front();
        bool supported = std::find(d.rates.begin(), d.rates.end(), rate) != d.rates.end();
        bool refused = blockFault("rate-refuse", 0) != nullptr;
        bool noAck = blockFault("rate-noack", 0) != nullptr;
        // A refused rate acks '0' and keeps the line as it is.
        if (!supported || refused) return ack(ready, '0');
        if (!noAck) ack(ready, '1');
        // With rate-noack the line still switches, from when any ack is out.
        switchLine(std::max(outFree, ready), Line{rate, false});
        return;
      }
      case ':':
        if (!blockFault("start-noack", 0)) ack(ready, '1');
        // The ack and block 0 are queued one after the other.
        return sendBlock(ready, 0, false);
      case '1': {
        const uint32_t bsize = (pictureType & 0x40) ? 1920 : 2048;
        const int last = int((picture.size() + bsize - 1) / bsize) - 1;
        // Nothing is sent once the last block has gone; an empty picture gives last -1, so nothing
        // is ever sent.
        if (lastBlock >= last) return;
        if (blockFault("repeat", lastBlock + 1)) return sendBlock(ready, lastBlock, true);
        return sendBlock(ready, lastBlock + 1, false);
      }
      case '5':
        if (lastBlock >= 0) sendBlock(ready, lastBlock, true);
        return;
      case ';':
        // With endlost the simulator stays on the transfer line until the idle timeout.
        if (blockFault("endlost", 0)) {
          log.events.push_back("sptp end lost");
          return;
        }
        ack(ready, '1');
        sptp = false;
        // Back to 9600 odd parity once the ack is out.
        switchLine(std::max(outFree, ready), kControlLine);
        return;
      default: return;
    }
  }

  // ---- input ----
  void onByte(Micros t, uint8_t b) {
    // sptpLast changes only on good transfer frames and at the switch, so a gap longer than
    // sptpIdle drops back to control.
    if (sptp && t - sptpLast > sc.sptpIdle) {
      sptp = false;
      switchLine(t, kControlLine);
      inBuf.clear();
      log.events.push_back("transfer idle: back to control");
    }
    inBuf.push_back(b);
    if (!sptp) {
      // control packets: FF FF id c0..c6 ck
      while (!inBuf.empty() && inBuf[0] != 0xFF) inBuf.erase(inBuf.begin());
      if (inBuf.size() >= 2 && inBuf[1] != 0xFF) inBuf.erase(inBuf.begin());
      if (inBuf.size() < 11) return;
      std::vector<uint8_t> pk(inBuf.begin(), inBuf.begin() + 11);
      if (varnSum(pk.data()) != pk[10]) {
        log.events.push_back("varn bad checksum " + hex(pk.data(), 11));
        // On a bad checksum one byte is dropped, so a packet starting later in the buffer can
        // still be found.
        inBuf.erase(inBuf.begin());
        return;
      }
      inBuf.erase(inBuf.begin(), inBuf.begin() + 11);
      onVarn(t, pk.data());
      return;
    }
    // transfer commands: 10 16 id 10 02 00 cmd data 10 03 sumH sumL
    static const uint8_t head[] = {0x10, 0x16};
    while (!inBuf.empty() && inBuf[0] != head[0]) inBuf.erase(inBuf.begin());
    if (inBuf.size() >= 2 && inBuf[1] != head[1]) {
      inBuf.erase(inBuf.begin());
      return;
    }
    if (inBuf.size() < 7) return;
    const uint8_t c = inBuf[6];
    // Frame length is 11 plus the data bytes: 2 for '2', 1 for ':', 0 otherwise.
    const size_t n = c == '2' ? 2 : c == ':' ? 1 : 0;
    if (inBuf.size() < 11 + n) return;
    const uint8_t* f = inBuf.data();
    unsigned sum = 0;
    for (size_t i = 0; i < 9 + n; ++i) sum += f[i];
    // Besides the framing bytes and sum, the frame must carry the ID the transfer was opened with.
    bool good = f[3] == 0x10 && f[4] == 0x02 && f[5] == 0x00 && f[7 + n] == 0x10 && f[8 + n] == 0x03 &&
                f[9 + n] == uint8_t(sum >> 8) && f[10 + n] == uint8_t(sum) && f[2] == sptpId;
    if (!good) {
      log.events.push_back("sptp bad frame " + hex(f, 11 + n));
      inBuf.erase(inBuf.begin());
      return;
    }
    std::vector<uint8_t> frame(inBuf.begin(), inBuf.begin() + long(11 + n));
    inBuf.erase(inBuf.begin(), inBuf.begin() + long(11 + n));
    onSptp(t, frame.data(), frame.size());
  }
};

Simulator::Simulator(Scenario scenario) : d_(std::make_unique<Impl>(std::move(scenario))) {}
Simulator::~Simulator() = default;

void Simulator::Input(Micros t, const uint8_t* data, size_t n, Line program) {
  for (size_t i = 0; i < n; ++i) {
    // Each byte arrives one byte time after the later of t and the previous byte's arrival, timed
    // on the program's line.
    const Micros at = std::max(t, d_->inFree) + byteTime(program);
    d_->inFree = at;
    if (d_->pulledAt(at)) {
      ++d_->log.lostOnPull;
      continue;
    }
    // A byte sent with speed or parity different from the simulator's at arrival is counted and
    // dropped.
    if (!(program == d_->lineAt(at))) {
      ++d_->log.garbageIn;
      continue;
    }
    d_->onByte(at, d_->throughNoise(data[i]));
  }
}

void Simulator::Output(Micros t, std::vector<uint8_t>& out, Line program) {
  auto& q = d_->out;
  while (!q.empty() && q.front().first <= t) {
    auto [at, b] = q.front();
    q.pop_front();
    if (d_->pulledAt(at)) {
      ++d_->log.lostOnPull;
      continue;
    }
    // at is the end of the byte, so at - 1 reads the mode it was sent under. A mismatch yields a
    // random byte.
    out.push_back(program == d_->lineAt(at - 1) ? b : d_->rnd());
  }
}

Micros Simulator::NextOutput() const { return d_->out.empty() ? kNever : d_->out.front().first; }

// Inside a queue fault window containing the next output time, that window's limit applies;
// otherwise the scenario's limit.
size_t Simulator::QueueLimit() const {
  const Micros next = NextOutput();
  for (const auto& w : d_->queueLimits)
    if (next > w.from && next <= w.to) return w.limit;
  return d_->sc.queueLimit;
}

Log& Simulator::log() { return d_->log; }

}  // namespace camsim
