// What the readers ask for before they know a file holds its picture: every bitmap block
// of the libraries comes from QmGlobalAlloc, which this executable stands in front of to
// see each request, so that a request no page of which is ever touched (and no measure
// of resident memory shows) is seen too. Files whose heads declare huge pictures their
// data cannot hold make no large request, read whole or scaled. The executable stands in
// front of the array new that does not throw as well, to fail one request of a size.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <new>

#include <gtest/gtest.h>

#include "hostile.h"
#include "picture_util.h"
#include "platform/testsupport/testsupport.h"
#include "toolkit/effect/qm6effect.h"
#include "toolkit/file/qm6file.h"

namespace {
std::atomic<size_t> largestRequest{0};
}  // namespace

extern "C" QmHandle QmGlobalAlloc(size_t bytes) {
  using Alloc = QmHandle (*)(size_t);
  static const auto real = reinterpret_cast<Alloc>(::dlsym(RTLD_NEXT, "QmGlobalAlloc"));
  size_t seen = largestRequest.load();
  while (bytes > seen && !largestRequest.compare_exchange_weak(seen, bytes)) {
  }
  return real(bytes);
}

// The array new that does not throw, failing the `failAt`-th request of `failBytes`
// bytes (counting from 1) when set; other requests go to the throwing one, so that every
// block is given back by its own delete.
namespace {
std::atomic<size_t> failBytes{0};
std::atomic<int> failAt{0}, failed{0};
}  // namespace

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  if (bytes == failBytes.load() && --failAt == 0) {
    ++failed;
    return nullptr;
  }
  try {
    return ::operator new[](bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {

using namespace pictest;

size_t largestWhileReading(const std::string& path) {
  largestRequest = 0;
  ImageFree(ImageFileLoad(path.c_str()));
  ImageFree(ImageFileLoadScaled(path.c_str(), 100, 75));
  return largestRequest.load();
}

std::string write(const std::string& name, const std::string& bytes) {
  const std::string path = (adtest::testDir() / name).string();
  adtest::writeFile(path, bytes);
  return path;
}

TEST(Allocations, HostilePngFilesAskForNoPicture) {
  const struct {
    const char* what;
    std::string bytes;
  } files[] = {
      {"20000 x 20000 colour", tinyPng(20000, 20000, 8, 2, 60)},
      {"20000 x 20000 interlaced", tinyPng(20000, 20000, 8, 2, 60, true)},
      {"16000 x 8000 16-bit with alpha", tinyPng(16000, 8000, 16, 6, 60)},
      {"30000 x 30000 grey, 1 bit", tinyPng(30000, 30000, 1, 0, 60)},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.what);
    EXPECT_LT(largestWhileReading(write("hostile.png", f.bytes)), size_t{1} << 20);
  }
  // (The stand-in sees the requests: a picture the file holds is asked for.)
  EXPECT_GE(largestWhileReading(write("sound.png", tinyPng(600, 400, 8, 2, (1 + 600 * 3) * 400))), size_t{600} * 3 * 400);
}

// A picture scaled as its rows come keeps a row of sums for each new row being filled; when
// one of them cannot be had, the reading gives no picture (not one with black rows where
// the sums were missing), and every block is given back. Rows that come in order (a BMP)
// and turned ones, whose stored rows fill columns (a TIFF stored a quarter turned).
TEST(Allocations, ShortMemoryWhileScalingGivesNoPicture) {
  for (const char* name : {"bmp24.bmp", "tiff_turned.tif"}) {
    SCOPED_TRACE(name);
    const std::string path = fixture(name);
    ImageFileInfoRecord info{};
    ASSERT_NE(ImageFileInfo(path.c_str(), &info), 0);
    const uint32_t blocks = QmGlobalCount();
    QmHandle sound = ImageFileLoadScaled(path.c_str(), 7, 5);
    EXPECT_NE(sound, 0u);
    ImageFree(sound);
    // A row of sums: three for each pixel of an upright row.
    failBytes = 3 * sizeof(uint32_t) * static_cast<size_t>(info.width);
    for (int at : {1, 2, 5}) {
      SCOPED_TRACE(at);
      failAt = at;
      failed = 0;
      EXPECT_EQ(ImageFileLoadScaled(path.c_str(), 7, 5), 0u);
      EXPECT_EQ(failed.load(), 1) << "a row of sums was asked for and refused";
    }
    failBytes = 0;
    EXPECT_EQ(QmGlobalCount(), blocks);
  }
}

}  // namespace
