// Window positions kept in the settings file: the table of stored values and what the
// window becomes, and what is saved.
#include "workspace/form_position.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include "platform/form.h"
#include "platform/testsupport/testsupport.h"
#include "engine/profile.h"

using namespace workspace;

namespace {

// Each value is optional, and a value left empty writes no key at all, so a case can leave a key
// out of the section. The order is Top, Left, Width, Height: {30, 40, 500, 350} stores Top 30 and
// Left 40, which is why the expected rectangle starts at x 40, y 30.
struct Stored {
  std::optional<int32_t> top, left, width, height;
};

// Each test gets a fresh profile under the test folder and a form named frmView, so every value
// read or written goes to the [frmView] section. The work area and the screen's size are taken
// once, from the primary screen.
class Positions : public ::testing::Test {
 protected:
  Positions() : profile((adtest::testDir() / "ZEB").string() + "/", (adtest::testDir() / "app").string()) {
    form.setObjectName("frmView");
    form.resize(320, 200);
    // The work area is what the expected rectangles of the clamped cases are built from; the whole
    // screen's size is what the centred default is built from.
    QScreen* s = QGuiApplication::primaryScreen();
    area = s->availableGeometry();
    screen = s->geometry().size();
  }
  // Only the values the case has are written, and each write is expected to succeed, so a case
  // fails here rather than later if the settings cannot be written.
  void store(const Stored& v) {
    if (v.top) {
      EXPECT_TRUE(profile.WriteInt("frmView", "Top", *v.top));
    }
    if (v.left) {
      EXPECT_TRUE(profile.WriteInt("frmView", "Left", *v.left));
    }
    if (v.width) {
      EXPECT_TRUE(profile.WriteInt("frmView", "Width", *v.width));
    }
    if (v.height) {
      EXPECT_TRUE(profile.WriteInt("frmView", "Height", *v.height));
    }
  }
  engine::CProfile profile;
  platform::Form form;
  QRect area;
  QSize screen;
};

// Each case names what is stored and how the form is bordered. It checks whether LoadFormPosition
// reports using the stored place and what rectangle the form ends with. For example, Left 5000
// lies beyond the right edge, so the load reports false and the form gets the default.
TEST_F(Positions, StoredValuesGiveThePlaceOrTheCentredDefault) {
  struct Case {
    const char* name;
    bool sizeable;
    Stored stored;
    bool result;
    QRect expected;  // an empty rectangle: the default of the case
  };
  const Case cases[] = {
      {"nothing stored, sizeable", true, {}, false, {}},
      {"nothing stored, fixed", false, {}, false, {}},
      {"all four", true, {30, 40, 500, 350}, true, QRect(40, 30, 500, 350)},
      {"above the work area", true, {-20, 40, 500, 350}, true, QRect(40, 0, 500, 350)},
      {"left of the work area", true, {30, -300, 500, 350}, true, QRect(0, 30, 500, 350)},
      {"beyond the right edge", true, {30, 5000, 500, 350}, false, {}},
      {"below the bottom", true, {5000, 40, 500, 350}, false, {}},
      {"width -1", true, {30, 40, -1, 350}, false, {}},
      {"height 0", true, {30, 40, 500, 0}, false, {}},
      {"width missing", true, {30, 40, {}, 350}, false, {}},
      {"left missing", true, {30, {}, 500, 350}, false, {}},
      {"fixed keeps its size", false, {30, 40, 500, 350}, true, QRect(40, 30, 320, 200)},
      {"fixed ignores a bad size", false, {30, 40, -1, 0}, true, QRect(40, 30, 320, 200)},
      // Larger than the work area: cut to it, and moved onto it.
      {"the largest size", true, {30, 40, INT32_MAX, INT32_MAX}, true, area},
      {"a width beyond the screen", true, {30, 40, area.width() + 1, 350}, true,
       QRect(area.left(), 30, area.width(), 350)},
      {"the screen's size", true, {30, 40, area.width(), area.height()}, true, area},
      // Inside the work area, but reaching past its edges: moved back onto it.
      {"past the right and bottom edges", true, {area.bottom() - 100, area.right() - 200, 500, 350}, true,
       QRect(area.right() + 1 - 500, area.bottom() + 1 - 350, 500, 350)},
      {"fixed, past the bottom right corner", false, {area.bottom() - 10, area.right() - 10, -1, 0}, true,
       QRect(area.right() + 1 - 320, area.bottom() + 1 - 200, 320, 200)},
      {"the farthest corner above and left", true, {INT32_MIN, INT32_MIN, 500, 350}, true,
       QRect(area.left(), area.top(), 500, 350)},
      {"the farthest corner below", true, {INT32_MAX, 40, 500, 350}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty settings file. Otherwise keys left by an earlier case would
    // still be read: "width missing" would find the 500 of "all four".
    std::filesystem::remove(profile.SettingsPath());
    store(c.stored);
    form.setBorderStyle(c.sizeable ? platform::BorderStyle::Sizeable : platform::BorderStyle::Dialog);
    // The size is set again because an earlier sizeable case resized the form, and the fixed cases
    // expect the 320 x 200 they started with to be kept.
    form.resize(320, 200);
    EXPECT_EQ(LoadFormPosition(&form, profile), c.result);
    QRect expected = c.expected;
    if (expected.isEmpty()) {
      // Default: a sizeable form gets half the screen and a fixed one keeps 320 x 200, centred
      // either way. On a 1280 x 1024 screen a sizeable form becomes 640 x 512 at (320, 256).
      const QSize size = c.sizeable ? QSize(screen.width() / 2, screen.height() / 2) : QSize(320, 200);
      expected = QRect(QPoint((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2), size);
    }
    EXPECT_EQ(QRect(form.pos(), form.size()), expected);
  }
}

// The saved section's exact text shows the order and the mapping of the keys. Top is the y of 34,
// Left the x of 12, and Height comes before Width, whatever the border style.
TEST_F(Positions, SavingWritesTopLeftHeightWidthAndTheRestoredPlace) {
  form.setBorderStyle(platform::BorderStyle::Dialog);  // saved whatever the border
  form.move(12, 34);
  form.resize(300, 150);
  SaveFormPosition(&form, profile);
  EXPECT_EQ(adtest::readFile(profile.SettingsPath()), "[frmView]\nTop=34\nLeft=12\nHeight=150\nWidth=300\n");

  platform::Form big;
  big.setObjectName("frmMain");
  big.setGeometry(50, 60, 400, 300);
  big.show();
  // The corner is read once the window has been shown, since that is where the platform put it
  // before it was maximised.
  const QPoint corner = big.pos();
  big.showMaximized();
  ASSERT_TRUE(big.isMaximized());
  // A maximised window saves its restored place: the width of 400 it had before showAsMaximized,
  // and the corner it had then.
  SaveFormPosition(&big, profile);
  int32_t v = 0;
  ASSERT_TRUE(profile.ReadInt("frmMain", "Width", v));
  EXPECT_EQ(v, 400);
  ASSERT_TRUE(profile.ReadInt("frmMain", "Top", v));
  EXPECT_EQ(v, corner.y());
  ASSERT_TRUE(profile.ReadInt("frmMain", "Left", v));
  EXPECT_EQ(v, corner.x());
}

}  // namespace
