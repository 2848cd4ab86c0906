/*
 * Dialog asking for a number of seconds, held by a single limited edit whose validity drives the
 * OK button. FormShow marks the showing cancelled until OK clears Cancelled, re-checks the value,
 * and selects it for typing over.
 */
#include "frmsstime.h"

#include <QPushButton>

#include "controls.h"
#include "ui_frmsstime.h"
#include "engine/lang.h"
#include "workspace/program.h"

namespace viewer {

using platform::Event;

TfrmSSTime::TfrmSSTime() : ui_(std::make_unique<Ui::frmSSTime>()) {
  ui_->setupUi(this);
  setBorderStyle(platform::BorderStyle::Dialog);
  setFormPosition(platform::FormPosition::OwnerCenter);
}

TfrmSSTime::~TfrmSSTime() = default;

LimitSpinBox* TfrmSSTime::csTime() const { return ui_->csTime; }

void TfrmSSTime::FormCreate() {
  engine::Lang->ApplyCaptions(this);
  setWindowTitle(engine::Lang->GetMsg("TI_SSTIME"));
  ui_->csTime->SetLimits(kMinSeconds, kMaxSeconds);
  // The starting value of 5 is held to the limits just set.
  ui_->csTime->SetValue(5);
  bindHandlers({
      {"csTime", Event::Change, handler(&TfrmSSTime::csTimeChange)},
      {"csTime", Event::KeyDown, handler(&TfrmSSTime::csTimeKeyDown)},
      {"btnOk", Event::Click, handler(&TfrmSSTime::btnOkClick)},
  });
}

void TfrmSSTime::FormShow() {
  Cancelled = 1;
  // The OK state is worked out again on each showing, because callers can reach the edit through
  // csTime() between showings.
  csTimeChange(ui_->csTime);
  ui_->csTime->setFocus();
  ui_->csTime->selectAll();
}

void TfrmSSTime::csTimeChange(QObject*) { ui_->btnOk->setEnabled(ui_->csTime->ShowValidity()); }

void TfrmSSTime::csTimeKeyDown(platform::EventArgs& a) {
  if (a.key != Qt::Key_Return && a.key != Qt::Key_Enter) return;
  // Enter accepts a valid value and does nothing else (the default button included).
  a.key = 0;
  // Enter with an invalid value is swallowed without closing the dialog.
  if (ui_->csTime->Valid()) btnOkClick(ui_->btnOk);
}

void TfrmSSTime::btnOkClick(QObject*) {
  Cancelled = 0;
  setModalResult(platform::mrOk);
}

}  // namespace viewer
