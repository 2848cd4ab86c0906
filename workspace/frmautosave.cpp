/*
 * Fills a dialog's text box with one line per call to SetInfo. FormCreate has to run first, since
 * it loads the three message texts each line is built around.
 */
#include "frmautosave.h"

#include <QPlainTextEdit>

#include "engine/lang.h"
#include "program.h"
#include "ui_frmautosave.h"

namespace workspace {

TfrmAutoSave::TfrmAutoSave() : ui_(std::make_unique<Ui::frmAutoSave>()) {
  ui_->setupUi(this);
  setBorderStyle(platform::BorderStyle::Dialog);
  setFormPosition(platform::FormPosition::OwnerCenter);
}

TfrmAutoSave::~TfrmAutoSave() = default;

QPlainTextEdit* TfrmAutoSave::memo() const { return ui_->memo; }

void TfrmAutoSave::FormCreate() {
  engine::Lang->ApplyCaptions(this);
  setWindowTitle(engine::Lang->GetMsg("TI_AUTOSAVE"));
  text1_ = engine::Lang->GetMsg("MSG_AUTOSAVE1");
  text2_ = engine::Lang->GetMsg("MSG_AUTOSAVE2");
  text3_ = engine::Lang->GetMsg("MSG_AUTOSAVE3");
}

void TfrmAutoSave::SetInfo(int number, const QString& name) {
  // The number is zero-padded to three digits, so 7 appears as "007".
  ui_->memo->appendPlainText(text1_ + QString::asprintf("%03d", number) + text2_ + name + text3_);
}

}  // namespace workspace
