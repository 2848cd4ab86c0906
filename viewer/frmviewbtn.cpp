#include "frmviewbtn.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

#include "frmview.h"
#include "platform/dialog_placement.h"
#include "ui_frmviewbtn.h"
#include "viewer_forms.h"
#include "viewer_geometry.h"
#include "engine/lang.h"
#include "workspace/program.h"

namespace viewer {

using platform::Event;

namespace {
constexpr int kGlyphSize = 16;
// What a title bar holds beside its title: the window menu, minimise, maximise and close
// boxes and the room around them, each about as wide as the title bar is high.
constexpr int kTitleBarBoxes = 5;
}

TfrmViewBtn::TfrmViewBtn() : ui_(std::make_unique<Ui::frmViewBtn>()) {
  ui_->setupUi(this);
  buttonWidth_ = ui_->btnFirst->width();
  setBorderStyle(platform::BorderStyle::Dialog);
  setStayOnTop(true);
  // A tool window: a small title bar, no place in the task bar.
  setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool);
}

TfrmViewBtn::~TfrmViewBtn() = default;

QPushButton* TfrmViewBtn::Button(const char* name) const {
  return component<QPushButton>(QString::fromLatin1(name));
}

void TfrmViewBtn::FormCreate() {
  engine::Lang->ApplyCaptions(this);
  const struct {
    QPushButton* button;
    QStyle::StandardPixmap glyph;
  } glyphs[] = {{ui_->btnFirst, QStyle::SP_MediaSkipBackward}, {ui_->btnPrev, QStyle::SP_MediaSeekBackward},
                {ui_->btnStop, QStyle::SP_MediaStop},          {ui_->btnNext, QStyle::SP_MediaSeekForward},
                {ui_->btnLast, QStyle::SP_MediaSkipForward}};
  for (const auto& g : glyphs) {
    g.button->setIcon(style()->standardIcon(g.glyph));
    g.button->setText(QString());
  }
  ui_->btnSS->setText(QString());
  ui_->imgSSStop->setPixmap(style()->standardIcon(QStyle::SP_MediaPlay).pixmap(kGlyphSize));
  ui_->imgSSRun->setPixmap(style()->standardIcon(QStyle::SP_MediaPause).pixmap(kGlyphSize));
  ShowRunning(false);
  // One button high, six buttons wide.
  resize(6 * buttonWidth_, ui_->btnFirst->height());

  bindHandlers({
      {"btnFirst", Event::Click, handler(&TfrmViewBtn::ButtonClick)},
      {"btnPrev", Event::Click, handler(&TfrmViewBtn::ButtonClick)},
      {"btnStop", Event::Click, handler(&TfrmViewBtn::ButtonClick)},
      {"btnSS", Event::Click, handler(&TfrmViewBtn::ButtonClick)},
      {"btnNext", Event::Click, handler(&TfrmViewBtn::ButtonClick)},
      {"btnLast", Event::Click, handler(&TfrmViewBtn::ButtonClick)},
      {"btnFirst", Event::KeyDown, handler(&TfrmViewBtn::btnFirstKeyDown)},
      {"frmViewBtn", Event::KeyDown, handler(&TfrmViewBtn::FormKeyDown)},
  });
}

// Six buttons of their designed width leave the window manager too little room for the
// program's name beside the boxes of the title bar, and it would cut the name ("alb... esk").
void TfrmViewBtn::FitTitle() {
  const QString title = windowTitle().isEmpty() ? QGuiApplication::applicationDisplayName() : windowTitle();
  QFont bold = font();
  bold.setBold(true);
  const int titleBar = platform::frameOf(this).height() - height();  // 0 while no frame is known
  const int need = QFontMetrics(bold).horizontalAdvance(title) + kTitleBarBoxes * titleBar;
  const int h = ui_->btnFirst->height();
  const int w = std::max(buttonWidth_, (need + 5) / 6);
  int x = 0;
  for (QPushButton* b : {ui_->btnFirst, ui_->btnPrev, ui_->btnStop, ui_->btnSS, ui_->btnNext, ui_->btnLast}) {
    b->setGeometry(x, 0, w, h);
    x += w;
  }
  resize(x, h);
}

void TfrmViewBtn::ShowRunning(bool running) {
  running_ = running;
  ui_->btnSS->setIcon(QIcon((running ? ui_->imgSSRun : ui_->imgSSStop)->pixmap()));
}

void TfrmViewBtn::ButtonClick(QObject* sender) {
  if (TfrmView* view = ViewForm()) view->Navigate(platform::tagOf(sender));
}

void TfrmViewBtn::btnFirstKeyDown(platform::EventArgs& a) {
  const std::optional<viewer::Command> command = viewer::NavigationKey(a.key, a.modifiers);
  if (!command) return;
  if (TfrmView* view = ViewForm()) view->Navigate(*command);
  a.key = 0;  // not also a click of the button
}

void TfrmViewBtn::FormKeyDown(platform::EventArgs& a) {
  if (a.key != Qt::Key_S || a.modifiers != Qt::ControlModifier) return;
  if (TfrmView* view = ViewForm()) view->Navigate(viewer::kStart);
  a.key = 0;
}

}  // namespace viewer
