/*
 * Supports the format command's tests by answering the output settings dialog and the wait window
 * through event filters that SetUp installs, and by reading the album back afterwards.
 * DialogScript takes one queued Choice at each showing of the dialog and, once the event loop runs
 * again, applies it and presses OK, or presses Cancel when the step is empty or none is left.
 * WaitWatch presses Abort in the wait window at each showing while stopOnWait is set. reset
 * empties the album and marks where the next run's message boxes begin, so boxTexts reports only
 * those; expectWritten checks one record against its files and its cell.
 */
#include "convert_fixture.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <cstdlib>

#include "picture_util.h"
#include "toolkit/effect/qm6effect.h"
#include "toolkit/file/qm6file.h"
#include "viewer/frmimgfmt.h"
#include "engine/file_name.h"
#include "workspace/flames.h"
#include "workspace/frmmain.h"
#include "workspace/frmwait.h"
#include "workspace/program.h"
#include "workspace/sframe.h"

namespace viewertest {

// Only Show events are acted on, and every event is passed on because the filter always returns
// false.
bool DialogScript::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::Show) return false;
  ++shown;
  // A showing with no queued step keeps this empty Choice, which the deferred click turns into
  // Cancel.
  Choice step;
  if (!steps.empty()) {
    step = steps.front();
    steps.pop_front();
  }
  // The cast relies on SetUp installing this filter on the format dialog only.
  auto* dialog = static_cast<viewer::TfrmImgFmt*>(watched);
  // The step and the click run from a zero-delay timer so that they land after the dialog has
  // shown; the step is captured by value because its deque entry has already been popped.
  QTimer::singleShot(0, dialog, [dialog, step] {
    if (step) step(dialog);
    QTest::mouseClick(dialog->component<QPushButton>(step ? "btnOk" : "btnCancel"), Qt::LeftButton);
  });
  return false;
}

bool Conversion::WaitWatch::eventFilter(QObject*, QEvent* e) {
  // stopOnWait is read at each showing, so a test may set it any time before it triggers the
  // command.
  if (e->type() == QEvent::Show && test->stopOnWait) {
    QTimer::singleShot(0, workspace::frmWait,
                       [] { QTest::mouseClick(workspace::frmWait->btnAbort(), Qt::LeftButton); });
  }
  return false;
}

void Conversion::SetUp() {
  // The program's own setup runs first, and the filters are installed on its windows after it.
  ViewerProgram::SetUp();
  fmt()->installEventFilter(&script);
  // WaitWatch reads stopOnWait through this pointer.
  waitWatch_.test = this;
  workspace::frmWait->installEventFilter(&waitWatch_);
}

void Conversion::reset() {
  while (workspace::Flames->Count() > 0) workspace::Flames->RemoveLast();
  script.steps.clear();
  script.shown = 0;
  stopOnWait = false;
  // Earlier boxes are not cleared: with 3 boxes shown so far, firstBox_ becomes 3 and boxTexts
  // starts at index 3.
  firstBox_ = boxes.shown().size();
}

void Conversion::addQuarters(const Source& s) {
  // The current record count prefixes the name, so the same source added twice gets distinct files
  // such as 0a.bmp and 1a.bmp.
  add(writeImage(std::to_string(workspace::Flames->Count()) + s.name, quarters(s.w, s.h)));
}

void Conversion::select(const std::set<int>& indexes) {
  // The selection is cleared first so that only the given indexes end up selected.
  workspace::Flames->SelectAll(false);
  for (int i : indexes) workspace::Flames->Cell(i)->Select(true);
}

std::vector<engine::FlameInfo> Conversion::records() const {
  std::vector<engine::FlameInfo> out;
  // Each record is copied into the vector, so the result is a snapshot that later conversions do
  // not change.
  for (int i = 0; i < workspace::Flames->Count(); ++i) out.push_back(*workspace::Flames->Record(i));
  return out;
}

std::vector<std::string> Conversion::boxTexts() const {
  std::vector<std::string> t;
  for (size_t i = firstBox_; i < boxes.shown().size(); ++i) t.push_back(boxes.shown()[i].text);
  return t;
}

std::vector<std::string> Conversion::texts(const std::vector<const char*>& keys) {
  std::vector<std::string> t;
  for (const char* k : keys) t.push_back(msg(k));
  return t;
}

void Conversion::expectWritten(const engine::FlameInfo& r, uint32_t upperLeft) const {
  ImageFileInfoRecord info{};
  ASSERT_TRUE(ImageFileInfo(r.workPath.c_str(), &info)) << r.workPath;
  // Type 1 must be a BMP on disk; any other type must be a JPEG.
  EXPECT_EQ(info.pictureType, r.type == 1 ? QM_TYPE_BMP : QM_TYPE_JPEG);
  EXPECT_EQ(info.width, r.width);
  // The reported height may be negative, so only its magnitude is compared.
  EXPECT_EQ(std::abs(info.height), r.height);
  uint64_t bytes = 0;
  engine::FileName(r.workPath).GetSize(bytes);
  EXPECT_EQ(r.sourceSize, bytes);
  if (upperLeft) {
    QmHandle picture = ImageFileLoad(r.workPath.c_str());
    const pictest::Pixels p = pictest::read(picture);
    ImageFree(picture);
    // The sample point at a quarter of the width and height is the centre of the upper left
    // quarter; a tolerance of 40 per channel lets lossy JPEG pass.
    const pictest::Rgb c = p.at(p.width / 4, p.height / 4);
    EXPECT_NEAR(c.r, qRed(upperLeft), 40);
    EXPECT_NEAR(c.g, qGreen(upperLeft), 40);
    EXPECT_NEAR(c.b, qBlue(upperLeft), 40);
  }
  // The thumbnail fits 100 x 75 with the picture's new shape, and the cell shows it.
  ImageFileInfoRecord thumb{};
  ASSERT_TRUE(ImageFileInfo(r.thumbPath.c_str(), &thumb));
  const int tw = thumb.width, th = std::abs(thumb.height);
  // One side must fill its bound. For example, a 480x640 picture gives 480*75/640 = 56.25, so its
  // thumbnail is 56x75.
  EXPECT_TRUE((tw == 100 && th <= 75) || (th == 75 && tw <= 100)) << tw << "x" << th;
  EXPECT_NEAR(static_cast<double>(tw) / th, static_cast<double>(r.width) / r.height, 0.05);
  // Every cell whose record names this working copy must show a pixmap of the thumbnail's size.
  for (int i = 0; i < workspace::Flames->Count(); ++i) {
    if (workspace::Flames->Record(i)->workPath == r.workPath) {
      EXPECT_EQ(workspace::Flames->Cell(i)->picture()->pixmap().size(), QSize(tw, th));
    }
  }
}

}  // namespace viewertest
