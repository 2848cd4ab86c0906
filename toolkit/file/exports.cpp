// The file library's exports.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/read_file.h"
#include "toolkit/dib/dib.h"
#include "toolkit/file/formats.h"
#include "toolkit/file/qm6file.h"

namespace {

using namespace qm6file;

// How many leading bytes each Source keeps for recognising and describing the file. FileView
// promises at least this many when the file is that long.
constexpr size_t kHeadBytes = 4096;

// A file opened for reading, its size and its first bytes.
class Source {
 public:
  // On a null path, a failed open or a failed fstat, ok() stays false. Only the read of the head
  // itself may come up short.
  explicit Source(const char* path) {
    if (!path) return;
    path_ = path;
    fd_ = platform::openToRead(path);
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return;
    size_ = static_cast<uint64_t>(st.st_size);
    head_.resize(kHeadBytes);
    // Shrinks the head to what was actually read, so a 100-byte file leaves a head of 100 bytes.
    head_.resize(readAt(0, head_.data(), head_.size()));
    ok_ = true;
  }
  ~Source() {
    if (fd_ >= 0) ::close(fd_);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  bool ok() const { return ok_; }
  uint64_t size() const { return size_; }
  const std::string& path() const { return path_; }
  const std::vector<uint8_t>& head() const { return head_; }
  Kind kind() const { return recognise(head_.data(), head_.size()); }
  // The reader captures this Source, so the FileView must not outlive it.
  FileView view() const {
    return {head_.data(), head_.size(), size_, [this](uint64_t at, void* buf, size_t n) { return readAt(at, buf, n); }};
  }

  // Loops because pread may return fewer bytes than asked. It stops at end of file or on an error
  // and returns the short count.
  size_t readAt(uint64_t offset, void* buffer, size_t n) const {
    size_t done = 0;
    while (done < n) {
      const ssize_t r = ::pread(fd_, static_cast<uint8_t*>(buffer) + done, n - done, static_cast<off_t>(offset + done));
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
    return done;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool ok_ = false;
  uint64_t size_ = 0;
  std::vector<uint8_t> head_;
};

// Uses the fewest bytes each kind needs: the head alone for PCX, GIF and PNG, the view for BMP,
// the path for TIFF and JPEG, and the head plus reads beyond it for FlashPix. Unknown gives false.
bool describe(const Source& src, Description& d) {
  const uint8_t* head = src.head().data();
  const size_t n = src.head().size();
  switch (src.kind()) {
    case Kind::Bmp: return describeBmp(src.view(), d);
    case Kind::Pcx: return describePcx(head, n, d);
    case Kind::Gif: return describeGif(head, n, d);
    case Kind::Png: return describePng(head, n, d);
    case Kind::Tiff: return describeTiff(src.path(), d);
    case Kind::Jpeg: return describeJpeg(src.path(), d);
    case Kind::Fpx:
      return describeFpx(head, n, [&](uint64_t at, void* buf, size_t len) { return src.readAt(at, buf, len); }, d);
    case Kind::Unknown: break;
  }
  return false;
}

// The file's picture into the sink, for every kind but JPEG.
bool readInto(const Source& src, qm6dib::PixelSink& sink) {
  switch (src.kind()) {
    case Kind::Bmp: return readBmp(src.view(), sink);
    case Kind::Pcx: return readPcx(src.view(), sink);
    case Kind::Png: return readPng(src.path(), src.size(), sink);
    case Kind::Tiff: return readTiff(src.path(), src.size(), sink);
    case Kind::Jpeg: case Kind::Gif: case Kind::Fpx: case Kind::Unknown: break;
  }
  return false;
}

// JPEG comes whole from the module; other kinds go through a PictureSink. GIF, FlashPix and
// unknown files give 0.
QmHandle load(const Source& src) {
  if (src.kind() == Kind::Jpeg) return readJpeg(src.path());
  qm6dib::PictureSink sink;
  return readInto(src, sink) ? sink.finish() : 0;
}

// A whole picture's rows through a scaling sink: what resampling it gives.
QmHandle scaleWhole(QmHandle picture, int32_t width, int32_t height) {
  QmHandle scaled = 0;
  {
    const qm6dib::Locked pic(picture);
    qm6dib::ScalingSink sink(width, height);
    if (pic.ok() && sink.begin(pic.width(), pic.height(), 1)) {
      std::vector<uint8_t> scratch(3 * static_cast<size_t>(pic.width()));
      // Feeds each row as one band of BGR pixels, starting at column 0.
      for (int32_t y = 0; y < pic.height(); ++y) sink.put(0, y, 1, 0, pic.bgrRow(y, scratch.data()), pic.width());
      scaled = sink.finish();
    }
  }
  QmGlobalFree(picture);
  return scaled;
}

}  // namespace

extern "C" {

// The record is zeroed and filled only on success, so a failed call leaves it as it was. The file
// size keeps only its low 32 bits.
QmBool ImageFileInfo(const char* path, ImageFileInfoRecord* info) {
  if (!info) return 0;
  Source src(path);
  Description d;
  if (!src.ok() || !describe(src, d)) return 0;
  std::memset(info, 0, sizeof *info);
  info->bitCount = d.bitCount;
  info->width = d.width;
  info->height = d.height;
  info->pictureType = d.type;
  info->fileSize = static_cast<uint32_t>(src.size());
  return 1;
}

// Gives the module's name only for a readable JPEG file whose module cannot be loaded.
const char* ImageFileMissingModule(const char* path) {
  Source src(path);
  return src.ok() && src.kind() == Kind::Jpeg ? missingJpegModule() : nullptr;
}

QmHandle ImageFileLoad(const char* path) {
  Source src(path);
  return src.ok() ? load(src) : 0;
}

QmHandle ImageFileLoadScaled(const char* path, int32_t width, int32_t height) {
  // Sizes the sink cannot allow are refused before the file is opened.
  if (!qm6dib::sizeAllowed(width, height)) return 0;
  Source src(path);
  if (!src.ok()) return 0;
  // Non-JPEG pictures are scaled as they are read. When the sink refuses because of row order, the
  // picture is loaded whole and scaled afterwards; any other failure gives 0.
  if (src.kind() != Kind::Jpeg) {
    qm6dib::ScalingSink sink(width, height);
    if (readInto(src, sink)) return sink.finish();
    if (!sink.refusedForOrder()) return 0;
  }
  const QmHandle whole = load(src);
  return whole ? scaleWhole(whole, width, height) : 0;
}

// A null path counts as a write failure, handled the same way as any other.
QmBool ImageFileSaveBmp(const char* path, QmHandle picture) {
  return platform::handOnWriteFailure([&] { return path && writeBmp(path, picture); }) ? 1 : 0;
}

QmBool ImageFileSaveJpeg(const char* path, QmHandle picture, int32_t progressive, int32_t quality, int32_t sampling,
                         const char* comment) {
  return platform::handOnWriteFailure(
             [&] { return path && writeJpeg(path, picture, progressive, quality, sampling, comment); })
             ? 1
             : 0;
}

}  // extern "C"
