/*
 * Runs the HTML album options dialog. FormCreate binds the control handlers. FormShow reloads the
 * title, colours and width limit from the "INIT" settings section and marks the dialog cancelled.
 * btnOkClick copies the chosen colours into TextColor and PageColor, writes everything back and
 * clears Cancelled. Until OK the chosen colours live in editBack_ and editText_, which only
 * SetEditColors assigns; it also repaints the title edit as a preview. MaxWidth follows the
 * checkbox and spin box through cbImgSizeClick and seMaxChange, so it is already current when OK
 * closes the dialog.
 */
#include "exporters/frmhtml.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QSpinBox>
#include <algorithm>

#include "platform/dialogs.h"
#include "ui_frmhtml.h"
#include "viewer/controls.h"
#include "engine/lang.h"
#include "engine/profile.h"
#include "workspace/program.h"

namespace exporters {

using platform::Event;

TfrmHTML::TfrmHTML() : ui_(std::make_unique<Ui::frmHTML>()) {
  ui_->setupUi(this);
  setBorderStyle(platform::BorderStyle::Dialog);
  setFormPosition(platform::FormPosition::OwnerCenter);
}

TfrmHTML::~TfrmHTML() = default;

QLineEdit* TfrmHTML::edTitle() const { return ui_->edTitle; }
QCheckBox* TfrmHTML::cbImgSize() const { return ui_->cbImgSize; }
QSpinBox* TfrmHTML::seMax() const { return ui_->seMax; }
QLabel* TfrmHTML::lblMax() const { return ui_->lblMax; }
QString TfrmHTML::Title() const { return ui_->edTitle->text(); }

void TfrmHTML::FormCreate() {
  engine::Lang->ApplyCaptions(this);
  setWindowTitle(engine::Lang->GetMsg("TI_HTALBUM"));
  bindHandlers({
      {"btnBColor", Event::Click, handler(&TfrmHTML::btnBColorClick)},
      {"btnFColor", Event::Click, handler(&TfrmHTML::btnFColorClick)},
      {"cbImgSize", Event::Click, handler(&TfrmHTML::cbImgSizeClick)},
      {"seMax", Event::Change, handler(&TfrmHTML::seMaxChange)},
      {"btnOk", Event::Click, handler(&TfrmHTML::btnOkClick)},
  });
  // Puts the initial colours (white page, black text, from the member initialisers) on the title
  // edit before the first showing.
  SetEditColors(editBack_, editText_);
  // Called directly so that the spin box, its label and MaxWidth match the checkbox's initial
  // state before any click.
  cbImgSizeClick(ui_->cbImgSize);
}

void TfrmHTML::FormShow() {
  // Stays 1 however the dialog closes unless OK is pressed; btnOkClick is the only place that sets
  // 0.
  Cancelled = 1;
  const engine::CProfile& profile = *engine::Profile;
  int32_t value = 0;
  // Starts from the colours already held, so a missing setting keeps the previous choice or the
  // default.
  uint32_t back = editBack_, text = editText_;
  // The stored value is a signed int; the cast back keeps the same bits, e.g. a stored -1 becomes
  // 0xFFFFFFFF.
  if (profile.ReadInt("INIT", "HTML_BG", value)) back = static_cast<uint32_t>(value);
  if (profile.ReadInt("INIT", "HTML_TX", value)) text = static_cast<uint32_t>(value);
  SetEditColors(back, text);
  if (profile.ReadInt("INIT", "HTML_SIZE", value)) {
    // A stored width outside the spin box's range is brought to the nearer end of that range.
    ui_->seMax->setValue(std::clamp(value, ui_->seMax->minimum(), ui_->seMax->maximum()));
  }
  std::string title;
  if (profile.ReadString("INIT", "HTML_TITLE", title)) ui_->edTitle->setText(QString::fromStdString(title));
  // Recomputes MaxWidth from the loaded spin value, whether or not setValue raised a change event.
  seMaxChange(ui_->seMax);
}

void TfrmHTML::SetEditColors(uint32_t back, uint32_t text) {
  editBack_ = back;
  editText_ = text;
  QPalette palette = ui_->edTitle->palette();
  // FromColorRef takes the colour as a signed value, hence the cast; the bits are unchanged.
  palette.setColor(QPalette::Base, platform::FromColorRef(static_cast<int32_t>(back)));
  palette.setColor(QPalette::Text, platform::FromColorRef(static_cast<int32_t>(text)));
  ui_->edTitle->setPalette(palette);
}

namespace {
// The colour dialog starting at a stored colour; true with the chosen one in `colour`.
bool chooseColour(QWidget* owner, uint32_t& colour) {
  // The dialog opens on the current colour; on cancel `colour` is left as it was.
  QColor chosen = platform::FromColorRef(static_cast<int32_t>(colour));
  if (!platform::colourDialogs().choose(owner, chosen)) return false;
  colour = static_cast<uint32_t>(platform::ToColorRef(chosen));
  return true;
}
}  // namespace

void TfrmHTML::btnBColorClick(QObject*) {
  uint32_t colour = editBack_;
  // Only the background changes; the text colour is passed through as held.
  if (chooseColour(this, colour)) SetEditColors(colour, editText_);
}

void TfrmHTML::btnFColorClick(QObject*) {
  uint32_t colour = editText_;
  if (chooseColour(this, colour)) SetEditColors(editBack_, colour);
}

void TfrmHTML::cbImgSizeClick(QObject*) {
  const bool limited = ui_->cbImgSize->isChecked();
  // A disabled label shows in the grey text colour.
  ui_->seMax->setEnabled(limited);
  ui_->lblMax->setEnabled(limited);
  // Unchecked means no limit: MaxWidth becomes kUnlimitedWidth, while the spin box keeps its value
  // for when the box is checked again.
  MaxWidth = limited ? ui_->seMax->value() : kUnlimitedWidth;
}

// Same rule as cbImgSizeClick, so the two handlers never disagree about MaxWidth.
void TfrmHTML::seMaxChange(QObject*) { MaxWidth = ui_->cbImgSize->isChecked() ? ui_->seMax->value() : kUnlimitedWidth; }

void TfrmHTML::btnOkClick(QObject*) {
  engine::CProfile& profile = *engine::Profile;
  TextColor = editText_;
  // Each result is combined into `kept` with &=, which does not short-circuit: every write is
  // still attempted after a failure, and one failure is enough for the warning.
  bool kept = profile.WriteInt("INIT", "HTML_TX", static_cast<int32_t>(TextColor));
  PageColor = editBack_;
  kept &= profile.WriteInt("INIT", "HTML_BG", static_cast<int32_t>(PageColor));
  // The spin value is saved even when the limit is off; the checkbox state itself is not saved.
  kept &= profile.WriteInt("INIT", "HTML_SIZE", ui_->seMax->value());
  kept &= profile.WriteString("INIT", "HTML_TITLE", ui_->edTitle->text().toStdString());
  // The warning does not stop OK; the dialog still closes with the chosen values.
  if (!kept) workspace::TellSettingsNotKept(profile.SettingsPath(), this);
  Cancelled = 0;
  setModalResult(platform::mrOk);
}

}  // namespace exporters
