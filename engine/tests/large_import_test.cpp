// Imports of pictures of hundreds of millions of pixels, each in a child process: the
// thumbnail is made from the picture scaled as it is read, so the import's peak memory
// stays far below the picture's size; the working copy is the file itself. On smaller
// pictures of every kind the thumbnail is the one a whole reading gives.
#include <cstdio>

#include "engine_fixture.h"
#include "large_pictures.h"

namespace pictest {
void PrintTo(const LargeFile& f, std::ostream* os) { *os << f.name; }
}  // namespace pictest

namespace {

using namespace enginetest;
using pictest::LargeFile;

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kPeakGoal = 300 * kMiB;

class LargeImports : public EngineTest, public ::testing::WithParamInterface<LargeFile> {};

TEST_P(LargeImports, PeakFarBelowThePicture) {
  const LargeFile& f = GetParam();
  const std::string path = (adtest::testDir() / f.name).string();
  f.write(path);
  const pictest::ChildRun run = pictest::inChild([&] {
    if (!engine->LoadImage(path, 0) || mainWindow.received.size() != 1) return false;
    const Reported& r = mainWindow.received[0];
    ImageFileInfoRecord thumb{};
    return r.width == f.width && r.height == f.height && ImageFileInfo(r.thumbnail.c_str(), &thumb) &&
           thumb.width == 75 && thumb.height == 75 && adtest::readFile(r.working) == adtest::readFile(path);
  });
  std::printf("import of %s (%llu bytes): peak %llu MiB\n", f.name.c_str(),
              static_cast<unsigned long long>(std::filesystem::file_size(path)),
              static_cast<unsigned long long>(run.peakBytes / kMiB));
  EXPECT_TRUE(run.ok) << "imported, 75 x 75 thumbnail, the file as working copy";
  EXPECT_LT(run.peakBytes, kPeakGoal);
}

INSTANTIATE_TEST_SUITE_P(Files, LargeImports, ::testing::ValuesIn(pictest::largeFiles()), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

// The thumbnail of an import equals the engine's thumbnail of the whole picture, for a
// picture large enough to be read scaled in each kind of file.
TEST_F(EngineTest, ScaledThumbnailsAreThoseOfTheWholePicture) {
  const uint32_t w = 1203, h = 917;
  const auto rgb = [](uint32_t y, uint8_t* row) {
    for (uint32_t x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 3 + y);
      row[3 * x + 1] = static_cast<uint8_t>((x ^ y) & 0x3F ? y : 255 - y);
      row[3 * x + 2] = static_cast<uint8_t>(x * y >> 7);
    }
  };
  std::vector<std::pair<std::string, std::function<void(const std::string&)>>> files;
  files.push_back({"p.png", [&](const std::string& p) {
                     pictest::PngSpec s;
                     s.width = w;
                     s.height = h;
                     s.interlaced = true;
                     pictest::writePng(p, s, rgb);
                   }});
  files.push_back({"p.tif", [&](const std::string& p) {
                     pictest::TiffSpec s;
                     s.width = w;
                     s.height = h;
                     s.tileWidth = s.tileLength = 128;
                     s.orientation = 6;
                     pictest::writeTiff(p, s, rgb);
                   }});
  files.push_back({"p.bmp", [&](const std::string& p) {
                     std::vector<uint8_t> palette;
                     for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0});
                     pictest::writeRleBmp(p, w, h, 8, palette, [&](uint32_t y, uint8_t* row) {
                       for (uint32_t x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(x / 9 + y / 3);
                     });
                   }});
  files.push_back({"p.pcx", [&](const std::string& p) { pictest::writePcx(p, w, h, 24, {}, rgb); }});
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].first);
    const std::string path = (adtest::testDir() / files[i].first).string();
    files[i].second(path);
    ASSERT_TRUE(engine->LoadImage(path, static_cast<uint32_t>(i))) << engine->ErrorCode;
    ++album.count;
    QmHandle whole = ImageFileLoad(path.c_str());
    const std::string expected = (adtest::testDir() / "expected.bmp").string();
    ASSERT_TRUE(engine->SaveImage(expected, whole, 100, 75));
    ImageFree(whole);
    EXPECT_EQ(pictest::maxDifference(filePixels(mainWindow.received.back().thumbnail), filePixels(expected)), 0);
  }
}

}  // namespace
