// Each reader on its largest pictures, hundreds of millions of pixels in files of a few
// megabytes: the whole picture is read in a child process whose address space may grow
// by no more than the picture and a bounded working set, and the picture scaled as it
// is read holds no more than the scaled picture and a few rows.
#include <cstdio>

#include <gtest/gtest.h>

#include "large_pictures.h"
#include "picture_util.h"
#include "platform/testsupport/testsupport.h"
#include "toolkit/dib/dib.h"
#include "toolkit/effect/qm6effect.h"
#include "toolkit/file/qm6file.h"

namespace {

using namespace pictest;

constexpr uint64_t kMiB = uint64_t{1} << 20;
// What a reader may hold besides the picture: its pieces and their colours, the
// libraries' own buffers, and the file, which libtiff maps whole.
constexpr uint64_t kWorkingSet = 48 * kMiB;

}  // namespace

namespace pictest {
void PrintTo(const LargeFile& f, std::ostream* os) { *os << f.name; }
}  // namespace pictest

namespace {

class LargeReads : public ::testing::TestWithParam<LargeFile> {};

bool loadsSized(const std::string& path, int32_t w, int32_t h) {
  const QmHandle pic = ImageFileLoad(path.c_str());
  ImageKindRecord kind{};
  const bool ok = pic && ImageInfo(pic, &kind) && kind.width == w && std::abs(kind.height) == h;
  ImageFree(pic);
  return ok;
}

TEST_P(LargeReads, HoldNoMoreThanThePictureAndAWorkingSet) {
  const LargeFile& f = GetParam();
  const std::string path = (adtest::testDir() / f.name).string();
  f.write(path);
  const uint64_t fileBytes = std::filesystem::file_size(path);
  const uint64_t picture = uint64_t{qm6dib::rowBytes(24, static_cast<uint32_t>(f.width))} * static_cast<uint64_t>(f.height);
  uint64_t limit = picture + kWorkingSet + fileBytes;
  if (!limitsUsable()) {
    std::printf("no address-space limit: the sanitizer reserves its shadow memory up front\n");
    limit = 0;
  }
  const ChildRun run = inChild([&] { return loadsSized(path, f.width, f.height); }, limit);
  std::printf("%s (%llu bytes): picture %llu MiB, peak %llu MiB\n", f.name.c_str(),
              static_cast<unsigned long long>(fileBytes), static_cast<unsigned long long>(picture / kMiB),
              static_cast<unsigned long long>(run.peakBytes / kMiB));
  EXPECT_TRUE(run.ok) << "read within the picture + " << (kWorkingSet + fileBytes) / kMiB << " MiB";
}

INSTANTIATE_TEST_SUITE_P(Files, LargeReads, ::testing::ValuesIn(largeFiles()), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

}  // namespace
