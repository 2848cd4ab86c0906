// What the readers ask for before they know a file holds its picture: every bitmap block
// of the libraries comes from QmGlobalAlloc, which this executable stands in front of to
// see each request, so that a request no page of which is ever touched (and no measure
// of resident memory shows) is seen too. Files whose heads declare huge pictures their
// data cannot hold make no large request, read whole or scaled.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>

#include <gtest/gtest.h>

#include "hostile.h"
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

}  // namespace
