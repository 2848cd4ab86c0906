/*
 * Sets up the program that the viewer tests run against, and makes their picture files. SetUp
 * records the toolkit's block count and enters the viewer forms. It then enters a second frmView
 * maker, one that passes the shared manual clock, before the forms are made. TearDown destroys the
 * forms and expects the block count to be back where it started. Pictures are written under the
 * test folder's "src" and added to the album through the main window.
 */
#include "viewer_fixture.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <filesystem>

#include "viewer/frmimgfmt.h"
#include "viewer/frmview.h"
#include "viewer/frmviewbtn.h"
#include "viewer/viewer_forms.h"
#include "workspace/flames.h"
#include "workspace/frmmain.h"
#include "workspace/frmtitle.h"
#include "engine/lang.h"
#include "workspace/later_forms.h"
#include "workspace/program.h"

namespace viewertest {

namespace fs = std::filesystem;

// One clock for the whole test program, made on first use; the viewer made in SetUp is given this
// clock, so tests drive the slide show by moving it.
platform::ManualClock& clock() {
  static platform::ManualClock c;
  return c;
}

// Creates any missing folders. A ".jpg" name picks JPEG at quality 95; any other name picks BMP at
// Qt's default quality (-1). The picture is converted to 24-bit RGB first. A failed save is
// reported as a test failure with its path, but the path is still returned.
std::string writeImage(const std::string& name, const QImage& image) {
  const fs::path path = adtest::testDir() / "src" / name;
  fs::create_directories(path.parent_path());
  const bool jpeg = path.extension() == ".jpg";
  EXPECT_TRUE(image.convertToFormat(QImage::Format_RGB888)
                  .save(QString::fromStdString(path.string()), jpeg ? "JPG" : "BMP", jpeg ? 95 : -1))
      << path;
  return path.string();
}

// The halves are split by integer division: for w = 5, x 0..1 is left and x 2..4 is right, so with
// odd sides the right and lower parts are one pixel larger.
QRgb quarterColour(int x, int y, int w, int h) {
  const bool right = x >= w / 2, lower = y >= h / 2;
  if (!lower) return right ? qRgb(0, 255, 0) : qRgb(255, 0, 0);
  return right ? qRgb(255, 255, 0) : qRgb(0, 0, 255);
}

QImage quarters(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, quarterColour(x, y, w, h));
  return image;
}

void ViewerProgram::SetUp() {
  // Taken before any form exists, so that TearDown can check that every toolkit block made during
  // the test was freed.
  blocks = QmGlobalCount();
  viewer::EnterViewerForms();
  // Entered after EnterViewerForms and before CreateForms, so that the viewer can be made with the
  // manual clock rather than through the plain maker.
  workspace::RegisterForm("frmView", [] { return static_cast<platform::Form*>(platform::createForm<viewer::TfrmView>(clock())); });
  workspace::CreateForms();
  workspace::frmTitle->Timer1()->setInterval(0);  // the splash closes at once
  workspace::frmTitle->Timer2()->setInterval(0);
  workspace::frmMain->show();
  QApplication::setActiveWindow(workspace::frmMain);
  QCoreApplication::processEvents();  // the start-up message
}

void ViewerProgram::TearDown() {
  workspace::DestroyForms();
  EXPECT_EQ(QmGlobalCount(), blocks) << "every picture released";
}

void ViewerProgram::add(const std::string& path) {
  // The album's current count is the insert position, so the picture goes at the end; a failed
  // ASSERT returns from this helper only, not from the calling test.
  ASSERT_TRUE(workspace::frmMain->OpenFile(path, workspace::Flames->Count())) << path;
}

void ViewerProgram::addSolid(int n, int w, int h) {
  for (int i = 0; i < n; ++i) {
    const int k = workspace::Flames->Count();
    QImage image(w, h, QImage::Format_RGB32);
    // The hue comes from the album position: k x 47 mod 360, so k = 0, 1, 2 give hues 0, 47 and
    // 94, and neighbours never share a colour; the file name p<k>.bmp uses the same k.
    image.fill(QColor::fromHsv((k * 47) % 360, 200, 220));
    add(writeImage("p" + std::to_string(k) + ".bmp", image));
  }
}

QAction* ViewerProgram::mainAction(const char* name) const {
  return workspace::frmMain->component<QAction>(QString::fromLatin1(name));
}

std::vector<std::string> ViewerProgram::boxTexts() const {
  std::vector<std::string> t;
  // The texts of the message boxes that the scripted boxes have shown, in the order that shown()
  // gives them.
  for (const auto& b : boxes.shown()) t.push_back(b.text);
  return t;
}

std::string ViewerProgram::msg(const char* key) { return engine::Lang->GetMsg(key).toStdString(); }

// The program's forms cast to the viewer types; nullptr when they have not been made.
viewer::TfrmView* ViewerProgram::view() const { return viewer::ViewForm(); }
viewer::TfrmViewBtn* ViewerProgram::bar() const { return viewer::ViewButtons(); }
viewer::TfrmImgFmt* ViewerProgram::fmt() const { return viewer::ImgFmtForm(); }

}  // namespace viewertest
