/*
 * The look-ahead at work: the constructor marks every picture item Waiting (when threads are on)
 * and starts up to one worker per item, at most ImportThreads. Each worker claims the next Waiting
 * slot under mutex_, reads and decodes it outside the lock with its memory counted in inFlight_,
 * then stores it as Done. The GUI thread calls Begin for each item, then Take, which hands out,
 * waits for or refuses the slot so the engine reads the file itself. Slot states, held_,
 * heldBytes_, inFlight_ and current_ are shared under mutex_, and changed_ is notified after every
 * change so both sides re-check.
 */
#include "engine/import_ahead.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>

#include "engine/file_name.h"
#include "engine/image_ope.h"
#include "engine/wait_link.h"
#include "platform/messages.h"
#include "platform/read_file.h"
#include "toolkit/effect/qm6effect.h"

namespace engine {

namespace {

// -1 means no count was set, so ImportThreads works out the default.
std::atomic<int> g_threads{-1};
std::atomic<uint64_t> g_taken{0};
std::atomic<uint64_t> g_mostCounted{0};

// Pieces in which a worker reads, looking at the stop flag in between.
constexpr size_t kReadPiece = size_t{1} << 20;

// How often the window's events are handled while the GUI thread decodes or waits for a
// decoding: Stop ends a picture within about this time.
constexpr std::chrono::milliseconds kStopLookEvery{40};

}  // namespace

void SetImportThreads(int threads) { g_threads = threads; }

// For example 8 hardware threads give 7, clamped to 4; 2 give 1; 0 or 1 (unknown or single) give
// 1.
unsigned ImportThreads() {
  const int set = g_threads;
  if (set >= 0) return static_cast<unsigned>(set);
  const unsigned hardware = std::thread::hardware_concurrency();
  return std::clamp(hardware > 1 ? hardware - 1 : 1u, 1u, 4u);
}

bool ImportStop::operator()() {
  if (!platform::isGuiThread() || !WaitWindow || !WaitWindow->Shown()) return false;
  const auto now = std::chrono::steady_clock::now();
  // Events are handled at the first question and then at most every kStopLookEvery, so a decoding
  // that asks often stays cheap.
  if (!asked_ || now - looked_ >= kStopLookEvery) {
    asked_ = true;
    looked_ = now;
    Wait(0);
  }
  return WaitWindow->AbortFlag != 0;
}

uint64_t ImportAhead::PicturesTaken() { return g_taken; }

uint64_t ImportAhead::MostCounted() { return g_mostCounted; }

// The compare-exchange reloads `most` when it fails, so the loop ends once the stored value is at
// least `now`, whichever thread stored it.
void ImportAhead::counted() const {
  const uint64_t now = heldBytes_ + inFlight_;
  uint64_t most = g_mostCounted;
  while (now > most && !g_mostCounted.compare_exchange_weak(most, now)) {
  }
}

std::vector<ImportAhead::Item> ImportAhead::ForFiles(const std::vector<std::string>& paths) {
  std::vector<Item> items;
  items.reserve(paths.size());
  // Each file is its own source, read whole (offset 0, length 0).
  for (const std::string& p : paths) items.push_back(Item{p, p, 0, 0, CImageOpe::ReadsAsPicture(p)});
  return items;
}

ImportAhead::ImportAhead(CImageOpe& engine, std::vector<Item> items)
    : engine_(engine), outer_(engine.ahead_), items_(std::move(items)), slots_(items_.size()) {
  // With 0 threads no slot becomes Waiting, so no worker starts and every Take gives 0.
  const unsigned threads = ImportThreads();
  size_t toDecode = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (threads > 0 && items_[i].decode) {
      slots_[i].state = State::Waiting;
      ++toDecode;
    }
  }
  if (toDecode > 0) {
    // For example 4 threads allow 8 pictures decoding or decoded at once.
    window_ = kWindowPerThread * threads;
    const size_t n = std::min<size_t>(threads, toDecode);
    try {
      workers_.reserve(n);
      while (workers_.size() < n) workers_.emplace_back([this] { work(); });
    } catch (const std::exception&) {
      // Fewer workers, or none: whatever no worker decodes, the engine reads itself.
    }
  }
  // The engine sees the look-ahead only after its workers exist; outer_ keeps an enclosing one,
  // restored at the end.
  engine_.ahead_ = this;
}

ImportAhead::~ImportAhead() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so a worker waiting on changed_ cannot miss it.
    stop_ = true;
  }
  changed_.notify_all();
  workers_.clear();  // joined; a decoding under way ends at its next row
  // Freed only after the join, so no worker writes a slot meanwhile.
  for (Slot& slot : slots_) ImageFree(slot.picture);
  engine_.ahead_ = outer_;
}

// Device, inode, size and modification time in nanoseconds; any difference means the file is not
// the one that was read.
ImportAhead::Stamp ImportAhead::stampOf(const struct ::stat& st) {
  return Stamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
               static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void ImportAhead::giveUp(Slot& slot) {
  // Only a Done slot holds a counted picture; a Waiting slot is simply skipped by the workers.
  if (slot.state == State::Done) {
    ImageFree(slot.picture);
    slot.picture = 0;
    --held_;
    heldBytes_ -= slot.bytes;
  }
  // A slot being decoded is let go by its worker.
  slot.state = State::Gone;
}

void ImportAhead::Begin(size_t index) {
  {
    std::lock_guard lock(mutex_);
    const size_t from = current_ == SIZE_MAX ? 0 : current_;
    // Items before `index` that were skipped free their pictures and window places, so workers can
    // go on.
    for (size_t i = from; i < index && i < slots_.size(); ++i) giveUp(slots_[i]);
    current_ = index;
  }
  changed_.notify_all();
}

QmHandle ImportAhead::Take(const std::string& path, Extent& full, unsigned& reduction,
                           const std::function<bool()>& stopped) {
  std::unique_lock lock(mutex_);
  // A path other than the item begun (a file imported inside another) gets nothing.
  if (current_ >= slots_.size() || items_[current_].path != path) return 0;
  Slot& slot = slots_[current_];
  if (slot.state == State::Gone) return 0;
  // One no worker has begun is read by the engine at once.
  if (slot.state == State::Waiting) slot.state = State::Gone;
  // Stop is asked for without the lock, which the workers need meanwhile.
  const auto stopAsked = [&] {
    lock.unlock();
    const bool yes = stopped();
    lock.lock();
    return yes;
  };
  if (stopAsked()) return 0;
  while (slot.state == State::Decoding) {
    changed_.wait_for(lock, kStopLookEvery);
    if (slot.state == State::Decoding && stopAsked()) return 0;
  }
  if (slot.state != State::Done) return 0;
  // Copied so the picture and its size stay known after the slot is cleared and the lock released.
  const Slot taken = slot;
  slot.picture = 0;
  slot.state = State::Gone;
  --held_;
  heldBytes_ -= taken.bytes;
  const QmHandle picture = taken.picture;
  const std::string source = items_[current_].source;
  lock.unlock();
  changed_.notify_all();

  // A file changed since its bytes were read gets a reading of its own.
  struct stat st;
  // The stamp came from fstat on the descriptor the bytes were read through.
  if (::stat(source.c_str(), &st) != 0 || stampOf(st) != taken.stamp) {
    ImageFree(picture);
    return 0;
  }
  full = taken.full;
  reduction = taken.reduction;
  ++g_taken;
  return picture;
}

void ImportAhead::work() {
  pthread_setname_np(pthread_self(), kWorkerName);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] {
      while (next_ < slots_.size() && slots_[next_].state != State::Waiting) ++next_;
      return stop_ || next_ >= slots_.size() ||
             (held_ < window_ && (held_ == 0 || heldBytes_ + inFlight_ < kHeldBytes));
    });
    if (stop_ || next_ >= slots_.size()) return;
    const size_t i = next_++;
    slots_[i].state = State::Decoding;
    ++held_;
    lock.unlock();
    Slot made;
    uint64_t reserved = 0;
    const QmHandle picture = decode(i, made, reserved);
    lock.lock();
    // The memory counted while decoding is released whether or not the picture is kept.
    inFlight_ -= reserved;
    Slot& slot = slots_[i];
    // Kept only when the slot was neither given up nor stopped meanwhile; otherwise the worker
    // drops its own count.
    if (slot.state == State::Decoding && picture && !stop_) {
      made.state = State::Done;
      made.picture = picture;
      made.bytes = QmGlobalSize(picture);
      heldBytes_ += made.bytes;
      counted();
      slot = made;
    } else {
      ImageFree(picture);
      slot.state = State::Gone;
      --held_;
    }
    changed_.notify_all();
  }
}

bool ImportAhead::reserve(size_t index, uint64_t bytes, uint64_t& reserved) {
  std::unique_lock lock(mutex_);
  // More than the whole cap for one item can never fit; for example 100 MiB counted with 40 MiB
  // more wanted exceeds the 128 MiB cap.
  if (reserved + bytes > kHeldBytes) return false;
  for (;;) {
    if (stop_ || slots_[index].state != State::Decoding) return false;
    if (heldBytes_ + inFlight_ + bytes <= kHeldBytes) break;
    // The engine waits for the item it has begun: rather than keep it waiting too, the
    // engine reads the picture itself.
    if (current_ != SIZE_MAX && current_ >= index) return false;
    changed_.wait(lock);
  }
  inFlight_ += bytes;
  counted();
  reserved += bytes;
  return true;
}

QmHandle ImportAhead::decode(size_t index, Slot& into, uint64_t& reserved) {
  const Item& item = items_[index];
  const int fd = platform::openToRead(item.source);
  if (fd < 0) return 0;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  // fstat on the open descriptor ties the stamp to the bytes read, even if the path is replaced
  // later.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  into.stamp = stampOf(st);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // Checked before `size - item.offset` so the subtraction cannot wrap.
  if (item.offset > size) return 0;
  const uint64_t length = item.length ? item.length : size - item.offset;
  if (length < 2 || length > kLargestItem || length > size - item.offset) return 0;
  // Only a JPEG is read further.
  uint8_t soi[2];
  // Bytes are counted only once the file starts with the JPEG start-of-image marker.
  if (::pread(fd, soi, 2, static_cast<off_t>(item.offset)) != 2 || soi[0] != 0xFF || soi[1] != 0xD8) return 0;
  if (!reserve(index, length, reserved)) return 0;
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  for (uint64_t done = 0; done < length;) {
    if (stop_) return 0;
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(length - done, kReadPiece));
    const ssize_t n = ::pread(fd, bytes.data() + done, piece, static_cast<off_t>(item.offset + done));
    // An interrupted read is repeated; end of file before `length` fails the item.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    done += static_cast<uint64_t>(n);
  }
  // The decoding counts its own further memory through reserve, and ends when stop_ is set.
  return ReadReducedBlock(bytes.data(), bytes.size(), CImageOpe::ThumbnailExtent, CImageOpe::kThumbnailMargin,
                          into.full, into.reduction, &stop_,
                          [&](uint64_t need) { return reserve(index, need, reserved); });
}

}  // namespace engine
