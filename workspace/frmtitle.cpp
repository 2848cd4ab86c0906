/*
 * Shows a title window with a picture and a short animation, either as a splash that closes itself
 * or as a window the user closes. On show, the window takes the picture's size, and the OK panel
 * is added below it only when SplashFlag is not 1. A one-shot timer then plays clips 1 to 10, and
 * in splash mode it starts a second one-shot timer that closes the window. FormClose stops both
 * timers and the animation and clears SplashFlag, so each showing starts fresh.
 */
#include "frmtitle.h"

#include <QImage>
#include <QKeyEvent>
#include <QTimer>

#include "clip_view.h"
#include "engine/file_name.h"
#include "engine/lang.h"
#include "platform/cursor.h"
#include "platform/qt_paths.h"
#include "engine/profile.h"
#include "program.h"
#include "ui_frmtitle.h"

namespace workspace {

namespace {
// FormShow seeks to the first clip, so that still shows until Timer1 starts the play.
constexpr int kClipFirst = 1;
constexpr int kClipLast = 10;
}  // namespace

TfrmTitle::TfrmTitle()
    : ui_(std::make_unique<Ui::frmTitle>()), timer1_(new QTimer(this)), timer2_(new QTimer(this)) {
  ui_->setupUi(this);
  timer1_->setObjectName("Timer1");
  timer1_->setInterval(800);
  timer1_->setSingleShot(true);
  timer2_->setObjectName("Timer2");
  timer2_->setInterval(2000);
  timer2_->setSingleShot(true);
  setBorderStyle(platform::BorderStyle::None);
  setStayOnTop(true);
  setFormPosition(platform::FormPosition::ScreenCenter);
  bindHandlers({
      {"Timer1", platform::Event::Timer, handler(&TfrmTitle::Timer1Timer)},
      {"Timer2", platform::Event::Timer, handler(&TfrmTitle::Timer2Timer)},
      {"btnOk", platform::Event::Click, handler(&TfrmTitle::btnOkClick)},
      {"Image1", platform::Event::Click, handler(&TfrmTitle::btnOkClick)},
      {"btnOk", platform::Event::KeyDown, handler(&TfrmTitle::btnOkKeyDown)},
      {"Image2", platform::Event::MouseDown, handler(&TfrmTitle::Image2MouseDown)},
  });
}

TfrmTitle::~TfrmTitle() = default;

QLabel* TfrmTitle::Image1() const { return ui_->Image1; }
ClipView* TfrmTitle::anmSp() const { return ui_->anmSp; }

void TfrmTitle::FormCreate() {
  const std::string dir = engine::Profile->ProgramDir();
  std::string source = dir + "/wro10_j.dat";
  // The Japanese picture is used only when the language is Japanese and its file exists; otherwise
  // the English file is used, and its existence is not checked.
  if (engine::Lang->Language() != engine::kJapanese || !engine::FileName(source).Exists()) source = dir + "/wro10_e.dat";
  engine::Lang->ApplyCaptions(this);
  // The picture is a bitmap file whatever its name says.
  const QImage picture = platform::readPicture(source, "BMP");
  // When the picture cannot be read, Image1 keeps the size it had, and FormShow sizes the window
  // from that.
  if (!picture.isNull()) {
    pictureFile_ = source;
    ui_->Image1->setPixmap(QPixmap::fromImage(picture));
    ui_->Image1->resize(picture.size());
  }
  ui_->anmSp->Open(dir + "/wro10_m.dat");
}

void TfrmTitle::FormShow() {
  const int width = ui_->Image1->width(), height = ui_->Image1->height();
  // The hourglass stays until Timer2Timer or FormClose restores the cursor.
  if (SplashFlag == 1) {
    platform::showHourglass();
    resize(width, height);  // the panel with OK lies below the window
  } else {
    ui_->Panel1->setGeometry(0, height, width, ui_->Panel1->height());
    resize(width, height + ui_->Panel1->height());
  }
  // In splash mode the window closes about 2.8 s after showing: 800 ms before the play starts,
  // then 2000 ms more.
  timer1_->start();
  ui_->anmSp->Seek(kClipFirst);
}

void TfrmTitle::Timer1Timer(QObject*) {
  timer1_->stop();
  ui_->anmSp->Play(kClipFirst, kClipLast);
  if (SplashFlag == 1) timer2_->start();
}

void TfrmTitle::Timer2Timer(QObject*) {
  timer2_->stop();
  closeForm();
  platform::restoreCursor();
}

void TfrmTitle::btnOkClick(QObject*) { closeForm(); }

void TfrmTitle::btnOkKeyDown(platform::EventArgs& a) {
  if (a.key == Qt::Key_Escape) closeForm();
}

void TfrmTitle::Image2MouseDown(platform::EventArgs&) { ui_->anmSp->Play(kClipFirst, kClipLast); }

void TfrmTitle::FormClose(platform::CloseAction&) {
  // However the window closed, nothing of this showing may act on the next one.
  timer1_->stop();
  timer2_->stop();
  ui_->anmSp->Stop();
  // The next showing keeps the OK panel unless SplashFlag is set to 1 again.
  SplashFlag = 0;
  platform::restoreCursor();
}

}  // namespace workspace
