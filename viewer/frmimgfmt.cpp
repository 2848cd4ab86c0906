/*
 * Drives the output settings dialog. Each control change is written straight into the shared
 * record s_, and each showing copies the record back into the controls. FormCreate fills captions,
 * binds handlers and resets once. Each showing then matches the preset list to the record's reset
 * count, mirrors the record, and computes limits from the source size. It also decides which size
 * modes and rotation are offered. The width and height edits are tied by an aspect lock using the
 * source ratio, and OK is enabled only while both edits lie within their limits.
 */
#include "frmimgfmt.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>

#include "controls.h"
#include "ui_frmimgfmt.h"
#include "engine/lang.h"
#include "workspace/program.h"

namespace viewer {

using platform::Event;
using engine::kCorrectionCodes;
using engine::kDefaultCorrectionItem;
using engine::kSizePresets;
using Fmt = engine::OutputFormatSettings;

namespace {
// A group's title in the window-text colour, or greyed.
void setTitleGreyed(QWidget* group, bool greyed) {
  // Starting from the parent's palette means a call with greyed false also undoes an earlier grey.
  QPalette p = group->parentWidget()->palette();
  if (greyed) {
    const QColor grey = p.color(QPalette::Disabled, QPalette::WindowText);
    p.setColor(QPalette::Active, QPalette::WindowText, grey);
    p.setColor(QPalette::Inactive, QPalette::WindowText, grey);
  }
  group->setPalette(p);
}

// The limits divide by the source size, which callers keep at 1 or more.
int32_t atLeastOne(int32_t v) { return std::max<int32_t>(v, 1); }
}  // namespace

// s_ is a reference to the caller's record, so that record must outlive the dialog.
TfrmImgFmt::TfrmImgFmt(engine::OutputFormatSettings& settings)
    : ui_(std::make_unique<Ui::frmImgFmt>()), s_(settings) {
  ui_->setupUi(this);
  setBorderStyle(platform::BorderStyle::Dialog);
  setFormPosition(platform::FormPosition::OwnerCenter);
}

TfrmImgFmt::~TfrmImgFmt() = default;

LimitSpinBox* TfrmImgFmt::csW() const { return ui_->csW; }
LimitSpinBox* TfrmImgFmt::csH() const { return ui_->csH; }
RadioGroup* TfrmImgFmt::rgRevImage() const { return ui_->rgRevImage; }
RadioGroup* TfrmImgFmt::rgRotate() const { return ui_->rgRotate; }

void TfrmImgFmt::FormCreate() {
  engine::Lang->ApplyCaptions(this);
  setWindowTitle(engine::Lang->GetMsg("TI_FORMAT"));
  const QString none = engine::Lang->GetMsg("RB_NONE");
  ui_->rgRevImage->SetItems({none, engine::Lang->GetMsg("RB_MOVE"), engine::Lang->GetMsg("RB_FIELD")});
  ui_->rgRotate->SetItems({none, engine::Lang->GetMsg("RB_CLK"), engine::Lang->GetMsg("RB_CNTCLK")});
  for (LimitSpinBox* edit : {ui_->csW, ui_->csH}) {
    // Until the first showing the limits are 16..2000; FormShow replaces them through
    // RecomputeLimits.
    edit->SetLimits(kMinSide, kDesignMaxSide);
    edit->SetValue(kMinSide);
  }

  // rbSizeClick serves all four size buttons and takes the mode from the sender's tag.
  bindHandlers({
      {"rbOrg", Event::Click, handler(&TfrmImgFmt::rbSizeClick)},
      {"rbExed", Event::Click, handler(&TfrmImgFmt::rbSizeClick)},
      {"rbGen", Event::Click, handler(&TfrmImgFmt::rbSizeClick)},
      {"rbPDA", Event::Click, handler(&TfrmImgFmt::rbSizeClick)},
      {"cbAsp", Event::Click, handler(&TfrmImgFmt::cbAspClick)},
      {"csW", Event::Change, handler(&TfrmImgFmt::csWChange)},
      {"csH", Event::Change, handler(&TfrmImgFmt::csHChange)},
      {"cbFmt", Event::Change, handler(&TfrmImgFmt::cbFmtChange)},
      {"tbJpeg", Event::Change, handler(&TfrmImgFmt::tbJpegChange)},
      {"btnOk", Event::Click, handler(&TfrmImgFmt::btnOkClick)},
  });
  // Only the user's choice in the preset list takes a preset; setting it from code does not.
  connect(ui_->cbSize, &QComboBox::activated, this, [this](int index) { SetSizePreset(index); });
  ui_->rgRevImage->OnClick = [this] {
    const int item = ui_->rgRevImage->ItemIndex();
    // The item index is looked up in the code table. A cleared group (-1) or an index past the
    // table leaves the stored code unchanged.
    if (item >= 0 && item < static_cast<int>(kCorrectionCodes.size())) s_.CorrectionCode = kCorrectionCodes[item];
  };
  // A cleared group (-1) stores no rotation (0).
  ui_->rgRotate->OnClick = [this] { s_.Rotation = std::max(0, ui_->rgRotate->ItemIndex()); };
  SetDefaults();
}

// ---- operations ------------------------------------------------------------------------------------

void TfrmImgFmt::SetDefaults() {
  engine::SetDefaults(s_);
  ResetPresetList();
  SetJpegQuality(75);
  SetFormat(Fmt::kJpeg);
  SetSizeMode(Fmt::kFreeSize);
  // The group shows the item whose code the reset stored.
  ui_->rgRevImage->SetItemIndexSilently(kDefaultCorrectionItem);
  // Rotation is stored directly, because SetItemIndex runs OnClick only when the selection
  // changes.
  s_.Rotation = Fmt::kNoRotation;
  ui_->rgRotate->SetItemIndex(0);
  // The correction group stays disabled; FormShow disables it again on every showing.
  ui_->rgRevImage->setEnabled(false);
}

void TfrmImgFmt::ResetPresetList() {
  {
    const QSignalBlocker quiet(ui_->cbSize);
    // The blocker keeps the list's signals quiet. The record's preset index and output size are
    // left as they are.
    ui_->cbSize->setCurrentIndex(3);
  }
  // FormShow compares this count with the record's, to notice a reset made by a command without
  // this dialog.
  resetsSeen_ = s_.Resets;
}

void TfrmImgFmt::SetFormat(int format) {
  if (format < Fmt::kJpeg || format > Fmt::kTitle) return;
  // Format 2 is stored without moving the list. Moving the list runs cbFmtChange, which calls back
  // here, and the equality test ends that round trip.
  if (format != Fmt::kTitle && ui_->cbFmt->currentIndex() != format) ui_->cbFmt->setCurrentIndex(format);
  s_.Format = format;
  if (format == Fmt::kJpeg) {
    setTitleGreyed(ui_->gbJpeg, false);
    ui_->tbJpeg->setEnabled(true);
  } else if (format == Fmt::kBmp) {
    setTitleGreyed(ui_->gbJpeg, true);
    ui_->tbJpeg->setEnabled(false);
  }
}

void TfrmImgFmt::SetSizePreset(int index) {
  if (index < 0 || index >= static_cast<int>(kSizePresets.size())) return;
  s_.PresetIndex = index;
  // Preset sizes pass through the edits' limits, so the output takes the held values, not the raw
  // preset.
  ui_->csW->SetValue(kSizePresets[static_cast<size_t>(index)].width);
  ui_->csH->SetValue(kSizePresets[static_cast<size_t>(index)].height);
  s_.OutputWidth = ui_->csW->value();
  s_.OutputHeight = ui_->csH->value();
}

void TfrmImgFmt::SetJpegQuality(int quality) {
  if (quality < 0 || quality > 100) return;
  // Setting the slider runs tbJpegChange, which calls back here; the test stops a second set.
  if (ui_->tbJpeg->value() != quality) ui_->tbJpeg->setValue(quality);
  ui_->lblJpeg->setText(QString::number(quality));
  s_.JpegQuality = quality;
}

void TfrmImgFmt::SetSizeMode(int mode) {
  if (mode < Fmt::kKeepSize || mode > Fmt::kSize720x540) return;
  s_.SizeMode = mode;
  if (mode == Fmt::kFreeSize && !ui_->rbExed->isChecked()) ui_->rbExed->setChecked(true);
  if (mode == Fmt::kPresetSize && !ui_->rbGen->isChecked()) ui_->rbGen->setChecked(true);
  EnableSizeControls();
  // Runs after the controls are enabled, taking the size of the list's current entry.
  if (mode == Fmt::kPresetSize) SetSizePreset(ui_->cbSize->currentIndex());
  if (mode == Fmt::kKeepSize) {
    if (!ui_->rbOrg->isChecked()) ui_->rbOrg->setChecked(true);
    // In keep mode the edits show the source size. Checking the aspect box from code runs
    // cbAspClick when its state changes.
    ui_->csW->SetValue(s_.SourceWidth);
    ui_->csH->SetValue(s_.SourceHeight);
    ui_->cbAsp->setChecked(true);
  }
  if (mode == Fmt::kSize720x540) {
    if (!ui_->rbPDA->isChecked()) ui_->rbPDA->setChecked(true);
    ui_->cbAsp->setChecked(false);
    ui_->csW->SetValue(kWideWidth);
    ui_->csH->SetValue(kWideHeight);
  }
  // Rotation is offered only if this showing's caller allowed it, and never for the wide format.
  ui_->rgRotate->setEnabled(s_.SizeMode != Fmt::kSize720x540 && rotationOffered_);
}

void TfrmImgFmt::EnableSizeControls() {
  const bool free = s_.SizeMode == Fmt::kFreeSize;
  ui_->csW->setEnabled(free);
  ui_->csH->setEnabled(free);
  ui_->cbAsp->setEnabled(free);
  ui_->cbSize->setEnabled(s_.SizeMode == Fmt::kPresetSize);
}

// ---- showing ---------------------------------------------------------------------------------------

void TfrmImgFmt::MirrorRecord() {
  {
    const QSignalBlocker quietFormat(ui_->cbFmt);
    // Blockers keep the handlers from writing the mirrored values back into the record. A checked
    // size button therefore does not rerun SetSizeMode or reset the edits.
    if (s_.Format == Fmt::kJpeg || s_.Format == Fmt::kBmp) ui_->cbFmt->setCurrentIndex(s_.Format);
    const QSignalBlocker quietQuality(ui_->tbJpeg);
    ui_->tbJpeg->setValue(s_.JpegQuality);
    ui_->lblJpeg->setText(QString::number(s_.JpegQuality));
    QRadioButton* sizes[] = {ui_->rbOrg, ui_->rbExed, ui_->rbGen, ui_->rbPDA};
    if (s_.SizeMode >= Fmt::kKeepSize && s_.SizeMode <= Fmt::kSize720x540) {
      QRadioButton* b = sizes[s_.SizeMode];
      const QSignalBlocker quietSize(b);
      b->setChecked(true);
    }
  }
  setTitleGreyed(ui_->gbJpeg, s_.Format == Fmt::kBmp);
  ui_->tbJpeg->setEnabled(s_.Format != Fmt::kBmp);
  EnableSizeControls();
  // Silent, so OnClick does not store the rotation it was just given.
  ui_->rgRotate->SetItemIndexSilently(s_.Rotation);
}

void TfrmImgFmt::FormShow() {
  // A command that reset the record without the dialog left the preset list where an
  // earlier showing put it; the reset puts it on 640x480.
  if (s_.Resets != resetsSeen_) ResetPresetList();
  MirrorRecord();
  // A source side of at least 1 keeps the divisions in RecomputeLimits and Follow away from zero.
  s_.SourceWidth = atLeastOne(s_.SourceWidth);
  s_.SourceHeight = atLeastOne(s_.SourceHeight);
  // The limits of this source first, so that the edits can show its whole size.
  RecomputeLimits();
  // Setting the edits runs their change handlers, which store the output size and let the aspect
  // lock move the other edit.
  ui_->csW->SetValue(s_.SourceWidth);
  ui_->csH->SetValue(s_.SourceHeight);
  setTitleGreyed(ui_->gbFmt, false);
  ui_->cbFmt->setEnabled(true);
  rotationOffered_ = s_.RotationAllowed == 1;
  // Keeping the size is offered only while the caller allows it and both source sides fit the 4000
  // limit. Checking a size button runs rbSizeClick.
  if (s_.KeepSizeAllowed == 1 && s_.SourceWidth <= kMaxSide && s_.SourceHeight <= kMaxSide) {
    ui_->rbOrg->setEnabled(true);
    if (!ui_->rbOrg->isChecked()) ui_->rbOrg->setChecked(true);
  } else {
    ui_->rbOrg->setEnabled(false);
    if (!ui_->rbExed->isChecked()) ui_->rbExed->setChecked(true);
  }
  // Both permissions last for one showing only; a caller must clear them again before the next
  // one.
  s_.KeepSizeAllowed = 1;
  ui_->rgRevImage->setEnabled(false);
  ui_->rgRotate->setEnabled(rotationOffered_ && s_.SizeMode != Fmt::kSize720x540);
  s_.RotationAllowed = 1;
  // Closing without OK reads as cancel; only btnOkClick clears it.
  s_.Cancelled = 1;
  // Run last, so the limits and OK state match the final aspect box and edit values.
  cbAspClick(ui_->cbAsp);
}

// ---- limits and the aspect lock --------------------------------------------------------------------

void TfrmImgFmt::RecomputeLimits() {
  const int32_t sw = atLeastOne(s_.SourceWidth), sh = atLeastOne(s_.SourceHeight);
  if (!ui_->cbAsp->isChecked()) {
    ui_->csW->SetLimits(kMinSide, kMaxSide);
    ui_->csH->SetLimits(kMinSide, kMaxSide);
  } else if (sw > sh) {
    ui_->csW->SetLimits(kMinSide, kMaxSide);
    // Truncating division: a 3000 x 2000 source with the box checked gives width 16..4000 and
    // height 16..2666.
    ui_->csH->SetLimits(kMinSide, sh * kMaxSide / sw);
  } else {
    ui_->csH->SetLimits(kMinSide, kMaxSide);
    ui_->csW->SetLimits(kMinSide, sw * kMaxSide / sh);
  }
}

void TfrmImgFmt::Follow(LimitSpinBox* leader, LimitSpinBox* follower, int32_t num, int32_t den) {
  // The lock acts only in free size mode with the aspect box checked.
  if (!ui_->rbExed->isChecked() || !ui_->cbAsp->isChecked() || num == 0 || den == 0) return;
  // 64-bit, so a typed value up to 99999 times a source side cannot overflow int. Example: source
  // 3000 x 2000, width 1500 gives height 1500 x 2000 / 3000 = 1000.
  const int64_t side = int64_t{leader->value()} * num / den;
  // A result above the follower's upper limit leaves the follower unchanged rather than held.
  if (side <= follower->Hi()) follower->SetValue(static_cast<int>(side));
}

void TfrmImgFmt::HeightFollowsWidth() { Follow(ui_->csW, ui_->csH, s_.SourceHeight, s_.SourceWidth); }

void TfrmImgFmt::WidthFollowsHeight() { Follow(ui_->csH, ui_->csW, s_.SourceWidth, s_.SourceHeight); }

void TfrmImgFmt::ShowValidity() {
  const bool w = ui_->csW->ShowValidity();
  const bool h = ui_->csH->ShowValidity();
  ui_->btnOk->setEnabled(w && h);
}

// ---- handlers ----------------------------------------------------------------------------------------

void TfrmImgFmt::rbSizeClick(QObject* sender) { SetSizeMode(platform::tagOf(sender)); }

void TfrmImgFmt::cbAspClick(QObject*) {
  RecomputeLimits();
  if (ui_->cbAsp->isChecked()) HeightFollowsWidth();
  // A new limit may leave a shown value outside it: OK waits until it is corrected.
  ShowValidity();
}

void TfrmImgFmt::SizeChanged(LimitSpinBox* edit, int32_t& output, uint8_t& adjusting, uint8_t otherAdjusting,
                             void (TfrmImgFmt::*follow)()) {
  // An invalid value leaves the output at its last valid size.
  if (edit->Valid()) {
    output = edit->value();
    // Unless the other edit is adjusting this one, it follows this one.
    if (otherAdjusting != 1) {
      adjusting = 1;
      (this->*follow)();
      adjusting = 0;
    }
  }
  ShowValidity();
}

void TfrmImgFmt::csWChange(QObject*) {
  SizeChanged(ui_->csW, s_.OutputWidth, s_.WidthChanging, s_.HeightChanging, &TfrmImgFmt::HeightFollowsWidth);
}

void TfrmImgFmt::csHChange(QObject*) {
  SizeChanged(ui_->csH, s_.OutputHeight, s_.HeightChanging, s_.WidthChanging, &TfrmImgFmt::WidthFollowsHeight);
}

void TfrmImgFmt::cbFmtChange(QObject*) {
  // An empty selection (-1) is ignored.
  if (ui_->cbFmt->currentIndex() >= 0) SetFormat(ui_->cbFmt->currentIndex());
}

void TfrmImgFmt::tbJpegChange(QObject*) { SetJpegQuality(ui_->tbJpeg->value()); }

void TfrmImgFmt::btnOkClick(QObject*) {
  s_.Cancelled = 0;
  setModalResult(platform::mrOk);
}

}  // namespace viewer
