// The output settings dialog on offscreen widgets: what a showing does with the source
// size, the limits and the aspect lock, typing into the size edits, the size modes, the
// format and quality, and how the dialog ends.
#include "viewer/frmimgfmt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <functional>

#include <gtest/gtest.h>

#include "viewer/controls.h"
#include "viewer_fixture.h"

using viewer::LimitSpinBox;
using viewer::TfrmImgFmt;
using Fmt = engine::OutputFormatSettings;

namespace {

// Helpers that drive the output settings dialog returned by fmt() the way a user would, and read
// its settings record.
class OutputSettings : public viewertest::ViewerProgram {
 public:
  template <class T = QWidget>
  T* named(const char* name) const {
    // Widgets are looked up by object name through the dialog's component lookup.
    return fmt()->component<T>(QString::fromLatin1(name));
  }
  // The record is returned by reference, so checks see each change the dialog makes at once.
  Fmt& s() const { return fmt()->Settings(); }
  // What the user does.
  static void type(LimitSpinBox* edit, const char* text) {
    // Selecting everything first makes the typed text replace the value instead of adding to it.
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  // A click near the left end, where a radio button or check box has its mark.
  void click(const char* name) const {
    auto* b = named<QAbstractButton>(name);
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
  }
  void choosePreset(int index) const {
    auto* list = named<QComboBox>("cbSize");
    // setCurrentIndex alone does not emit activated, the signal of a user's choice, so it is
    // emitted by hand to run what a real choice runs.
    list->setCurrentIndex(index);
    emit list->activated(index);
  }
  // An invalid value shows only as a red text colour in the edit's palette.
  static bool red(const LimitSpinBox* edit) { return edit->palette().color(QPalette::Text) == QColor(Qt::red); }
};

TEST_F(OutputSettings, ShowingSizesLimitsAndTheAspectLockFollowTheSource) {
  struct Expect {
    int mode;
    int wHi, hHi;      // the edits' upper limits
    int w, h;          // the edits' values
    int outW, outH;    // the record's output size
    bool ok;           // OK enabled
    bool wRed;         // the width edit shows an invalid value
    bool keepEnabled;  // "keep the source size" may be chosen
    bool aspect;       // the aspect box is checked
    bool rotation;     // the rotation group is enabled
  };
  struct Case {
    const char* name;
    int sw, sh;
    uint8_t keepAllowed, rotationAllowed;
    std::function<void(OutputSettings&)> act;
    Expect e;
  };
  const Case cases[] = {
      {"a large picture is shown whole on the first showing", 3264, 2448, 1, 1, {},
       {0, 4000, 3000, 3264, 2448, 3264, 2448, true, false, true, true, true}},
      {"640x480 keeps its size", 640, 480, 1, 0, {}, {0, 4000, 3000, 640, 480, 640, 480, true, false, true, true, false}},
      {"a side above 4000 cannot keep its size", 4001, 3000, 1, 1, {},
       {1, 4000, 2999, 4000, 2999, 4000, 2999, true, false, false, true, true}},
      {"keeping forbidden by the caller", 640, 480, 0, 1, {},
       {1, 4000, 3000, 640, 480, 640, 480, true, false, false, true, true}},
      {"typed width: the height follows", 640, 480, 1, 1,
       [](OutputSettings& t) {
         t.click("rbExed");
         // At 640x480, a typed width of 800 gives a height of 800*480/640 = 600; the height's
         // limit follows the lock at 3000.
         type(t.fmt()->csW(), "800");
       },
       {1, 4000, 3000, 800, 600, 800, 600, true, false, true, true, true}},
      {"portrait: the height follows the width", 480, 640, 1, 1,
       [](OutputSettings& t) {
         t.click("rbExed");
         // For a 480x640 source, a width of 600 gives 600*640/480 = 800, and the limits swap to
         // 3000 wide and 4000 high.
         type(t.fmt()->csW(), "600");
       },
       {1, 3000, 4000, 600, 800, 600, 800, true, false, true, true, true}},
      {"typed height: the width follows", 640, 480, 1, 1,
       [](OutputSettings& t) {
         t.click("rbExed");
         // A typed height of 150 gives a width of 150*640/480 = 200.
         type(t.fmt()->csH(), "150");
       },
       {1, 4000, 3000, 200, 150, 200, 150, true, false, true, true, true}},
      {"15 is below the limit: red, no OK, the output keeps its last valid width", 640, 480, 1, 1,
       [](OutputSettings& t) {
         t.click("rbExed");
         // Keys arrive one at a time: 1 and 15 are both below 16, so the height stays 480 and the
         // output keeps 640x480.
         type(t.fmt()->csW(), "15");
       },
       {1, 4000, 3000, 15, 480, 640, 480, false, true, true, true, true}},
      {"4001 is above the limit", 640, 480, 1, 1,
       [](OutputSettings& t) {
         t.click("rbExed");
         // Keys arrive one at a time, so 400 is the last valid value and gives 400x300; 4001 is
         // above the limit and changes neither the height nor the output.
         type(t.fmt()->csW(), "4001");
       },
       {1, 4000, 3000, 4001, 300, 400, 300, false, true, true, true, true}},
      {"OK waits for both edits", 640, 480, 1, 1,
       [](OutputSettings& t) {
         t.click("rbExed");
         // Clicking cbAsp clears the aspect lock, so the height no longer follows and its limit
         // rises to 4000.
         t.click("cbAsp");
         type(t.fmt()->csW(), "15");
         // The height 300 is valid and reaches the output, but the invalid width keeps OK disabled
         // and the output width at 640.
         type(t.fmt()->csH(), "300");
       },
       {1, 4000, 4000, 15, 300, 640, 300, false, true, true, false, true}},
      {"the wide format clears the aspect box and turns nothing", 640, 480, 1, 1,
       [](OutputSettings& t) { t.click("rbPDA"); },
       {3, 4000, 4000, 720, 540, 720, 540, true, false, true, false, false}},
      {"presets are held to the limits", 4000, 100, 1, 1,
       [](OutputSettings& t) {
         t.click("rbGen");
         // With a 4000x100 source the height limit is 100, so preset 3 comes out as 640x100.
         t.choosePreset(3);
       },
       {2, 4000, 100, 640, 100, 640, 100, true, false, true, true, true}},
      {"a preset within the limits", 640, 480, 1, 1,
       [](OutputSettings& t) {
         t.click("rbGen");
         // Preset 6 lies within the 4000x3000 limits and gives 1280x960 unchanged.
         t.choosePreset(6);
       },
       {2, 4000, 3000, 1280, 960, 1280, 960, true, false, true, true, true}},
      {"back from the wide format, rotation stays as the caller offered it", 640, 480, 1, 0,
       [](OutputSettings& t) {
         t.click("rbPDA");
         // Leaving the wide format keeps its 720x540 and the cleared aspect box; rotation stays
         // disabled because this caller set RotationAllowed to 0.
         t.click("rbExed");
       },
       {1, 4000, 4000, 720, 540, 720, 540, true, false, true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the defaults so that no mode or value carries over from the previous
    // case; the source size and permissions are written before show, which applies them.
    fmt()->SetDefaults();
    s().SourceWidth = c.sw;
    s().SourceHeight = c.sh;
    s().KeepSizeAllowed = c.keepAllowed;
    s().RotationAllowed = c.rotationAllowed;
    // show rather than showModal keeps control in the test.
    fmt()->show();
    if (c.act) c.act(*this);
    const Expect& e = c.e;
    EXPECT_EQ(s().SizeMode, e.mode);
    EXPECT_EQ(fmt()->csW()->Hi(), e.wHi);
    EXPECT_EQ(fmt()->csH()->Hi(), e.hHi);
    // The low limit is 16 in every case.
    EXPECT_EQ(fmt()->csW()->Lo(), 16);
    EXPECT_EQ(fmt()->csW()->value(), e.w);
    EXPECT_EQ(fmt()->csH()->value(), e.h);
    EXPECT_EQ(s().OutputWidth, e.outW);
    EXPECT_EQ(s().OutputHeight, e.outH);
    EXPECT_EQ(named<QPushButton>("btnOk")->isEnabled(), e.ok);
    EXPECT_EQ(red(fmt()->csW()), e.wRed);
    EXPECT_EQ(named<QRadioButton>("rbOrg")->isEnabled(), e.keepEnabled);
    EXPECT_EQ(named<QCheckBox>("cbAsp")->isChecked(), e.aspect);
    EXPECT_EQ(fmt()->rgRotate()->isEnabled(), e.rotation);
    // The correction group is disabled in every case.
    EXPECT_FALSE(fmt()->rgRevImage()->isEnabled());
    // After a showing both permissions read 1 again, and the dialog counts as cancelled.
    EXPECT_EQ(s().KeepSizeAllowed, 1);
    EXPECT_EQ(s().RotationAllowed, 1);
    EXPECT_EQ(s().Cancelled, 1);
    // Hiding ends the showing before the next case sets the record again.
    fmt()->hide();
  }
}

TEST_F(OutputSettings, ResetKeepsThePresetIndexAndOutputSize) {
  fmt()->SetFormat(Fmt::kBmp);
  fmt()->SetJpegQuality(20);
  fmt()->SetSizeMode(Fmt::kPresetSize);
  fmt()->SetSizePreset(5);
  s().Rotation = 2;
  fmt()->rgRotate()->SetItemIndex(2);
  s().SourceWidth = 100;

  // The reset leaves PresetIndex at 5 with its 1024x768 output, while the size list is set back to
  // item 3.
  fmt()->SetDefaults();
  EXPECT_EQ(s().Format, Fmt::kJpeg);
  EXPECT_EQ(s().JpegQuality, 75);
  EXPECT_EQ(named<QLabel>("lblJpeg")->text(), "75");
  EXPECT_EQ(named<QSlider>("tbJpeg")->value(), 75);
  EXPECT_EQ(s().SizeMode, Fmt::kFreeSize);
  EXPECT_TRUE(named<QRadioButton>("rbExed")->isChecked());
  EXPECT_EQ(s().Rotation, 0);
  EXPECT_EQ(fmt()->rgRotate()->ItemIndex(), 0);
  // The correction group shows its item 1, and the record holds that item's code.
  EXPECT_EQ(fmt()->rgRevImage()->ItemIndex(), 1);
  EXPECT_EQ(s().CorrectionCode, 3);
  EXPECT_FALSE(fmt()->rgRevImage()->isEnabled());
  EXPECT_EQ(s().SourceWidth, 640);
  EXPECT_EQ(s().SourceHeight, 480);
  EXPECT_EQ(s().KeepSizeAllowed, 1);
  // After a reset RotationAllowed reads 0, whereas after a showing it reads 1.
  EXPECT_EQ(s().RotationAllowed, 0);
  EXPECT_EQ(named<QComboBox>("cbSize")->currentIndex(), 3);
  EXPECT_EQ(s().PresetIndex, 5);
  EXPECT_EQ(s().OutputWidth, 1024);
  EXPECT_EQ(s().OutputHeight, 768);
}

TEST_F(OutputSettings, FormatGreysTheQualityAndQualityTakesOnlyZeroToHundred) {
  auto* list = named<QComboBox>("cbFmt");
  auto* group = named<QGroupBox>("gbJpeg");
  auto* bar = named<QSlider>("tbJpeg");
  // normal is the group's active text colour before BMP greys it.
  const QColor normal = group->palette().color(QPalette::Active, QPalette::WindowText);
  list->setCurrentIndex(1);  // the user chooses BITMAP
  EXPECT_EQ(s().Format, Fmt::kBmp);
  EXPECT_FALSE(bar->isEnabled());
  // Greyed means the group's active text colour equals its disabled one.
  EXPECT_EQ(group->palette().color(QPalette::Active, QPalette::WindowText),
            group->palette().color(QPalette::Disabled, QPalette::WindowText));
  list->setCurrentIndex(0);
  EXPECT_EQ(s().Format, Fmt::kJpeg);
  EXPECT_TRUE(bar->isEnabled());
  EXPECT_EQ(group->palette().color(QPalette::Active, QPalette::WindowText), normal);
  // kTitle has no item in the list, so the list keeps JPEG at index 0.
  fmt()->SetFormat(Fmt::kTitle);  // from code only: the list keeps its item
  EXPECT_EQ(s().Format, Fmt::kTitle);
  EXPECT_EQ(list->currentIndex(), 0);

  // Values outside 0..100 are not clamped but fall back to 75: both 101 and -1 give 75.
  for (int q : {101, -1}) {
    fmt()->SetJpegQuality(q);
    EXPECT_EQ(s().JpegQuality, 75) << q;
    EXPECT_EQ(bar->value(), 75) << q;
  }
  // setValue emits the change signal just as the user's drag would, so the record and the label
  // follow.
  bar->setValue(40);  // the user moves the bar
  EXPECT_EQ(s().JpegQuality, 40);
  EXPECT_EQ(named<QLabel>("lblJpeg")->text(), "40");
  fmt()->SetJpegQuality(100);
  EXPECT_EQ(bar->value(), 100);
  const int preset = s().PresetIndex;
  fmt()->SetSizePreset(8);  // ignored
  // Both 8 and -1 are ignored and leave PresetIndex unchanged.
  fmt()->SetSizePreset(-1);
  EXPECT_EQ(s().PresetIndex, preset);
}

TEST_F(OutputSettings, ShowsWhatACallerWroteIntoTheRecord) {
  // A caller that knows only the record resets it and sets fields itself.
  engine::SetDefaults(s());
  s().Format = Fmt::kBmp;
  s().JpegQuality = 40;
  s().Rotation = Fmt::kCounterClockwise;
  s().RotationAllowed = 1;
  fmt()->show();
  EXPECT_EQ(named<QComboBox>("cbFmt")->currentIndex(), 1);
  EXPECT_FALSE(named<QSlider>("tbJpeg")->isEnabled());
  EXPECT_EQ(named<QSlider>("tbJpeg")->value(), 40);
  // Counter-clockwise appears as item 2 of the rotation group.
  EXPECT_EQ(fmt()->rgRotate()->ItemIndex(), 2);
  EXPECT_EQ(s().Format, Fmt::kBmp);
  EXPECT_EQ(s().Rotation, Fmt::kCounterClockwise);
  fmt()->hide();
}

TEST_F(OutputSettings, OnlyOkClearsCancelled) {
  struct Case {
    const char* name;
    std::function<void(TfrmImgFmt*)> end;
    uint8_t cancelled;
  };
  const Case cases[] = {
      {"OK", [](TfrmImgFmt* d) { QTest::mouseClick(d->component<QPushButton>("btnOk"), Qt::LeftButton); }, 0},
      {"Enter", [](TfrmImgFmt* d) { QTest::keyClick(d, Qt::Key_Return); }, 0},
      {"Cancel", [](TfrmImgFmt* d) { QTest::mouseClick(d->component<QPushButton>("btnCancel"), Qt::LeftButton); }, 1},
      {"Escape", [](TfrmImgFmt* d) { QTest::keyClick(d, Qt::Key_Escape); }, 1},
      {"close box", [](TfrmImgFmt* d) { d->close(); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fmt()->SetDefaults();
    s().RotationAllowed = 1;
    // The ending must come after showModal has started its loop, so it is queued on a zero-delay
    // timer; capturing c by reference holds because showModal returns before the loop moves on.
    QTimer::singleShot(0, fmt(), [&] {
      // The user chooses a rotation, then ends the dialog.
      QTest::mouseClick(fmt()->rgRotate()->Item(1), Qt::LeftButton);
      c.end(fmt());
    });
    // showModal blocks until the queued lambda ends the dialog.
    fmt()->showModal();
    EXPECT_FALSE(fmt()->isVisible());
    EXPECT_EQ(s().Cancelled, c.cancelled);
    // The chosen rotation is kept in the record for every ending, so only Cancelled tells the
    // endings apart.
    EXPECT_EQ(s().Rotation, Fmt::kClockwise);
  }
}

}  // namespace
