/*
 * Runs the movie export options dialog: slide show or animation mode, frame timing, frame size,
 * background colour and compressor. The mode turns csFrame's value into a Scale/Rate pair, once in
 * SetMode and again at OK, so a spin change made after choosing the mode is picked up. FormShow
 * marks the dialog cancelled, resets the frame size to the default and refreshes the compressor
 * label. btnOkClick fills FrameWidth and FrameHeight from cbSize and clears Cancelled. Compressor
 * holds the user's pick, while Codec is the one used: zero when the pick is not in the writer's
 * list.
 */
#include "exporters/frmmovie.h"

#include <QComboBox>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>
#include <iterator>

#include "exporters/avi_writer.h"
#include "exporters/compressor_dialog.h"
#include "platform/dialogs.h"
#include "ui_frmmovie.h"
#include "viewer/controls.h"
#include "engine/lang.h"
#include "workspace/program.h"

namespace exporters {

using platform::Event;

namespace {
// The frame sizes of cbSize's items.
constexpr struct {
  // Indexed by cbSize's current item, so the order must match the combo box's items.
  int32_t width, height;
} kFrameSizes[] = {{80, 60}, {160, 120}, {320, 240}};
// Index 2 selects 320 x 240.
constexpr int kDefaultSize = 2;
}  // namespace

// Compressor starts at kDefaultMovieCodec; Codec is only derived from it when the dialog is shown.
TfrmMovie::TfrmMovie() : Compressor(kDefaultMovieCodec), ui_(std::make_unique<Ui::frmMovie>()) {
  ui_->setupUi(this);
  setBorderStyle(platform::BorderStyle::Dialog);
  setFormPosition(platform::FormPosition::OwnerCenter);
}

TfrmMovie::~TfrmMovie() = default;

QRadioButton* TfrmMovie::rbSS() const { return ui_->rbSS; }
QRadioButton* TfrmMovie::rbAnime() const { return ui_->rbAnime; }
QSpinBox* TfrmMovie::csFrame() const { return ui_->csFrame; }
QComboBox* TfrmMovie::cbSize() const { return ui_->cbSize; }
QLabel* TfrmMovie::lblFrame() const { return ui_->lblFrame; }
QLabel* TfrmMovie::lblComp() const { return ui_->lblComp; }
QWidget* TfrmMovie::pnlColor() const { return ui_->pnlColor; }

void TfrmMovie::FormCreate() {
  const engine::MLang& lang = *engine::Lang;
  lang.ApplyCaptions(this);
  setWindowTitle(lang.GetMsg("TI_MOVIE"));
  // Fetched once because SetMode switches lblFrame between these two texts on every mode click.
  SlideShowLabel = lang.GetMsg("LBL_USS");
  AnimationLabel = lang.GetMsg("LBL_UANIME");
  bindHandlers({
      {"rbSS", Event::Click, [this](platform::EventArgs&) { SetMode(kSlideShow); }},
      {"rbAnime", Event::Click, [this](platform::EventArgs&) { SetMode(kAnimation); }},
      {"btnColor", Event::Click, handler(&TfrmMovie::btnColorClick)},
      {"btnComp", Event::Click, handler(&TfrmMovie::btnCompClick)},
      {"btnOk", Event::Click, handler(&TfrmMovie::btnOkClick)},
      {"pnlColor", Event::Paint, handler(&TfrmMovie::pnlColorPaint)},
  });
  // Checks rbSS and takes Scale from the spin box's initial value.
  SetMode(kSlideShow);
  ui_->cbSize->setCurrentIndex(kDefaultSize);
}

void TfrmMovie::FormShow() {
  UpdateCompressorInfo();
  Cancelled = 1;
  // Reset to 320 x 240 at each showing even though cbSize keeps its selection; only OK overwrites
  // them from cbSize.
  FrameWidth = kFrameSizes[kDefaultSize].width;
  FrameHeight = kFrameSizes[kDefaultSize].height;
}

void TfrmMovie::SetMode(uint8_t mode) {
  Mode = mode;
  if (mode == kSlideShow) {
    if (!ui_->rbSS->isChecked()) ui_->rbSS->setChecked(true);
    // Example: a spin value of 5 gives Scale 5, Rate 1 here, and Scale 1, Rate 5 in animation
    // mode.
    Scale = ui_->csFrame->value();
    Rate = 1;
    ui_->lblFrame->setText(SlideShowLabel);
  } else {
    if (!ui_->rbAnime->isChecked()) ui_->rbAnime->setChecked(true);
    Scale = 1;
    Rate = ui_->csFrame->value();
    ui_->lblFrame->setText(AnimationLabel);
  }
}

void TfrmMovie::SetBackColor(uint32_t colour) {
  BackColor = colour;
  // Schedules a repaint so pnlColorPaint draws the new colour.
  ui_->pnlColor->update();
}

void TfrmMovie::UpdateCompressorInfo() {
  // Uncompressed frames need no compressor: no name, codec 0. So does a codec the
  // movie writer does not have.
  const auto& list = MovieCompressors();
  // Entries with codec 0 never match, so a Compressor of 0 also leaves Codec at 0.
  const bool known = std::any_of(list.begin(), list.end(), [this](const MovieCompressor& c) {
    return c.codec != 0 && c.codec == Compressor;
  });
  Codec = known ? Compressor : 0;
  // The label is empty whenever no compressor is used.
  ui_->lblComp->setText(Codec == 0 ? QString() : MovieCompressorName(*engine::Lang, Codec));
}

void TfrmMovie::btnColorClick(QObject*) {
  QColor colour = platform::FromColorRef(static_cast<int32_t>(BackColor));
  // The colour changes only if the dialog is confirmed.
  if (platform::colourDialogs().choose(this, colour)) SetBackColor(static_cast<uint32_t>(platform::ToColorRef(colour)));
}

void TfrmMovie::btnCompClick(QObject*) {
  uint32_t codec = Compressor;
  // On cancel, Compressor and the label stay as they were.
  if (!compressorDialogs().choose(this, codec)) return;
  Compressor = codec;
  UpdateCompressorInfo();
}

void TfrmMovie::btnOkClick(QObject*) {
  // Recomputed here because csFrame can change after the mode click, and SetMode read it only
  // then.
  if (ui_->rbSS->isChecked()) {
    Scale = ui_->csFrame->value();
    Rate = 1;
  } else {
    Scale = 1;
    Rate = ui_->csFrame->value();
  }
  const int size = ui_->cbSize->currentIndex();
  // An index of -1 (no item) or one past the table keeps the size set by FormShow.
  if (size >= 0 && size < static_cast<int>(std::size(kFrameSizes))) {
    FrameWidth = kFrameSizes[size].width;
    FrameHeight = kFrameSizes[size].height;
  }
  Cancelled = 0;
  setModalResult(platform::mrOk);
}

void TfrmMovie::pnlColorPaint(platform::EventArgs& a) {
  // A 4:3 sample picture (sky, ground and a sun) fitted into the panel on the colour.
  auto* panel = static_cast<QWidget*>(a.sender);
  QPainter p(panel);
  const QRect area = panel->rect();
  p.fillRect(area, platform::FromColorRef(static_cast<int32_t>(BackColor)));
  // Leaves a 2-pixel margin. Example: a 100 x 40 panel gives h 36 and w = min(96, 48) = 48, so the
  // picture starts 26 pixels in from the left and 2 down.
  const int h = area.height() - 4;
  const int w = std::min(area.width() - 4, h * 4 / 3);
  const QRect picture(area.left() + (area.width() - w) / 2, area.top() + 2, w, h);
  QLinearGradient sky(picture.topLeft(), picture.bottomLeft());
  sky.setColorAt(0, QColor(70, 130, 210));
  sky.setColorAt(1, QColor(190, 220, 250));
  p.fillRect(picture, sky);
  // The ground is the bottom third; the +1 covers what the integer division cuts off.
  p.fillRect(QRect(picture.left(), picture.top() + picture.height() * 2 / 3, picture.width(), picture.height() / 3 + 1),
             QColor(80, 150, 70));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 210, 60));
  // The sun is centred three quarters across and a quarter down, with radius h/7+1; with h 36 the
  // radius is 6.
  p.drawEllipse(QPoint(picture.left() + picture.width() * 3 / 4, picture.top() + picture.height() / 4),
                picture.height() / 7 + 1, picture.height() / 7 + 1);
}

}  // namespace exporters
