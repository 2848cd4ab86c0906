// What the load refuses before it takes memory or decodes: files whose decoding would
// take more work than their size accounts for (tiny files that declare huge pictures),
// files of more scans than encoders write, and pictures whose coefficients the library
// would keep beyond its limit; through the export, and from memory reduced, as the
// import's look-ahead reads them.
#include <gtest/gtest.h>

#include "hostile.h"
#include "jpeg_test_util.h"
#include "jpegmodule/codec.h"
#include "jpegmodule/scaled_load.h"
#include "platform/testsupport/testsupport.h"

using namespace jt;
using pictest::TinyJpeg;

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

QmHandle load(const std::string& bytes) {
  const fs::path file = adtest::testDir() / "in.jpg";
  writeFile(file, bytes);
  return _QMJpegFileLoad(file.c_str(), 1, 0, 0, 0);
}

// The bytes are refused by the export with `status`, and from memory reduced as the
// look-ahead reads them; and all of it takes next to no memory.
void expectRefused(const std::string& bytes, int32_t status) {
  const uint32_t blocks = QmGlobalCount();
  adtest::MemoryRise memory;
  EXPECT_EQ(load(bytes), 0u);
  EXPECT_EQ(GetErrorStatus(), status);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  EXPECT_EQ(qm6jpeg::blockReadBytes(data, bytes.size(), 8), 0u);
  qm6jpeg::Header header;
  if (qm6jpeg::readBlockHeader(data, bytes.size(), header)) {
    EXPECT_EQ(qm6jpeg::readBlockScaled(data, bytes.size(), header, 8), 0u);
  }
  EXPECT_LT(memory.rise(), 64 * kMiB);
  EXPECT_EQ(QmGlobalCount(), blocks);
}

}  // namespace

// The files of the reports: squares of 20000 and 26000 grey pixels in 439 bytes, a
// progressive one of 26000 x 26000 at full colour in 784 bytes, colour halved each way,
// and a progressive file that begins with runs of empty blocks: 14000 blocks a byte and
// more.
TEST(JpegLimits, TinyFilesThatDeclareHugePicturesAreRefusedBeforeMemoryIsTaken) {
  using Coding = TinyJpeg::Coding;
  const struct {
    const char* what;
    TinyJpeg j;
  } cases[] = {
      {"grey 20000", {20000, 20000, 1, 1, 1, Coding::Baseline, 439}},
      {"grey 26000", {26000, 26000, 1, 1, 1, Coding::Baseline, 439}},
      {"progressive 4:4:4", {26000, 26000, 3, 1, 1, Coding::Progressive, 784}},
      {"progressive 4:2:0", {26000, 26000, 3, 2, 2, Coding::Progressive, 784}},
      {"baseline 4:2:0", {26000, 26000, 3, 2, 2, Coding::Baseline, 784}},
      {"AC scan first", {26000, 26000, 3, 1, 1, Coding::ProgressiveAcFirst, 784}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = pictest::tinyJpeg(c.j);
    ASSERT_EQ(bytes.size(), c.j.fileBytes);
    expectRefused(bytes, QM_STATUS_LOAD_FAILED);
  }
}

// A progressive file of the tiny kind with `extra` scans more (AC scans of the first
// component, with no data) before its end, in `fileBytes` bytes in all.
std::string withMoreScans(TinyJpeg j, int extra) {
  const std::string scan = "\xFF\xDA" + std::string("\0\x08\x01\x01\0\x01\x3F\0", 8);
  j.fileBytes -= scan.size() * extra;
  std::string bytes = pictest::tinyJpeg(j);
  std::string scans;
  for (int i = 0; i < extra; ++i) scans += scan;
  return bytes.insert(bytes.size() - 2, scans);
}

// The work a file may set the decoder is bounded by its size: every block of the picture
// in each of its scans, at most kMaxBlocksPerByte for each byte of the file, whatever the
// data holds (the library decodes what is missing as grey). At the bound the picture
// loads, grey; with one byte less it is refused.
TEST(JpegLimits, WorkIsBoundedByTheFileSize) {
  using Coding = TinyJpeg::Coding;
  constexpr size_t kBytes = 192;
  static_assert(qm6jpeg::kMaxBlocksPerByte * kBytes == 1024 * 768);
  const struct {
    const char* what;
    TinyJpeg j;
    int extraScans;
  } cases[] = {
      {"baseline, one scan", {8192, 6144, 1, 1, 1, Coding::Baseline, kBytes}, 0},
      {"progressive, three scans", {4096, 4096, 1, 1, 1, Coding::Progressive, kBytes}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = withMoreScans(c.j, c.extraScans);
    ASSERT_EQ(bytes.size(), kBytes);
    QmHandle dib = load(bytes);
    ASSERT_NE(dib, 0u) << "status " << GetErrorStatus();
    const Raster r = dibRaster(dib);
    EXPECT_EQ(r.width, c.j.width);
    EXPECT_EQ(r.rows[0], 128) << "grey";
    QmGlobalFree(dib);
    TinyJpeg less = c.j;
    --less.fileBytes;
    expectRefused(withMoreScans(less, c.extraScans), QM_STATUS_LOAD_FAILED);
  }
}

// Files of more scans than any encoder writes are refused on every path before a scan is
// decoded: the decode's question, asked at every row of blocks of every scan it reads, is
// never asked. Files of up to that many load.
TEST(JpegLimits, FilesOfTooManyScansAreRefusedBeforeTheyAreDecoded) {
  const Picture grey = makePicture(64, 48, 1, 5);
  const struct {
    int scans;
    bool loads;
  } cases[] = {{10, true}, {static_cast<int>(qm6jpeg::kMaxScans), true}, {static_cast<int>(qm6jpeg::kMaxScans) + 1, false},
               {500, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scans);
    const std::string bytes = jpegWithScans(grey, c.scans);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int asked = 0;
    const qm6jpeg::StopQuestion count = [&] { return ++asked < 0; };
    bool stopped = false;
    QmHandle fromMemory = qm6jpeg::readDib(nullptr, data, bytes.size(), 1, &stopped, qm6jpeg::kMaxDibBytes, 2, &count);
    EXPECT_EQ(fromMemory != 0, c.loads);
    QmGlobalFree(fromMemory);
    if (c.loads) {
      EXPECT_GT(asked, c.scans) << "a question for every row of blocks of every scan";
      QmHandle dib = load(bytes);
      EXPECT_NE(dib, 0u);
      QmGlobalFree(dib);
      EXPECT_GT(qm6jpeg::blockReadBytes(data, bytes.size(), 8), 0u);
    } else {
      EXPECT_EQ(asked, 0) << "no scan decoded";
      expectRefused(bytes, QM_STATUS_LOAD_FAILED);
    }
  }
}

// A progressive picture of 13400 x 13400 at full colour, in a file that holds its first
// scan: its coefficients (1.08 GB) are beyond the library's limit, and it is refused
// before any are kept.
TEST(JpegLimits, CoefficientsBeyondTheLimitAreRefused) {
  const uint64_t blocks = 3 * 1675 * 1675;
  expectRefused(pictest::tinyJpeg({13400, 13400, 3, 1, 1, TinyJpeg::Coding::Progressive, blocks / 8 + 1000}),
                QM_STATUS_NO_MEMORY);
}

// What a reduced read takes, as the look-ahead counts it: the bitmap, and for a
// progressive file the coefficients at full size; a bitmap larger than the rest is held
// twice while it is turned upright.
TEST(JpegLimits, ReadBytesCountBitmapAndCoefficients) {
  const std::string baseline = pictest::tinyJpeg({4000, 3000, 3, 2, 2, TinyJpeg::Coding::Baseline, 300000});
  const std::string progressive = pictest::tinyJpeg({4000, 3000, 3, 2, 2, TinyJpeg::Coding::Progressive, 300000});
  const auto bytesOf = [](const std::string& b, unsigned d) {
    return qm6jpeg::blockReadBytes(reinterpret_cast<const uint8_t*>(b.data()), b.size(), d);
  };
  const uint64_t bitmap8 = 40 + 500 * 3 * 375, coefficients = (500 * 375 + 2 * 250 * 188) * uint64_t{128};
  EXPECT_GE(bytesOf(baseline, 8), bitmap8);
  EXPECT_LT(bytesOf(baseline, 8), bitmap8 + 8 * kMiB);
  EXPECT_GE(bytesOf(progressive, 8), bitmap8 + coefficients);
  EXPECT_LT(bytesOf(progressive, 8), bitmap8 + coefficients + 8 * kMiB);
  EXPECT_GT(bytesOf(progressive, 1), 36 * kMiB);
  EXPECT_GE(bytesOf(baseline, 1), 2 * (40 + uint64_t{4000} * 3 * 3000));
}
