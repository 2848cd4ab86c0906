// The program on a small screen drawn at a large scale (1024 x 768 pixels at the scale
// factor 2, so 512 x 384 points): every window it places lies inside the work area, frame
// and buttons: its main window, viewer and button bar, camcorder panel and device window,
// from their designed places and from places remembered on a larger screen, the toolkit's
// open and save dialogs and message box as well as the program's own forms. Screenshots of
// each go to the test artefacts.
#include <QAbstractButton>
#include <QAction>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "capture/frmavctl.h"
#include "capture/link_objects.h"
#include "exporters/frmmovie.h"
#include "platform/testsupport/desktop.h"
#include "program_fixture.h"
#include "viewer/frmview.h"
#include "viewer/frmviewbtn.h"
#include "viewer/viewer_forms.h"
#include "workspace/frmmain.h"

namespace {

std::string text(const QRect& r) {
  std::ostringstream s;
  s << r.width() << "x" << r.height() << " at (" << r.x() << ", " << r.y() << ")";
  return s.str();
}

class SmallScreen : public Program {
 protected:
  // The work area of the screen the program's windows are on.
  static QRect workArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

  // Where `w` lies once the window manager has framed and placed it: its client area with
  // the frame the window manager tells (_NET_FRAME_EXTENTS, in the screen's pixels), or for
  // a window without a frame its client area once it stays where it is.
  static QRect settledFrame(QWidget* w) {
    const bool frameless = w->windowFlags() & Qt::FramelessWindowHint;
    QRect frame;
    std::string extents;
    EXPECT_TRUE(QTest::qWaitFor([&] {
      QTest::qWait(200);
      QRect now = w->geometry();
      if (!frameless) {
        extents = adtest::windowProperty(w->winId(), "_NET_FRAME_EXTENTS");
        int left = 0, right = 0, top = 0, bottom = 0;
        if (std::sscanf(extents.c_str(), "%d, %d, %d, %d", &left, &right, &top, &bottom) != 4) return false;
        const double scale = w->devicePixelRatioF();
        auto points = [scale](int pixels) { return int(std::ceil(pixels / scale)); };
        now = now.marginsAdded(QMargins(points(left), points(top), points(right), points(bottom)));
      }
      const bool settled = now == frame;
      frame = now;
      return settled;
    }, 20000)) << w->objectName().toStdString() << " was never framed: client " << text(w->geometry())
                << ", frame extents \"" << extents << "\"";
    return frame;
  }

  // Checks that `w`, shown, lies inside the work area with each of its buttons, and saves
  // what the screen shows of it.
  void checkInside(QWidget* w, const std::string& name) {
    SCOPED_TRACE(name);
    const QRect frame = settledFrame(w);
    EXPECT_TRUE(workArea().contains(frame)) << text(frame) << " is not inside " << text(workArea());
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
      if (!b->isVisible() || b->text().isEmpty()) continue;
      const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
      EXPECT_TRUE(workArea().contains(r)) << b->text().toStdString() << " lies at " << text(r);
    }
    screenshot("small-screen-" + name);  // the whole screen: its pixels are not the points
    ++checked;
  }

  // Shows a form modally and checks it from inside its showing.
  void checkModal(platform::Form* form, const std::string& name) {
    ASSERT_TRUE(form) << name;
    adtest::whenShown(form, [&] {
      checkInside(form, name);
      form->setModalResult(platform::mrCancel);
    });
    form->showModal();
  }

  // Opens the viewer on the album's first picture, as the window menu does, and checks it
  // and its button bar: both inside the work area, the bar clear of the picture.
  void checkViewer(const std::string& name) {
    workspace::frmMain->component<QAction>("mnuView")->trigger();
    viewer::TfrmView* viewer = viewer::ViewForm();
    viewer::TfrmViewBtn* bar = viewer::ViewButtons();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer, adtest::kWindowManagerWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar, adtest::kWindowManagerWaitMs));
    checkInside(viewer, name + "-viewer");
    const QRect barFrame = settledFrame(bar);
    EXPECT_TRUE(workArea().contains(barFrame)) << "the button bar lies at " << text(barFrame);
    auto* picture = viewer->findChild<QWidget*>("imgView");
    ASSERT_TRUE(picture && picture->isVisible());
    const QRect shown = QRect(picture->mapToGlobal(QPoint(0, 0)), picture->size())
                            .intersected(QRect(viewer->mapToGlobal(QPoint(0, 0)), viewer->size()));
    EXPECT_FALSE(barFrame.intersects(shown)) << "the button bar at " << text(barFrame) << " covers the picture at "
                                             << text(shown);
    viewer->closeForm();
  }

  int checked = 0;
};

// The settings file of the program's windows, written before it starts.
void rememberPlaces(const std::string& sections) {
  const fs::path ini = adtest::testDir() / "Documents/ZEB/kbx40.ini";
  fs::create_directories(ini.parent_path());
  adtest::writeFile(ini, sections);
}

TEST_F(SmallScreen, EveryDialogFitsTheWorkArea) {
  AD_REQUIRE_TOOL("import");
  ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(512, 384)) << "not 1024 x 768 at scale 2";
  start();
  addPicture(QColor(200, 40, 40));
  addPicture(QColor(40, 160, 40));
  workspace::Flames->SelectAll(true);
  workspace::Flames->CountSelected();
  QWidget* main = workspace::frmMain;

  // The toolkit's own: the open and save dialogs and a message box with a long text.
  platform::FileDialogs* scriptedDialogs = platform::setFileDialogs(nullptr);
  using Mode = platform::FileDialogOptions::Mode;
  for (Mode mode : {Mode::Open, Mode::Save}) {
    whenModalShown<QFileDialog>([&](QFileDialog* dialog) {
      checkInside(dialog, mode == Mode::Open ? "open-dialog" : "save-dialog");
      dialog->reject();
    });
    platform::FileDialog dialog(mode);
    dialog.options.initialDir = adtest::testDir().string();
    EXPECT_FALSE(dialog.execute(main));
  }
  platform::setFileDialogs(scriptedDialogs);
  platform::MessageBoxes* scriptedBoxes = platform::setMessageBoxes(nullptr);
  whenModalShown<QMessageBox>([&](QMessageBox* box) {
    checkInside(box, "message-box");
    box->button(QMessageBox::Ok)->click();
  });
  platform::showError(main, engine::Lang->GetMsg("MSG_OPEN_NOPROGRAM").toStdString() + "\n" +
                                (adtest::testDir() / "a folder of a long name" / "wro10e35.chm").string());
  platform::setMessageBoxes(scriptedBoxes);

  // The program's own forms: the output settings, the HTML album, the movie, the title
  // card and the automatic capture dialogs, the multi-image sheet and the camcorder panel.
  checkModal(workspace::frmImgFmt, "image-format");
  checkModal(workspace::frmHTML, "html");
  checkModal(workspace::frmMovie, "movie");
  checkModal(workspace::frmTiView, "title");
  checkModal(workspace::frmAuto, "automatic-capture");
  checkModal(workspace::frmVarnDev, "devices");
  workspace::frmMain->component<QAction>("mnuMulti")->trigger();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(workspace::frmMltImg, adtest::kWindowManagerWaitMs));
  checkInside(workspace::frmMltImg, "sheet");
  workspace::frmMltImg->closeForm();
  // The panel without a camcorder: shown, but its link not started (which would look for
  // the camcorder and show the device window).
  capture::TfrmAvCtl* panel = capture::PanelForm();
  ASSERT_TRUE(panel);
  panel->show();
  panel->TimerShow()->stop();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, adtest::kWindowManagerWaitMs));
  checkInside(panel, "camcorder-panel");
  panel->closeForm();
  EXPECT_EQ(checked, 11);
}

// The windows the program places itself from their designed places: the main window (at
// its designed 600 x 450, larger than the screen here), the viewer (half the screen,
// centred) and its bar, the camcorder panel and the device window.
TEST_F(SmallScreen, EveryWindowFitsFromItsDesignedPlace) {
  AD_REQUIRE_TOOL("import");
  start();
  addPicture(QColor(200, 40, 40), 640, 480);
  addPicture(QColor(40, 160, 40), 640, 480);
  checkInside(workspace::frmMain, "main-window");
  // The grid's last row and scroll bar within reach: the grid ends inside the work area.
  auto* grid = workspace::frmMain->findChild<QScrollArea*>("sbTN");
  ASSERT_TRUE(grid);
  EXPECT_TRUE(workArea().contains(QRect(grid->mapToGlobal(QPoint(0, 0)), grid->size())));
  checkViewer("designed");
  capture::TfrmAvCtl* panel = capture::PanelForm();
  ASSERT_TRUE(panel);
  panel->show();
  panel->TimerShow()->stop();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, adtest::kWindowManagerWaitMs));
  checkInside(panel, "designed-panel");
  checkModal(workspace::frmVarnDev, "designed-devices");
  panel->closeForm();
  EXPECT_EQ(checked, 4);
}

// Places and sizes remembered on a larger screen (1280 x 1024 at the scale 1): each window
// comes back on this screen, cut to its work area where it is larger, moved onto it where it
// reaches past it.
TEST_F(SmallScreen, WindowsRememberedOnALargerScreenComeBackOnThisOne) {
  AD_REQUIRE_TOOL("import");
  rememberPlaces("[frmMain]\nTop=150\nLeft=300\nWidth=1200\nHeight=900\n\n"
                 "[frmView]\nTop=200\nLeft=350\nWidth=800\nHeight=600\n\n"
                 "[frmAvCtl]\nTop=330\nLeft=480\n");
  start();
  addPicture(QColor(200, 40, 40), 640, 480);
  addPicture(QColor(40, 160, 40), 640, 480);
  checkInside(workspace::frmMain, "remembered-main-window");
  checkViewer("remembered");
  capture::TfrmAvCtl* panel = capture::PanelForm();
  ASSERT_TRUE(panel);
  panel->show();
  panel->TimerShow()->stop();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, adtest::kWindowManagerWaitMs));
  checkInside(panel, "remembered-panel");
  panel->closeForm();
  EXPECT_EQ(checked, 3);
}

// Texts seen on the way, in the test's language: the Edit menu, and the label of the movie
// dialog's compressor chooser (which fits the work area too).
TEST_F(SmallScreen, TheEditMenuAndTheCompressorChooserSpeakTheLanguage) {
  AD_REQUIRE_TOOL("import");
  start();
  const std::map<std::string, std::pair<QString, QString>> expected{
      {"en", {"&Edit", "Compressor:"}},
      {"fr", {QString::fromUtf8("\u00C9&dition"), "Compresseur :"}},
      {"ja", {QString::fromUtf8("\u7DE8\u96C6(&E)"), QString::fromUtf8("\u5727\u7E2E\u65B9\u5F0F:")}},
  };
  const auto& [menu, label] = expected.at(language());
  EXPECT_EQ(workspace::frmMain->component<QMenu>("mnuEdit")->title(), menu);
  whenModalShown<QInputDialog>([&](QInputDialog* chooser) {
    checkInside(chooser, "compressor-chooser");
    EXPECT_EQ(chooser->labelText(), label);
    chooser->reject();
  });
  adtest::whenShown(workspace::frmMovie, [&] {
    workspace::frmMovie->component<QPushButton>("btnComp")->click();
    workspace::frmMovie->setModalResult(platform::mrCancel);
  });
  workspace::frmMovie->showModal();
  EXPECT_EQ(checked, 1);
}

}  // namespace
