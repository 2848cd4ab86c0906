// Window positions on a desktop of two screens, a large one drawn at the scale 1 and beside
// it a small one drawn at the scale 2 (1024 x 768 pixels, so 512 x 384 points): a window
// comes back on the screen it was left on while that screen is there, fitted to that
// screen's work area, and on the primary screen when that screen is gone.
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/form.h"
#include "platform/testsupport/testsupport.h"
#include "workspace/form_position.h"
#include "engine/profile.h"

using namespace workspace;

inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.width() << "x" << r.height() << " at (" << r.x() << ", " << r.y() << ")";
}

namespace {

// The offscreen platform with the two screens of a settings file of its own, drawn at two scales.
class TwoScreens : public ::testing::Environment {
 public:
  void SetUp() override {
    config_ = std::filesystem::temp_directory_path() / ("albumdesk-screens-" + std::to_string(::getpid()) + ".json");
    std::ofstream(config_) << R"({"screens": [
      {"name": "large", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96},
      {"name": "small", "x": 1280, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96}]})";
    // The scale of each screen, in their order, as a user with screens of two densities sets it.
    ::setenv("QT_SCREEN_SCALE_FACTORS", "1;2", 1);
    platform_ = "offscreen:configfile=" + config_.string();
    argv_[0] = name_.data();
    argv_[1] = option_.data();
    argv_[2] = platform_.data();
    app_ = new QApplication(argc_, argv_);
  }
  void TearDown() override {
    delete app_;
    std::filesystem::remove(config_);
  }

 private:
  std::filesystem::path config_;
  std::string name_ = "workspace_screens_tests", option_ = "-platform", platform_;
  int argc_ = 3;
  char* argv_[4] = {};
  QApplication* app_ = nullptr;
};
const auto* const kScreens = ::testing::AddGlobalTestEnvironment(new TwoScreens);

TEST(TwoScreens, AWindowComesBackOnItsScreenFittedToIt) {
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  const QRect large = QGuiApplication::screens()[0]->availableGeometry();
  const QRect small = QGuiApplication::screens()[1]->availableGeometry();
  ASSERT_EQ(large, QRect(0, 0, 1280, 1024));
  ASSERT_EQ(small.size(), QSize(512, 384)) << "not 1024 x 768 at the scale 2";
  ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), large);

  struct Case {
    const char* name;
    QRect stored;  // Left, Top, Width, Height
    bool result;
    QRect expected;
  };
  const Case cases[] = {
      {"on the small screen, larger than it", {small.left() + 20, 10, 800, 600}, true, small},
      {"on the small screen, past its right edge", {small.right() - 100, 50, 300, 200}, true,
       QRect(small.right() + 1 - 300, 50, 300, 200)},
      {"on the large screen, reaching onto the small one", {1000, 100, 600, 450}, true,
       QRect(large.right() + 1 - 600, 100, 600, 450)},
      {"on a screen that is gone", {small.right() + 500, 100, 600, 450}, false, QRect(320, 256, 640, 512)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::CProfile profile((adtest::testDir() / "ZEB").string() + "/", (adtest::testDir() / "app").string());
    std::filesystem::remove(profile.SettingsPath());
    ASSERT_TRUE(profile.WriteInt("frmMain", "Top", c.stored.top()));
    ASSERT_TRUE(profile.WriteInt("frmMain", "Left", c.stored.left()));
    ASSERT_TRUE(profile.WriteInt("frmMain", "Width", c.stored.width()));
    ASSERT_TRUE(profile.WriteInt("frmMain", "Height", c.stored.height()));
    platform::Form form;
    form.setObjectName("frmMain");
    EXPECT_EQ(LoadFormPosition(&form, profile), c.result);
    EXPECT_EQ(QRect(form.pos(), form.size()), c.expected);
  }
}

}  // namespace
