// Inside the file library: the picture file kinds, each recognised from the file's first
// bytes and read into a 24-bit picture. Each reader has one reading core that hands the
// pixels to a sink (toolkit/dib/sink.h) a piece at a time: the whole picture, or the
// picture scaled as it comes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/com/qm6com.h"
#include "toolkit/dib/sink.h"

namespace qm6file {

struct Description {
  uint16_t bitCount = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t type = 0;  // QM_TYPE_*
};

// Reads up to `size` bytes at `offset` of the file; returns how many were read.
using ReadAt = std::function<size_t(uint64_t offset, void* buffer, size_t size)>;

// A file as the readers that read it themselves see it: its size, its first bytes (at
// least 4096 of them when the file is that long, else all of it) and reads anywhere.
struct FileView {
  const uint8_t* head = nullptr;
  size_t headSize = 0;
  uint64_t size = 0;
  ReadAt read;
};

// The bytes of a file from `from` to `end`, front to back, through a buffer of 64 KiB.
class ByteStream {
 public:
  ByteStream(const ReadAt& read, uint64_t from, uint64_t end) : read_(read), at_(from), end_(end), buffer_(1u << 16) {}
  // The next byte; false at the end.
  bool next(uint8_t& byte) {
    if (pos_ == filled_ && !refill()) return false;
    byte = buffer_[pos_++];
    return true;
  }
  // The next n bytes; false when fewer are left (the rest are taken all the same).
  bool take(uint8_t* out, size_t n) {
    while (n > 0) {
      if (pos_ == filled_ && !refill()) return false;
      const size_t k = std::min(n, filled_ - pos_);
      std::copy_n(&buffer_[pos_], k, out);
      pos_ += k;
      out += k;
      n -= k;
    }
    return true;
  }

 private:
  bool refill() {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), end_ > at_ ? end_ - at_ : 0));
    filled_ = want ? read_(at_, buffer_.data(), want) : 0;
    at_ += filled_;
    pos_ = 0;
    return filled_ > 0;
  }
  const ReadAt& read_;
  uint64_t at_, end_;
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0, filled_ = 0;
};

// The kinds recognised from the first bytes of a file (at least 4096 of them when the
// file is that long).
enum class Kind { Unknown, Bmp, Jpeg, Gif, Png, Tiff, Pcx, Fpx };
Kind recognise(const uint8_t* head, size_t size);

// The kinds read here from the file, a piece at a time: false for anything malformed,
// or when the sink refuses the picture.
bool describeBmp(const FileView& file, Description& d);
bool readBmp(const FileView& file, qm6dib::PixelSink& sink);
bool describePcx(const uint8_t* head, size_t size, Description& d);
bool readPcx(const FileView& file, qm6dib::PixelSink& sink);
bool describeGif(const uint8_t* head, size_t size, Description& d);
bool describePng(const uint8_t* head, size_t size, Description& d);
// A FlashPix file is a structured storage file whose root entry carries the FlashPix
// class; `read` gives the bytes beyond the head.
bool describeFpx(const uint8_t* head, size_t size, const ReadAt& read, Description& d);

// Kinds read through their libraries, from the file, a piece at a time.
bool readPng(const std::string& path, uint64_t fileSize, qm6dib::PixelSink& sink);
bool describeTiff(const std::string& path, Description& d);
bool readTiff(const std::string& path, uint64_t fileSize, qm6dib::PixelSink& sink);
// JPEG files are read whole by the JPEG module.
bool describeJpeg(const std::string& path, Description& d);
// The module's file name when it cannot be loaded; nullptr once it is.
const char* missingJpegModule();
QmHandle readJpeg(const std::string& path);

// Writers. The target appears only when written whole.
bool writeBmp(const std::string& path, QmHandle picture);
bool writeJpeg(const std::string& path, QmHandle picture, int32_t progressive, int32_t quality, int32_t sampling,
               const char* comment);

// At most `bytes` bytes of decoded data for `bits` bits of coded data: what the shortest
// code of a coding can stand for. A file whose coded data cannot give the decoded data
// its head declares is refused before any memory is taken for the picture.
struct Expansion {
  uint64_t bytes = 0, bits = 1;
};
// Deflate: 258 bytes for 2 bits, the longest match with a length code and a distance code
// of at least one bit each.
inline constexpr Expansion kDeflate{258, 2};
// Whether `fileSize` bytes coded so can give `decodedBits` bits of data: each of the
// file's bits gives at most 8 x bytes / bits of them.
inline bool canHold(uint64_t fileSize, Expansion e, unsigned __int128 decodedBits) {
  return decodedBits * e.bits <= static_cast<unsigned __int128>(fileSize) * 8 * 8 * e.bytes;
}

// Little-endian and big-endian numbers in a byte buffer.
inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint32_t be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

}  // namespace qm6file
