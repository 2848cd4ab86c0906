// The viewer's button bar: a small tool window on top of the others with six buttons
// (first, previous, stop, slide show, next, last), each running the viewer's Navigate
// with its Tag. The slide-show button shows whether the show runs.
#pragma once

#include <memory>

#include "platform/form.h"

class QPushButton;

namespace Ui {
class frmViewBtn;
}

namespace viewer {

class TfrmViewBtn : public platform::Form {
  Q_OBJECT

 public:
  TfrmViewBtn();
  ~TfrmViewBtn() override;

  // The slide-show button's glyph: running or stopped.
  void ShowRunning(bool running);
  bool ShowsRunning() const { return running_; }
  QPushButton* Button(const char* name) const;
  // Widens the six buttons so that the bar is as wide as its title needs, its frame counted
  // as it is known (from another framed window of the program before its own is drawn).
  void FitTitle();

 protected:
  void FormCreate() override;

 private:
  void ButtonClick(QObject* sender);
  void btnFirstKeyDown(platform::EventArgs& a);
  void FormKeyDown(platform::EventArgs& a);

  std::unique_ptr<Ui::frmViewBtn> ui_;
  bool running_ = false;
  int buttonWidth_ = 0;  // as designed
};

}  // namespace viewer
