// Pictures converted by the format command, read back with ImageMagick and djpeg.
#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QTest>
#include <cstdlib>

#include <gtest/gtest.h>

#include "convert_fixture.h"
#include "picture_util.h"
#include "toolkit/effect/qm6effect.h"
#include "toolkit/file/qm6file.h"
#include "viewer/controls.h"
#include "viewer/frmimgfmt.h"
#include "workspace/flames.h"
#include "workspace/program.h"

namespace {

// These tests drive widgets: one application object on the offscreen platform.
class Application : public ::testing::Environment {
 public:
  void SetUp() override {
    // An existing QT_QPA_PLATFORM is kept; otherwise offscreen is chosen before the QApplication
    // that reads it is built.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app_ = new QApplication(argc_, argv_);
  }
  void TearDown() override { delete app_; }

 private:
  // argc_ and argv_ are members because Qt requires them to stay valid for as long as the
  // application object lives; argv_ ends with nullptr.
  int argc_ = 1;
  char name_[18] = "viewer_peer_tests";
  char* argv_[2] = {name_, nullptr};
  QApplication* app_ = nullptr;
};
// Registering at namespace scope has gtest set the environment up before the first test and tear
// it down after the last one.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new Application);

using viewertest::Conversion;
using workspace::Flames;

// A non-zero exit fails the current test but still returns whatever output was captured.
std::string identify(const std::string& path, const char* format) {
  std::string out;
  EXPECT_EQ(adtest::runProgram({"/usr/bin/identify", "-format", format, path}, &out), 0) << path;
  return out;
}

pictest::Pixels toolkitRead(const std::string& path) {
  // The handle is freed once its pixels are read out, so none outlives the call.
  QmHandle picture = ImageFileLoad(path.c_str());
  pictest::Pixels p = pictest::read(picture);
  ImageFree(picture);
  return p;
}

TEST_F(Conversion, ConvertedPicturesAsOutsideToolsReadThem) {
  // The test needs all three outside tools.
  AD_REQUIRE_TOOL("/usr/bin/identify");
  AD_REQUIRE_TOOL("/usr/bin/convert");
  AD_REQUIRE_TOOL("djpeg");
  addQuarters({"a.bmp", 640, 480});
  addQuarters({"b.jpg", 320, 240});
  select({0, 1});
  // Both turned clockwise, as JPEG at the default quality.
  script.steps = {[](viewer::TfrmImgFmt* d) { QTest::mouseClick(d->rgRotate()->Item(1), Qt::LeftButton); }};
  // Yes to the same-format question applies the one dialog answer to both selected pictures.
  boxes.queue(platform::MsgAnswer::Yes);
  mainAction("mnuFmt")->trigger();
  ASSERT_EQ(boxTexts(), texts({"MSG_SAME_FMT"}));

  struct Expect {
    const char* identified;
    int w, h;
  };
  // Turning swaps width and height, and 75 is the quality identify reports for the default.
  const Expect expect[] = {{"JPEG 480 640 75", 480, 640}, {"JPEG 240 320 75", 240, 320}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const engine::FlameInfo& r = *Flames->Record(i);
    EXPECT_EQ(identify(r.workPath, "%m %w %h %Q"), expect[i].identified);
    // djpeg must decode each file to a BMP without error.
    EXPECT_EQ(adtest::runProgram({"djpeg", "-bmp", "-outfile", r.workPath + ".check.bmp", r.workPath}), 0);
    const pictest::Pixels seen = pictest::convertRead(r.workPath);
    ASSERT_EQ(seen.width, expect[i].w);
    // ImageMagick and the toolkit must decode the same JPEG to within 2 per channel.
    EXPECT_LE(pictest::maxDifference(seen, toolkitRead(r.workPath)), 2);
    // Turned clockwise: the lower left quarter (blue) is now the upper left one.
    const pictest::Rgb c = seen.at(seen.width / 4, seen.height / 4);
    EXPECT_LT(c.r, 40);
    EXPECT_LT(c.g, 40);
    EXPECT_GT(c.b, 215);
    const std::string thumb = identify(r.thumbPath, "%m %w %h");
    // For the 480x640 result, 480*75/640 = 56.25 gives 56x75; for 240x320, 240*75/320 = 56.25
    // gives the same size.
    EXPECT_EQ(thumb, "BMP3 56 75");
  }

  // The second picture again, as BMP: ImageMagick reads every pixel the toolkit reads.
  reset();
  // After reset this is the only picture, so it is record 0.
  addQuarters({"c.jpg", 200, 100});
  select({0});
  script.steps = {[](viewer::TfrmImgFmt* d) { d->component<QComboBox>("cbFmt")->setCurrentIndex(1); }};
  mainAction("mnuFmt")->trigger();
  const engine::FlameInfo& r = *Flames->Record(0);
  // %z is the depth, so this expects an 8-bit BMP3 of 200x100.
  EXPECT_EQ(identify(r.workPath, "%m %w %h %z"), "BMP3 200 100 8");
  // A BMP is lossless, so the two reads must agree on every pixel.
  EXPECT_EQ(pictest::maxDifference(pictest::convertRead(r.workPath), toolkitRead(r.workPath)), 0);
}

}  // namespace
