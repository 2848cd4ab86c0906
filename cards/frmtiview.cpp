/*
 * Runs the title card dialog. FormShow resets every cut level to the default, gives each selected
 * album picture the level InitialCutLevel returns for its titleNo, loads the sample background,
 * rebuilds the drive list and starts a single-shot timer whose handler builds the first selected
 * picture's preview outside FormShow. ShowPreview prepares a preview source and its place.
 * RenderPreview composes that source over the sample picture, or over a white canvas at level 0,
 * into shown_ and shownImage_, which pbImgPaint draws. The slider and check box rewrite the
 * current picture's level and recompose. OK checks the card, records the TITLES folder and the
 * volume and clears Cancelled; FormClose releases the pictures and the drive list.
 */
#include "frmtiview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include "platform/cursor.h"
#include "platform/dialogs.h"
#include "toolkit/effect/qm6effect.h"
#include "ui_frmtiview.h"
#include "engine/file_name.h"
#include "workspace/flames.h"
#include "engine/image_ope.h"
#include "engine/lang.h"
#include "engine/profile.h"
#include "workspace/program.h"
#include "workspace/sframe.h"

namespace cards {

using platform::Event;
using workspace::Flames;
using engine::Lang;

namespace {
// Where the visible drive list is made at each showing.
constexpr QRect kDriveListPlace(80, 300, 188, 22);

// A root of "/" gives "/TITLES" rather than "//TITLES"; "/mnt/card" gives "/mnt/card/TITLES".
std::string titleFolderOf(const CardVolume& volume) {
  return (volume.root == "/" ? std::string() : volume.root) + "/TITLES";
}
}  // namespace

TfrmTiView::TfrmTiView() : ui_(std::make_unique<Ui::frmTiView>()), timer1_(new QTimer(this)) {
  ui_->setupUi(this);
  // This name is how the "Timer1" entry of the handler table below reaches this timer.
  timer1_->setObjectName("Timer1");
  timer1_->setInterval(50);
  timer1_->setSingleShot(true);
  // The designed drive list is not used, and the size list stays hidden: titles are 1280 x 960.
  ui_->cbDrive->hide();
  ui_->cbSize->hide();
  ui_->lblSize->hide();
  setBorderStyle(platform::BorderStyle::Dialog);
  setFormPosition(platform::FormPosition::OwnerCenter);
  bindHandlers({
      {"Timer1", Event::Timer, handler(&TfrmTiView::Timer1Timer)},
      {"pbImg", Event::Paint, handler(&TfrmTiView::pbImgPaint)},
      {"tbSlice", Event::Change, handler(&TfrmTiView::tbSliceChange)},
      {"cbWOCut", Event::Click, handler(&TfrmTiView::cbWOCutClick)},
      {"btnPrev", Event::Click, handler(&TfrmTiView::btnPrevClick)},
      {"btnNext", Event::Click, handler(&TfrmTiView::btnNextClick)},
      {"btnOk", Event::Click, handler(&TfrmTiView::btnOkClick)},
      {"btnCancel", Event::Click, handler(&TfrmTiView::btnCancelClick)},
  });
}

TfrmTiView::~TfrmTiView() = default;

QSlider* TfrmTiView::tbSlice() const { return ui_->tbSlice; }
QCheckBox* TfrmTiView::cbWOCut() const { return ui_->cbWOCut; }
QPushButton* TfrmTiView::btnPrev() const { return ui_->btnPrev; }
QPushButton* TfrmTiView::btnNext() const { return ui_->btnNext; }
QPushButton* TfrmTiView::btnOk() const { return ui_->btnOk; }
QComboBox* TfrmTiView::cbSize() const { return ui_->cbSize; }
QWidget* TfrmTiView::pbImg() const { return ui_->pbImg; }

void TfrmTiView::FormCreate() {
  Lang->ApplyCaptions(this);
  // The plain caption is kept so that each ShowPreview can append the picture number to it afresh.
  baseCaption_ = Lang->GetMsg("TI_TITLE");
  setWindowTitle(baseCaption_);
  ui_->tbSlice->setTickPosition(QSlider::NoTicks);
  ui_->cbSize->setCurrentIndex(1);
}

void TfrmTiView::FormShow() {
  // Any close other than a successful OK leaves Cancelled at 1.
  Cancelled = 1;
  CutLevels.fill(kDefaultCutLevel);
  // A picture that came from a title file starts with its own level.
  Flames->CountSelected();
  for (int i = 0; i < Flames->Count(); ++i) {
    if (Flames->Cell(i)->selected()) CutLevels[static_cast<size_t>(i)] = InitialCutLevel(Flames->Record(i)->titleNo);
  }
  // Without a sample picture of its own the program shows its built-in one, so the
  // preview (and with it the level of the right picture) is always there.
  background_.reset(LoadPreviewBackground(workspace::WorkDir));
  platform::showHourglass();
  ui_->btnPrev->setEnabled(false);
  ui_->btnNext->setEnabled(false);
  // The preview is built by Timer1Timer about 50 ms later; until then the hourglass shows and
  // Prev/Next stay disabled.
  timer1_->start();
  CreateDriveList();
  std::string root;
  // A stored root that is still listed replaces the first-removable choice; when none matches,
  // that choice stays.
  if (engine::Profile->ReadString("INIT", "TITLE", root)) {
    for (size_t i = 0; i < volumes_.size(); ++i) {
      if (volumes_[i].root == root) driveList_->setCurrentIndex(static_cast<int>(i));
    }
  }
  // The hidden size list is still read: OK stores its index as TITLESIZE.
  ui_->cbSize->setCurrentIndex(1);
}

void TfrmTiView::CreateDriveList() {
  // Deleting any earlier list first means a repeated call never leaves two combo boxes; volumes_
  // is reread so the item indexes match it.
  delete driveList_;
  volumes_ = volumeList().Volumes();
  driveList_ = new QComboBox(this);
  driveList_->setObjectName("DriveList");
  driveList_->setGeometry(kDriveListPlace);
  for (const CardVolume& v : volumes_) driveList_->addItem(QString::fromStdString(v.label));
  // A card is what the user most likely means: the first removable volume comes first.
  for (size_t i = 0; i < volumes_.size(); ++i) {
    if (volumes_[i].removable) {
      driveList_->setCurrentIndex(static_cast<int>(i));
      break;
    }
  }
  driveList_->show();
}

const CardVolume* TfrmTiView::ChosenVolume() const {
  // There is no list while the dialog is hidden, and the index is -1 when the list is empty; the
  // pointer stays valid only until volumes_ is next replaced or cleared.
  const int i = driveList_ ? driveList_->currentIndex() : -1;
  return i >= 0 && i < static_cast<int>(volumes_.size()) ? &volumes_[static_cast<size_t>(i)] : nullptr;
}

void TfrmTiView::Timer1Timer(QObject*) {
  timer1_->stop();
  const int first = Flames->FirstSelected();
  if (first >= 0 && first < Flames->Count()) ShowPreview(first);
  else platform::restoreCursor();
}

bool TfrmTiView::ShowPreview(int index) {
  if (index < 0 || index >= Flames->Count()) return false;
  platform::showHourglass();
  ui_->btnPrev->setEnabled(false);
  ui_->btnNext->setEnabled(false);
  ui_->pbImg->hide();
  // Dropping the source first means that, if this picture fails, the old preview stays drawn but
  // the slider no longer recomposes it.
  source_.reset();
  CurrentIndex = index;

  // The controls show the picture's level; their handlers store the same level again
  // and draw nothing, as there is no preview source yet.
  const int level = CutLevels[static_cast<size_t>(index)];
  ui_->tbSlice->setValue(SliderOfLevel(level));
  ui_->tbSlice->setEnabled(level != 0);
  ui_->cbWOCut->setChecked(level == 0);

  bool ok = false;
  {
    // The full-size picture lives only in this block; only the prepared source outlives it.
    OwnedPicture picture(LoadAlbumPicture(*workspace::ImageOpe, Flames->Record(index)->workPath));
    PreviewPlace place;
    OwnedPicture source(picture ? MakePreviewSource(picture.get(), workspace::WorkDir, place) : 0);
    if (source) {
      source_ = std::move(source);
      place_ = place;
      RenderPreview();
      ok = true;
    }
  }
  // These are set even when the picture failed, so the user can still move past an unreadable
  // picture.
  ui_->btnPrev->setEnabled(Flames->FirstSelected() < CurrentIndex);
  ui_->btnNext->setEnabled(Flames->LastSelected() > CurrentIndex);
  // Index 4 gives " [ Image005  ]".
  setWindowTitle(baseCaption_ + QString::asprintf(" [ Image%03d  ]", index + 1));
  ui_->pbImg->show();
  platform::restoreCursor();
  return ok;
}

void TfrmTiView::RenderPreview() {
  if (!source_) return;
  const int level = CutLevels[static_cast<size_t>(CurrentIndex)];
  // The white canvas is made once and kept until ReleasePictures.
  if (level == 0 && !white_) white_.reset(ImageCreate(kPreviewWidth, kPreviewHeight, 24, 255, 255, 255));
  const QmHandle behind = level != 0 ? background_.get() : white_.get();
  OwnedPicture composed(ComposePreview(behind, source_.get(), level, place_));
  // When composing fails, the previous preview stays on screen.
  if (!composed) return;
  shown_ = std::move(composed);
  shownImage_ = PictureImage(shown_.get());
  ui_->pbImg->update();
}

void TfrmTiView::pbImgPaint(platform::EventArgs&) {
  // Nothing is drawn until a preview has been composed.
  if (shownImage_.isNull()) return;
  QPainter painter(ui_->pbImg);
  painter.drawImage(QRect(1, 1, kPreviewWidth, kPreviewHeight), shownImage_);
}

void TfrmTiView::tbSliceChange(QObject*) {
  // This also fires when ShowPreview sets the slider, which stores the same level again.
  CutLevels[static_cast<size_t>(CurrentIndex)] = LevelOfSlider(ui_->tbSlice->value());
  RenderPreview();
}

void TfrmTiView::cbWOCutClick(QObject*) {
  const bool without = ui_->cbWOCut->isChecked();
  ui_->tbSlice->setEnabled(!without);
  // Unchecking takes the level from the slider, whose position was left as it was while the box
  // was checked.
  CutLevels[static_cast<size_t>(CurrentIndex)] = without ? 0 : LevelOfSlider(ui_->tbSlice->value());
  RenderPreview();
}

void TfrmTiView::btnPrevClick(QObject*) { ShowPreview(Flames->PrevSelected(CurrentIndex)); }

void TfrmTiView::btnNextClick(QObject*) { ShowPreview(Flames->NextSelected(CurrentIndex)); }

bool TfrmTiView::CheckCard() {
  const CardVolume* volume = ChosenVolume();
  if (!volume || !volume->removable) {
    platform::showError(this, Lang->GetMsg("MSG_NOTCARD").toStdString());
    return false;
  }
  const std::string folder = titleFolderOf(*volume);
  // CheckDirs(false) only checks the folder of "<folder>/Dummy"; the call with true below is the
  // one that makes it.
  if (!engine::FileName(folder + "/Dummy").CheckDirs(false)) {
    const QString question = Lang->GetMsg("MSG_NOTIFOLDER1") + "\n" + Lang->GetMsg("MSG_NOTIFOLDER2");
    if (!platform::askYesNo(this, question.toStdString())) return false;
    // A write-protected card cannot take the folder: say so here, not at the first file.
    if (!engine::FileName(folder + "/Dummy").CheckDirs(true)) {
      platform::showError(this, Lang->GetMsg("MSG_TITLEDIR_ERR").toStdString());
      return false;
    }
  }
  return true;
}

void TfrmTiView::btnOkClick(QObject*) {
  if (!CheckCard()) return;
  // This is never null here, because CheckCard refuses a missing volume.
  const CardVolume* volume = ChosenVolume();
  TitleFolder = titleFolderOf(*volume);
  bool kept = engine::Profile->WriteString("INIT", "TITLE", volume->root);
  // The &= still runs WriteInt after a failed WriteString; a failure only warns, and the dialog
  // still closes as confirmed.
  kept &= engine::Profile->WriteInt("INIT", "TITLESIZE", ui_->cbSize->currentIndex());
  if (!kept) workspace::TellSettingsNotKept(engine::Profile->SettingsPath(), this);
  Cancelled = 0;
  closeForm();
}

void TfrmTiView::btnCancelClick(QObject*) { closeForm(); }

void TfrmTiView::ReleasePictures() {
  background_.reset();
  // Resetting white_ too means it is rebuilt on its next need.
  white_.reset();
  source_.reset();
  shown_.reset();
  shownImage_ = QImage();
}

void TfrmTiView::FormClose(platform::CloseAction&) {
  timer1_->stop();
  ReleasePictures();
  ui_->pbImg->hide();
  delete driveList_;
  // With no list and no volumes, ChosenVolume returns null while the dialog is hidden, and
  // FormShow rebuilds both.
  driveList_ = nullptr;
  volumes_.clear();
  platform::restoreCursor();
}

}  // namespace cards
