// The program under a dark colour scheme of the desktop (Qt's own KDE platform theme reading
// a dark scheme from the user's settings, as on a Plasma desktop): its own white pages, the
// icon bar and the thumbnail grid, still show their texts, the icons' captions, the tabs'
// labels and the pictures' numbers, a selected one in the scheme's selection colours.
// Screenshots of the main window go to the test artefacts.
#include <QImage>
#include <QProcessEnvironment>
#include <QRect>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "platform/testsupport/testsupport.h"
#include "platform/testsupport/widgets.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How many pixels of `area` stand out from its commonest colour by a contrast of `least`.
int inkIn(const QImage& image, const QRect& area, double least = 3) { return adtest::inkIn(image, area, least).pixels; }

class ColourScheme : public Desktop {};

TEST_F(ColourScheme, UnderADarkOneTheWhitePagesShowTheirTexts) {
  const fs::path config = std::getenv("XDG_CONFIG_HOME");
  fs::copy_file(fs::path(AD_SOURCE_DIR) / "tests/data/dark-colour-scheme/kdeglobals", config / "kdeglobals");
  const fs::path pictures = adtest::testDir() / "pictures";
  jpeg(pictures / "red.jpg", QColor(220, 30, 30));
  QProcessEnvironment env = programEnvironment();
  env.insert("QT_QPA_PLATFORMTHEME", "kde");
  env.insert("KDE_SESSION_VERSION", "5");
  program.setProcessEnvironment(env);
  program.start(QString::fromStdString(kProgram), {QString::fromStdString((pictures / "red.jpg").string())});
  ASSERT_TRUE(program.waitForStarted(10000));
  const std::string window = waitForMainWindow();
  ASSERT_FALSE(window.empty()) << "no main window appeared";

  // The grid's page begins below the menu bar, dark in this scheme: the first white row.
  const fs::path shot = adtest::artefactDir() / "albumdesk-dark-scheme-main-window.png";
  QImage image;
  int top = -1;
  ASSERT_TRUE(waitFor([&] {
    image = screenshot(window, shot);
    if (image.isNull()) return false;
    for (int y = 0; y < image.height() && top < 0; ++y)
      if (image.pixelColor(image.width() - 4, y) == QColor(Qt::white)) top = y;
    return top > 0 && near(image.pixelColor(150 + 3 + 5 + 50, top + 3 + 5 + 30), QColor(220, 30, 30));
  }, 30s)) << "no thumbnail on a white grid; see " << shot;
  EXPECT_LT(qGray(image.pixel(image.width() - 4, top / 2)), 80) << "the scheme is not dark; see " << shot;

  // The number 001 under the thumbnail.
  EXPECT_GE(inkIn(image, QRect(150 + 3 + 10, top + 3 + 87, 60, 16)), 10) << "no number; see " << shot;
  // The tabs' labels and the captions of the export page's eight icons (32 x 32 pictures,
  // their labels 74 x 38 under them, kept inside the page).
  EXPECT_GE(inkIn(image, QRect(3, top + 28, 69, 28)), 10) << "no Import tab label; see " << shot;
  EXPECT_GE(inkIn(image, QRect(78, top + 28, 69, 28)), 10) << "no Export tab label; see " << shot;
  for (int i = 0; i < 8; ++i) {
    const int x = i % 2 * 75 + 22, y = i / 2 * 75 + 90;
    const QRect label(std::clamp(x - 21, 0, 144 - 74), top + y + 32 + 4, 74, 38);
    EXPECT_GE(inkIn(image, label), 10) << "no caption under icon " << i << "; see " << shot;
  }

  // Selected, the cell takes the scheme's selection colours, its number still shown.
  const fs::path selectedShot = adtest::artefactDir() / "albumdesk-dark-scheme-selected.png";
  const QRect frame = geometry(window);
  xdotool({"mousemove", "--sync", std::to_string(frame.x() + 150 + 3 + 50), std::to_string(frame.y() + top + 40)});
  xdotool({"click", "1"});
  const QRect number(150 + 3 + 10, top + 3 + 87, 60, 16);
  ASSERT_TRUE(waitFor([&] {
    image = screenshot(window, selectedShot);
    return !image.isNull() && near(adtest::inkIn(image, number).background, QColor(61, 174, 233), 8);
  }, 20s)) << "the cell was not shown selected; see " << selectedShot;
  // The scheme's white on its light blue has a contrast of 2.5 only; what is seen is its own.
  EXPECT_GE(inkIn(image, number, 2), 10) << "no number on the selected cell; see " << selectedShot;
}

}  // namespace
