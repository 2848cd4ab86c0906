// Files cut short in their picture data, as a card pulled out during a write leaves them,
// against djpeg: wherever djpeg decodes the cut file, the load gives the same picture
// (the rows that came, and what the library makes of the missing ones), at full size
// through the export and reduced from a file and from memory as the import reads it.
// And files of many scans: djpeg's own scan limit refuses what the module refuses.
#include <cstdio>

#include <gtest/gtest.h>

#include "block_read.h"
#include "jpeg_test_util.h"
#include "jpegmodule/codec.h"
#include "jpegmodule/scaled_load.h"
#include "platform/testsupport/testsupport.h"

using namespace jt;

namespace {

// djpeg's picture of a file, when it decodes it (exit 0, or 2 for warnings only).
bool djpegDecodes(const std::vector<std::string>& options, const fs::path& file, Raster& picture) {
  std::vector<std::string> argv{"djpeg"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"-bmp", file.string()});
  std::string out;
  const int rc = adtest::runProgram(argv, &out);
  if (rc != 0 && rc != 2) return false;
  picture = bmpRaster(out);
  return picture.width > 0;
}

void expectSamePicture(QmHandle dib, const Raster& want) {
  ASSERT_NE(dib, 0u) << "status " << GetErrorStatus();
  const Raster got = dibRaster(dib);
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  EXPECT_TRUE(got.rows == want.rows);
  QmGlobalFree(dib);
}

}  // namespace

// Pictures written by cjpeg, baseline and progressive, cut at 14 points from just after
// the head of the first scan to a tenth of the picture data.
TEST(JpegCutFiles, LoadWithTheRowsThatCameAsDjpegShowsThem) {
  AD_REQUIRE_TOOL("cjpeg");
  AD_REQUIRE_TOOL("djpeg");
  const fs::path dir = adtest::testDir();
  const struct {
    int w, h;
    std::vector<std::string> options;
  } files[] = {
      {3001, 2001, {}}, {3001, 2001, {"-progressive"}}, {517, 389, {}}, {517, 389, {"-progressive"}},
  };
  constexpr int kCuts = 14;
  int decoded = 0, loaded = 0;
  for (const auto& f : files) {
    writePnm(dir / "in.ppm", makePicture(f.w, f.h, 3, 11));
    const std::string whole = cjpeg(dir / "in.ppm", f.options);
    const size_t head = firstScanData(whole);
    const size_t tenth = (whole.size() - head) / 10;
    for (int k = 0; k < kCuts; ++k) {
      const size_t cut = head + tenth * k / (kCuts - 1);
      SCOPED_TRACE(std::to_string(f.w) + "x" + std::to_string(f.h) + (f.options.empty() ? " baseline" : " progressive") +
                   " cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
      const std::string bytes = whole.substr(0, cut);
      const fs::path file = dir / "cut.jpg";
      writeFile(file, bytes);
      Raster want;
      if (!djpegDecodes({}, file, want)) continue;
      ++decoded;
      QmHandle dib = _QMJpegFileLoad(file.c_str(), 1, 0, 0, 0);
      if (dib) ++loaded;
      expectSamePicture(dib, want);
      // Reduced, as the import's thumbnails read it, on every other cut.
      if (k % 2 == 0) {
        ASSERT_TRUE(djpegDecodes({"-scale", "1/8"}, file, want));
        expectSamePicture(qm6jpeg::readFileScaled(file.string(), 8), want);
        expectSamePicture(blockScaled(bytes, 8), want);
      }
    }
  }
  std::printf("cut files djpeg decodes: %d, loaded: %d\n", decoded, loaded);
  EXPECT_EQ(decoded, kCuts * static_cast<int>(std::size(files)));
}

// The module's scan limit is djpeg's -maxscans at the same count: a file of as many
// scans loads as djpeg shows it, one of a scan more is refused by both.
TEST(JpegCutFiles, ScanLimitAsDjpegsMaxScans) {
  AD_REQUIRE_TOOL("djpeg");
  const std::string limit = std::to_string(qm6jpeg::kMaxScans);
  const Picture grey = makePicture(75, 41, 1, 9);
  for (unsigned scans : {qm6jpeg::kMaxScans, qm6jpeg::kMaxScans + 1}) {
    SCOPED_TRACE(scans);
    const fs::path file = adtest::testDir() / "scans.jpg";
    writeFile(file, jpegWithScans(grey, static_cast<int>(scans)));
    Raster want;
    const bool djpegTakes = djpegDecodes({"-maxscans", limit}, file, want);
    EXPECT_EQ(djpegTakes, scans <= qm6jpeg::kMaxScans);
    QmHandle dib = _QMJpegFileLoad(file.c_str(), 1, 0, 0, 0);
    if (djpegTakes) {
      expectSamePicture(dib, want);
    } else {
      EXPECT_EQ(dib, 0u);
      EXPECT_EQ(GetErrorStatus(), QM_STATUS_LOAD_FAILED);
    }
  }
}
