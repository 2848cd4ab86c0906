// The Exif reader's reads stay inside the segment it is given, however far a length in
// the data points beyond it: the payload lies at the very end of a mapped page with an
// unmapped page after it, so that a read of one byte too many ends the program, in any
// build, with or without the sanitizers.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "jpeg_test_util.h"
#include "jpegmodule/codec.h"

using namespace jt;

namespace {

// Memory whose last byte is followed by a page no access is allowed to.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::string& bytes) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    size_ = (bytes.size() + page - 1) / page * page + page;
    void* m = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
      ADD_FAILURE() << "mmap";
      return;
    }
    base_ = static_cast<uint8_t*>(m);
    EXPECT_EQ(::mprotect(base_ + size_ - page, page, PROT_NONE), 0);
    data_ = base_ + size_ - page - bytes.size();
    std::memcpy(data_, bytes.data(), bytes.size());
  }
  ~GuardedBytes() {
    if (base_) ::munmap(base_, size_);
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  const uint8_t* data() const { return data_; }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace

// A thumbnail whose length says 1 GiB (or all of 4 GiB) in a payload of a few hundred
// bytes: what the payload holds of it is taken, and nothing beyond.
TEST(ExifBounds, ThumbnailLengthBeyondTheSegmentIsHeldToIt) {
  const std::string thumb(300, '\x5A');
  for (uint32_t length : {0x40000000u, 0xFFFFFFFFu, 301u}) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + (big ? " big-endian" : " little-endian"));
      TiffBuilder b(big);
      const int ifd0 = b.addIfd({b.shortEntry(274, {1})});
      const int ifd1 = b.addIfd({b.longEntry(513, 0), b.longEntry(514, length)});
      b.chain({ifd0, ifd1});
      b.setThumbnail(ifd1, thumb);
      const std::string payload = b.build();
      const GuardedBytes guarded(payload);
      EXIFINFO info{};
      std::vector<uint8_t> got;
      qm6jpeg::readExifTiff(guarded.data(), payload.size(), info, got);
      EXPECT_EQ(got, std::vector<uint8_t>(thumb.begin(), thumb.end()));
      EXPECT_EQ(info.Ifd0.Orientation, 1);
    }
  }
}
