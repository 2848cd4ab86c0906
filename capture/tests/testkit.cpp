/*
 * Gives the link's tests their lines, frames and decoders. SimPort carries bytes between the
 * program and an in-process simulator on a ManualClock. Each of its calls first runs sync(), which
 * pulls the simulator's output due by now into a bounded receive queue. The in-process rig builds
 * the clock, simulator, port and link in one object. The pty rig starts camsim, maps COM1 to its
 * device and opens the link on the real clock. Expected frame files are rebuilt from sent frames,
 * DV frames are made and decoded by ffmpeg, and the codec's output is converted to RGB.
 */
#include "testkit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "capture/posix_serial_port.h"
#include "dvcodec/zeb_dv32.h"
#include "platform/registry_store.h"
#include "platform/testsupport/testsupport.h"

extern char** environ;

namespace captest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- SimPort ---------------------------------------------------------------------------------

camsim::Micros SimPort::now() const {
  // The simulator's time is the virtual clock's time since its epoch in microseconds; waitReadable
  // converts back with the same unit, so both share one origin.
  return std::chrono::duration_cast<std::chrono::microseconds>(clock_.now().time_since_epoch()).count();
}

// Only baud and odd parity reach the simulator; any parity other than Odd is passed as false.
camsim::Line SimPort::line() const { return {settings_.baud, settings_.parity == capture::Parity::Odd}; }

void SimPort::sync() {
  // Bytes past QueueLimit are dropped and counted as overruns in the simulator's log, as a full
  // receive buffer would lose them. With a limit of 16, 15 queued and 3 bytes out, one is queued
  // and overrun grows by 2.
  const size_t limit = sim_.QueueLimit();
  std::vector<uint8_t> out;
  sim_.Output(now(), out, line());
  for (uint8_t b : out) {
    if (queue_.size() >= limit)
      ++sim_.log().overrun;
    else
      queue_.push_back(b);
  }
}

bool SimPort::apply(const capture::LineSettings& s) {
  // Output already due is produced under the old settings before the new ones take effect.
  sync();
  settings_ = s;
  return true;
}

bool SimPort::write(const uint8_t* data, size_t n) {
  // Syncing first keeps output due before the write ahead of anything the write causes. The clock
  // moves only after the simulator has the input, so an answer arriving during heldAfterWrite is
  // seen by the next call.
  sync();
  sim_.Input(now(), data, n, line());
  if (heldAfterWrite) clock_.advance(heldAfterWrite(data, n));
  return true;
}

bool SimPort::waitReadable(platform::Clock::time_point deadline) {
  // Jumps the clock from one output time to the next until a byte is queued or the next output
  // lies past the deadline. kNever maps to the maximum time point, so it always counts as past the
  // deadline. The clock is advanced only forward.
  for (;;) {
    sync();
    if (!queue_.empty()) return true;
    const camsim::Micros next = sim_.NextOutput();
    auto at = next == camsim::kNever ? platform::Clock::time_point::max()
                                     : platform::Clock::time_point(std::chrono::microseconds(next));
    if (at > deadline) {
      // On timeout the clock stops exactly at the deadline, and a last sync catches output due at
      // that instant.
      if (deadline > clock_.now()) clock_.advance(deadline - clock_.now());
      sync();
      return !queue_.empty();
    }
    if (at > clock_.now()) clock_.advance(at - clock_.now());
  }
}

int SimPort::queued() {
  sync();
  return int(queue_.size());
}

int SimPort::read(uint8_t* data, size_t n) {
  // Never waits: with an empty queue it returns 0.
  sync();
  size_t k = std::min(n, queue_.size());
  std::copy_n(queue_.begin(), k, data);
  queue_.erase(queue_.begin(), queue_.begin() + long(k));
  return int(k);
}

void SimPort::flushInput() {
  // Syncing first discards bytes already due too, instead of letting them appear after the flush.
  sync();
  queue_.clear();
}

// ---- rigs ----------------------------------------------------------------------------------------

void Rig::makeObjects() {
  // Both objects take the derived rig's link, so this runs only after io() is ready, at the end of
  // construction or Start.
  sys_ = std::make_unique<capture::VarnSys>(io());
  cpt_ = std::make_unique<capture::VarnCpt>(io());
  cpt_->settings().workDir = (adtest::testDir() / "work").string();
}

namespace {

class InProcess final : public Rig {
 public:
  explicit InProcess(camsim::Scenario s)
      : sim_(std::move(s)), port_(sim_, clock_), io_(port_, clock_, [](int) { return std::string("sim"); }) {
    io_.Open(1);
    io_.SetupVarn();
    makeObjects();
  }
  capture::CVarnIO& io() override { return io_; }
  SimPort* simPort() override { return &port_; }
  // Copies the simulator's log and byte records; the simulator itself keeps running.
  void Finish() override {
    logText = sim_.log().Text();
    pictureSent = sim_.log().pictureSent;
    frameGrabbed = sim_.log().frameGrabbed;
  }
  std::string Name() const override { return "in-process"; }

 private:
  platform::ManualClock clock_;
  camsim::Simulator sim_;
  SimPort port_;
  capture::CVarnIO io_;
};

class OnPty final : public Rig {
 public:
  bool Start(const std::vector<std::string>& args, std::string* why) {
    dir_ = adtest::testDir() / "camsim";
    fs::create_directories(dir_);
    // camsim writes its log, picture and frame into this directory, and Finish reads them back;
    // the caller's arguments follow.
    std::vector<std::string> all{"--log", (dir_ / "log").string(), "--save-picture", (dir_ / "picture").string(),
                                 "--save-frame", (dir_ / "frame").string()};
    all.insert(all.end(), args.begin(), args.end());
    if (!proc_.Start(all, why)) return false;
    platform::RegistryStore store;
    // The device path is stored as COM1 so that ComPortPath for port 1 resolves to the
    // pseudo-terminal; this must happen before Open(1).
    auto key = store.create(platform::RegRoot::LocalMachine, capture::kPortMapKey);
    if (!key || !key->writeString("COM1", proc_.device())) {
      *why = "cannot write the port map";
      return false;
    }
    io_ = std::make_unique<capture::CVarnIO>(port_, platform::SystemClock::instance(),
                                             [](int n) { return capture::ComPortPath(n, platform::RegistryStore()); });
    // A case that counts on each of its retries (two "not yet" answers, then the real one)
    // would lose one to the scheduler; the line's own first-byte limit is held on virtual
    // time by the in-process rig.
    io_->timing().firstByteMs = kPtyFirstByteMs;
    if (!io_->Open(1) || !io_->SetupVarn()) {
      *why = "cannot open " + proc_.device() + ": " + std::strerror(io_->lastError());
      return false;
    }
    makeObjects();
    return true;
  }
  capture::CVarnIO& io() override { return *io_; }
  void Finish() override {
    // The link is closed before camsim is stopped. A file camsim never wrote reads as empty.
    if (io_) io_->Close();
    proc_.Stop();
    auto read = [&](const char* name) {
      std::error_code ec;
      return fs::exists(dir_ / name, ec) ? adtest::readFile(dir_ / name) : std::string();
    };
    logText = read("log");
    std::string p = read("picture"), f = read("frame");
    pictureSent.assign(p.begin(), p.end());
    frameGrabbed.assign(f.begin(), f.end());
  }
  std::string Name() const override { return "pty"; }
  ~OnPty() override {
    // The base class's sys_ and cpt_ hold the link, but derived members are destroyed first.
    // Resetting them here keeps io_ alive until after they are gone.
    cpt_.reset();
    sys_.reset();
    io_.reset();
  }

 private:
  fs::path dir_;
  CamsimProcess proc_;
  capture::PosixSerialPort port_;
  std::unique_ptr<capture::CVarnIO> io_;
};

}  // namespace

std::unique_ptr<Rig> InProcessRig(const std::vector<std::string>& args) {
  std::string why;
  auto s = camsim::Scenario::Parse(args, &why);
  // A scenario that does not parse throws rather than giving a null rig.
  if (!s) throw std::runtime_error("camsim scenario: " + why);
  return std::make_unique<InProcess>(std::move(*s));
}

std::unique_ptr<Rig> PtyRig(const std::vector<std::string>& args, std::string* why) {
  auto rig = std::make_unique<OnPty>();
  // Null, with *why set by Start, when camsim or the port cannot be set up.
  if (!rig->Start(args, why)) return nullptr;
  return rig;
}

// ---- expected files and DV frames -----------------------------------------------------------

std::string ExpectedDvf(const Bytes& frame, uint8_t layout, const std::array<uint8_t, 5>& pack) {
  // Each sequence is 12000 bytes of 150 blocks of 80 bytes; 12 sequences select the 625 header,
  // any other count the 525 one.
  const int n = int(frame.size() / 12000);
  static const uint8_t head525[32] = {0x44, 0x56, 0x46, 0x20, 0x31, 0x2E, 0x30, 0x30, 0x53, 0x44, 0x35,
                                      0x00, 0x00, 0x01, 0xD1, 0xC0, 0x00, 0x01, 0xD1, 0xA0, 0x00, 0x00,
                                      0x00, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  static const uint8_t head625[32] = {0x44, 0x56, 0x46, 0x20, 0x31, 0x2E, 0x30, 0x30, 0x53, 0x44, 0x36,
                                      0x00, 0x00, 0x02, 0x2E, 0xE0, 0x00, 0x02, 0x2E, 0xC0, 0x00, 0x00,
                                      0x00, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::string out(reinterpret_cast<const char*>(n == 12 ? head625 : head525), 32);
  for (int s = 0; s < n; ++s) {
    Bytes seq(frame.begin() + s * 12000, frame.begin() + (s + 1) * 12000);
    int video = 0;
    // Block 0 is skipped. Blocks 1–2 and 3–5 get their own kinds, and every 16th block from 6 on
    // (6, 22, …, 134: 9 blocks) gets a third kind. The other 135 are numbered in order. Under
    // layout 0x70 those 9 blocks are first filled with 0xFF, and bytes 0–2 then overwrite the
    // start.
    for (int b = 1; b < 150; ++b) {
      uint8_t* p = seq.data() + b * 80;
      uint8_t kind, number;
      if (b <= 2) {
        kind = 0x3F, number = uint8_t(b - 1);
      } else if (b <= 5) {
        kind = 0x5F, number = uint8_t(b - 3);
      } else if ((b - 6) % 16 == 0) {
        kind = 0x7F, number = uint8_t((b - 6) / 16);
        if (layout == 0x70) std::memset(p, 0xFF, 80);
      } else {
        kind = 0x9F, number = uint8_t(video++);
      }
      p[0] = kind;
      p[1] = uint8_t(16 * s + 7);
      p[2] = number;
      // Layout 0x60 writes the pack at offset 30 of blocks 1–2, and also at 38 and 46 in the first
      // half of the sequences (5 of 10).
      if (layout == 0x60 && b <= 2) {
        std::memcpy(p + 30, pack.data(), 5);
        if (s < n / 2) {
          std::memcpy(p + 38, pack.data(), 5);
          std::memcpy(p + 46, pack.data(), 5);
        }
      }
    }
    // Each sequence contributes its 149 later blocks, 11920 bytes, after the 32-byte header.
    out.append(reinterpret_cast<const char*>(seq.data()) + 80, 149 * 80);
  }
  return out;
}

std::string DvFrameFromDvf(const std::string& dvf) {
  if (dvf.size() < 32) return {};
  // Any size but exactly 32 + n × 11920 gives empty; for n = 10 that is 119232 bytes, rebuilt into
  // 120000.
  const int n = dvf[10] == '5' ? 10 : 12;
  if (dvf.size() != 32 + size_t(n) * 11920) return {};
  std::string frame;
  for (int s = 0; s < n; ++s) {
    std::string header(80, char(0xFF));
    // The rebuilt first block has 8 set bytes, with byte 3 depending on the system, and 0xFF in
    // the rest.
    const uint8_t h[8] = {0x1F, uint8_t(16 * s + 7), 0x00, uint8_t(n == 12 ? 0xBF : 0x3F), 0x78, 0x78, 0x78, 0x78};
    header.replace(0, 8, reinterpret_cast<const char*>(h), 8);
    frame += header;
    frame.append(dvf, 32 + size_t(s) * 11920, 11920);
  }
  return frame;
}

std::string MakeDvFrameWithFfmpeg(int sequences, const std::string& workDir, bool recorded) {
  const bool pal = sequences == 12;
  const std::string out = workDir + (pal ? "/source625" : "/source525") + (recorded ? "-recorded.dv" : ".dv");
  int rc = adtest::runProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                               pal ? "testsrc=size=720x576:rate=25" : "testsrc=size=720x480:rate=30000/1001",
                               "-frames:v", "1", "-c:v", "dvvideo", "-pix_fmt", pal ? "yuv420p" : "yuv411p", "-f",
                               recorded ? "dv" : "rawvideo", out});
  if (rc != 0) return {};
  std::string f = adtest::readFile(out);
  // Anything but exactly sequences × 12000 bytes is treated as a failure.
  return f.size() == size_t(sequences) * 12000 ? f : std::string();
}

namespace {
class Ffmpeg final : public DvDecoder {
 public:
  explicit Ffmpeg(std::string dir) : dir_(std::move(dir)) {}
  std::string name() const override { return "ffmpeg"; }
  std::string Decode(const std::string& frame) override {
    const std::string in = dir_ + "/decode-in.dv", out = dir_ + "/decode-out.rgb";
    adtest::writeFile(in, frame);
    std::error_code ec;
    // Removing the old output keeps a picture from an earlier decode from being returned when
    // ffmpeg writes nothing.
    fs::remove(out, ec);
    if (adtest::runProgram({"ffmpeg", "-v", "error", "-y", "-f", "dv", "-i", in, "-frames:v", "1", "-f", "rawvideo",
                            "-pix_fmt", "rgb24", out}) != 0)
      return {};
    return fs::exists(out) ? adtest::readFile(out) : std::string();
  }

 private:
  std::string dir_;
};
}  // namespace

std::unique_ptr<DvDecoder> FfmpegDvDecoder(const std::string& workDir) { return std::make_unique<Ffmpeg>(workDir); }

namespace {
class Codec final : public DvDecoder {
 public:
  std::string name() const override { return "zeb_dv32"; }
  std::string Decode(const std::string& frame) override {
    // 144000 bytes (12 × 12000) is 625 lines and 120000 is 525; other sizes are refused.
    const bool pal = frame.size() == 144000;
    if (!pal && frame.size() != 120000) return {};
    const uint32_t width = 720, height = pal ? 576 : 480;
    ::DvDecoder* dec = DvcOpenDecoder(pal ? DVC_SYSTEM_625 : 0);
    if (!dec) return {};
    DvcDibFormat fmt{};
    fmt.width = width;
    fmt.height = height;
    fmt.inputForm = DVC_FORM_FRAME;
    // The row stride is the total bitmap size divided by the row count.
    const uint32_t stride = DvcGetDibInfo(width, height) / height;
    std::vector<uint8_t> src(frame.begin(), frame.end()), dib(size_t(stride) * height);
    uint32_t outSize = uint32_t(dib.size());
    const DvcResult rc = DvcDecode(dec, src.data(), uint32_t(src.size()), dib.data(), &outSize, &fmt);
    // The decoder is closed before the result is checked, so failed decodes close it too.
    DvcCloseDecoder(dec);
    if (rc != DVC_OK) return {};
    // The bitmap is BGR, bottom row first; the other decoders give RGB, top row first.
    std::string rgb(size_t(width) * height * 3, '\0');
    for (uint32_t y = 0; y < height; ++y) {
      // Output row y comes from bitmap row height − 1 − y, and bytes 2, 1, 0 of each pixel become
      // R, G, B.
      const uint8_t* row = dib.data() + size_t(height - 1 - y) * fmt.stride;
      for (uint32_t x = 0; x < width; ++x) {
        char* px = &rgb[(size_t(y) * width + x) * 3];
        px[0] = char(row[x * 3 + 2]);
        px[1] = char(row[x * 3 + 1]);
        px[2] = char(row[x * 3]);
      }
    }
    return rgb;
  }
};
}  // namespace

std::unique_ptr<DvDecoder> CodecDvDecoder() { return std::make_unique<Codec>(); }

}  // namespace captest
