// The slide-show interval dialog: values outside 1..60 are refused until corrected;
// Enter accepts a valid value only; Escape, Cancel and the close box cancel.
#include "viewer/frmsstime.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include <gtest/gtest.h>

#include "platform/testsupport/widgets.h"
#include "viewer/controls.h"
#include "viewer/viewer_forms.h"
#include "viewer_fixture.h"

using viewer::TfrmSSTime;

namespace {

using SSTimeDialog = viewertest::ViewerProgram;

// Under a dark colour scheme a number edit's value shows in the scheme's light text on its
// dark field, and a refused value in red, never in a black that the field hides.
TEST(LimitSpinBox, ItsValueReadsInADarkScheme) {
  adtest::DarkScheme dark;
  viewer::LimitSpinBox edit;
  edit.SetLimits(1, 60);
  edit.resize(90, 28);
  for (int value : {30, 500}) {
    edit.setValue(value);
    const bool valid = edit.ShowValidity();
    EXPECT_EQ(edit.palette().color(QPalette::Text),
              valid ? QApplication::palette().color(QPalette::Text) : QColor(Qt::red)) << value;
    const QImage image = adtest::picture(&edit);
    const adtest::Ink ink = adtest::inkIn(image, edit.rect().adjusted(4, 4, -24, -4));
    EXPECT_EQ(ink.background, QApplication::palette().color(QPalette::Base)) << value;
    EXPECT_GE(ink.pixels, 10) << value << " does not show";
  }
}

TEST_F(SSTimeDialog, RefusesValuesOutsideOneToSixtyUntilCorrected) {
  struct Case {
    const char* name;
    std::function<void(TfrmSSTime*)> act;  // what the user does while it is shown
    bool closes;                           // the showing ends by the act
    uint8_t cancelled;
    int value;
  };
  auto typed = [](const char* text, int key) {
    return [text, key](TfrmSSTime* d) {
      d->csTime()->selectAll();
      QTest::keyClicks(d->csTime(), text);
      const bool valid = d->csTime()->Valid();
      EXPECT_EQ(d->component<QPushButton>("btnOk")->isEnabled(), valid) << text;
      EXPECT_EQ(d->csTime()->palette().color(QPalette::Text), valid ? QColor(Qt::black) : QColor(Qt::red)) << text;
      if (key) QTest::keyClick(d->csTime(), static_cast<Qt::Key>(key));
    };
  };
  const Case cases[] = {
      {"Enter with 0 does nothing", typed("0", Qt::Key_Return), false, 1, 0},
      {"Enter with 61 does nothing", typed("61", Qt::Key_Enter), false, 1, 61},
      {"Enter with 30 accepts", typed("30", Qt::Key_Return), true, 0, 30},
      {"OK with 60", [&](TfrmSSTime* d) {
         typed("60", 0)(d);
         QTest::mouseClick(d->component<QPushButton>("btnOk"), Qt::LeftButton);
       }, true, 0, 60},
      {"1 then Escape cancels", typed("1", Qt::Key_Escape), true, 1, 1},
      {"Cancel", [](TfrmSSTime* d) { QTest::mouseClick(d->component<QPushButton>("btnCancel"), Qt::LeftButton); },
       true, 1, 7},
      {"the close box", [](TfrmSSTime* d) { d->close(); }, true, 1, 7},
  };
  TfrmSSTime* dialog = viewer::SSTimeForm();
  ASSERT_TRUE(dialog);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialog->csTime()->SetValue(7);
    bool stillShown = false;
    QTimer::singleShot(0, dialog, [&] {
      c.act(dialog);
      stillShown = dialog->isVisible() && dialog->modalResult() == platform::mrNone;
      if (stillShown) dialog->close();  // ends the test's showing
    });
    dialog->showModal();
    EXPECT_EQ(stillShown, !c.closes);
    EXPECT_EQ(dialog->Cancelled, c.cancelled);
    EXPECT_EQ(dialog->csTime()->value(), c.value);
  }
  EXPECT_EQ(dialog->windowTitle().toStdString(), msg("TI_SSTIME"));
}

}  // namespace
