// The program on a small screen drawn at a large scale (1024 x 768 pixels at the scale
// factor 2, so 512 x 384 points): every dialog it opens lies inside the work area, frame
// and buttons, the toolkit's open and save dialogs and message box as well as the program's
// own forms. Screenshots of each go to the test artefacts.
#include <QAbstractButton>
#include <QAction>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "capture/frmavctl.h"
#include "capture/link_objects.h"
#include "platform/testsupport/desktop.h"
#include "program_fixture.h"
#include "viewer/viewer_forms.h"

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

  int checked = 0;
};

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
  platform::showError(main, workspace::Lang->GetMsg("MSG_OPEN_NOPROGRAM").toStdString() + "\n" +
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

}  // namespace
