/*
 * Implements the multi-image sheet editor: a square grid of two to four cells per side, backed by
 * the Cells array and by panels_ and images_ at the same indexes. On show, the cells are filled
 * from the album selection. Dropped files are loaded one per cell by the sheet's own engine, which
 * reports each result back as WM_IMAGE_INFO. A filled cell can be dragged onto another to copy it.
 * Saving runs the output settings dialog (replaceable through SetSettingsDialog), then the file
 * dialog, then ComposeSheet with the wait window, using only the first CellCount cells.
 */
#include "frmmltimg.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "platform/cursor.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/qt_paths.h"
#include "ui_frmmltimg.h"
#include "engine/album_host.h"
#include "engine/file_name.h"
#include "workspace/flames.h"
#include "workspace/frmmain.h"
#include "workspace/frmwait.h"
#include "workspace/icons.h"
#include "engine/image_ope.h"
#include "engine/lang.h"
#include "engine/name_list.h"
#include "engine/output_format.h"
#include "engine/profile.h"
#include "workspace/program.h"
#include "workspace/sframe.h"

namespace cards {

using platform::Event;
using workspace::Flames;
using workspace::frmMain;
using engine::OutputFormatSettings;

namespace {

// What a cell dragged onto another carries: its index.
const char* const kCellMime = "application/x-albumdesk-sheet-cell";

QColor colourOf(uint32_t c) { return platform::FromColorRef(static_cast<int32_t>(c)); }

// Without auto-fill the Window colour set in the palette would not be painted behind the widget.
void paintBackground(QWidget* w, uint32_t colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, colourOf(colour));
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

bool ownSettingsDialog(QWidget* owner) {
  // A program without the output settings dialog (a form without OK) writes the
  // settings as they were set.
  platform::Form* dialog = workspace::frmImgFmt;
  // With no dialog, or one without btnOk, the settings count as accepted without anything being
  // shown.
  if (!dialog || !dialog->component("btnOk")) return true;
  OutputFormatSettings& s = engine::OutputFormat();
  // Only OK of the dialog clears it: a dialog closed any other way leaves it cancelled.
  s.Cancelled = 1;
  // The sheet stays on top of the program's windows: the dialog opens as the sheet's own,
  // above it, or the user could not reach it.
  dialog->winId();
  // The winId() call above creates the native window, so this handle exists even before the dialog
  // was first shown.
  QWindow* handle = dialog->windowHandle();
  // Kept as a QPointer, so a former owner destroyed meanwhile is restored as null.
  QPointer<QWindow> before = handle->transientParent();
  if (owner) handle->setTransientParent(owner->window()->windowHandle());
  dialog->showModal();
  // The dialog gets back its former owner once it has closed.
  handle->setTransientParent(before);
  return s.Cancelled == 0;
}

// Replaced through SetSettingsDialog; btnSaveClick always calls through this pointer.
SettingsDialog settingsDialog = ownSettingsDialog;

// The album as the sheet's own engine sees it: the main window's count (for its work
// file names) and album-full message, but a picture dropped onto the sheet is no
// change of the album.
class SheetAlbumHost final : public engine::AlbumHost {
 public:
  // Without a main window the count is 0.
  uint32_t PictureCount() const override { return frmMain ? frmMain->PictureCount() : 0; }
  platform::MessageReceiver* MainWindow() const override { return frmMain; }
  void ShowFrameOver() override {
    if (frmMain) frmMain->ShowFrameOver();
  }
  void SetModified() override {}
  // Albums dropped onto the sheet go to the main window's album: its question.
  bool AskReplaceAlbum(const std::string& question) override { return platform::askYesNo(frmMain, question); }
  void SetBusy(bool busy) override {
    if (busy) platform::showHourglass();
    else platform::restoreCursor();
  }
};

}  // namespace

SettingsDialog SetSettingsDialog(SettingsDialog dialog) {
  // nullptr restores ownSettingsDialog. The previous dialog is returned so that it can be put
  // back.
  return std::exchange(settingsDialog, dialog ? dialog : ownSettingsDialog);
}

void GridLine::SetColour(uint32_t colour) {
  colour_ = colour;
  update();
}

void GridLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QPen(colourOf(colour_), 1, Qt::DotLine));
  // The line is drawn along the longer side, so the same class serves the 1-pixel-wide and
  // 1-pixel-high lines made in FormCreate.
  if (width() >= height()) painter.drawLine(0, 0, width() - 1, 0);
  else painter.drawLine(0, 0, 0, height() - 1);
}

TfrmMltImg::TfrmMltImg() : ui_(std::make_unique<Ui::frmMltImg>()) {
  ui_->setupUi(this);
  setStayOnTop(true);
  setBorderStyle(platform::BorderStyle::Dialog);
  pmMulti_ = new QMenu(this);
  pmMulti_->setObjectName("pmMulti");
  pmDelete_ = new QAction(tr("Delete"), this);
  pmDelete_->setObjectName("pmDelete");
  pmMulti_->addAction(pmDelete_);
  // Handlers are matched by objectName, which is why the menu and its action were named above.
  bindHandlers({
      {"cbNum", Event::Change, handler(&TfrmMltImg::cbNumChange)},
      {"btnSave", Event::Click, handler(&TfrmMltImg::btnSaveClick)},
      {"btnClose", Event::Click, handler(&TfrmMltImg::btnCloseClick)},
      {"btnBColor", Event::Click, handler(&TfrmMltImg::btnBColorClick)},
      {"pmDelete", Event::Click, handler(&TfrmMltImg::pmDeleteClick)},
  });
}

TfrmMltImg::~TfrmMltImg() = default;

QFrame* TfrmMltImg::pnlMI() const { return ui_->pnlMI; }
QComboBox* TfrmMltImg::cbNum() const { return ui_->cbNum; }

void TfrmMltImg::FormCreate() {
  // Each cell gets a panel and an image label, both tagged with the cell index. The context menu
  // and drags read that index from whichever widget was hit.
  for (int i = 0; i < kSheetCells; ++i) {
    auto* panel = new QFrame(ui_->pnlMI);
    panel->setFrameShape(QFrame::NoFrame);
    auto* image = new QLabel(panel);
    image->setScaledContents(true);
    image->setCursor(Qt::DragCopyCursor);
    image->installEventFilter(this);
    for (QWidget* w : {static_cast<QWidget*>(panel), static_cast<QWidget*>(image)}) {
      platform::setTag(w, i);
      w->setContextMenuPolicy(Qt::CustomContextMenu);
      connect(w, &QWidget::customContextMenuRequested, this,
              [this, i, w](const QPoint& pos) { ShowCellMenu(i, w->mapToGlobal(pos)); });
      w->hide();
    }
    panels_[static_cast<size_t>(i)] = panel;
    images_[static_cast<size_t>(i)] = image;
  }
  // vertical_ and horizontal_ are filled in the same loop, so they must have the same length.
  for (size_t j = 0; j < vertical_.size(); ++j) {
    vertical_[j] = new GridLine(ui_->pnlMI);
    vertical_[j]->setGeometry(0, 0, 1, kSheetAreaHeight);
    horizontal_[j] = new GridLine(ui_->pnlMI);
    horizontal_[j]->setGeometry(0, 0, kSheetAreaWidth, 1);
    vertical_[j]->hide();
    horizontal_[j]->hide();
  }
  setAcceptDrops(true);
  // The host is made first because the engine is given its pointer.
  host_ = std::make_unique<SheetAlbumHost>();
  engine_ = std::make_unique<engine::CImageOpe>(this, host_.get());
  // The engine's load results arrive as this message, with the cell index in WPARAM.
  onMessage(platform::WM_IMAGE_INFO, [this](platform::WPARAM w, platform::LPARAM l) { return WMImageInfo(w, l); });
  engine::Lang->ApplyCaptions(this);
  setWindowTitle(engine::Lang->GetMsg("IC_MULTI"));
}

void TfrmMltImg::FormShow() {
  // Order matters: the cells are filled first, so that SetCellCount can size each image from its
  // cell's width and height.
  FillFromSelection();
  SetCellCount(3);
  SetBackground(0xFFFFFF);
}

void TfrmMltImg::FormClose(platform::CloseAction&) {
  // Undoes what FillFromSelection did to the main window.
  if (!frmMain) return;
  frmMain->EnableMenus(true);
  frmMain->ImportIcons().ResetStates();
  frmMain->ExportIcons().ResetStates();
}

void TfrmMltImg::ClearCell(int i) {
  Cells[static_cast<size_t>(i)] = MultiCell{};
  QLabel* image = Image(i);
  image->clear();
  image->hide();
}

void TfrmMltImg::FillFromSelection() {
  if (frmMain) frmMain->EnableMenus(false);
  Flames->CountSelected();
  int next = 0;
  // Selected pictures are taken in album order until all kSheetCells cells are used. Later
  // selected pictures are left out.
  for (int i = 0; i < Flames->Count() && next < kSheetCells; ++i) {
    if (!Flames->Cell(i)->selected()) continue;
    const engine::FlameInfo& r = *Flames->Record(i);
    // The album index i is kept; pictures dropped onto the sheet store -1 instead.
    Cells[static_cast<size_t>(next)] = MultiCell{i, r.width, r.height, r.workPath, r.thumbPath};
    Image(next)->setPixmap(Flames->Cell(i)->picture()->pixmap());
    ++next;
  }
  for (int i = next; i < kSheetCells; ++i) ClearCell(i);
}

void TfrmMltImg::SetCellCount(int n) {
  // The combo index is n - 2, so n = 3 selects index 2. The check keeps a call that comes from
  // cbNumChange from setting the combo again.
  if (ui_->cbNum->currentIndex() != n - 2) ui_->cbNum->setCurrentIndex(n - 2);
  SetGridLines(n - 1);
  // Example: n = 3 gives 9 cells and 2 grid lines each way.
  CellCount = n * n;
  GridSize = n;
  for (int i = 0; i < kSheetCells; ++i) {
    QFrame* panel = Panel(i);
    if (i < CellCount) {
      const CellRect r = CellPanel(i, n, ui_->pnlMI->width(), ui_->pnlMI->height());
      panel->setGeometry(r.left, r.top, r.width, r.height);
      panel->show();
      LayoutCell(i);
    } else {
      panel->hide();
      Image(i)->hide();
    }
  }
}

void TfrmMltImg::SetGridLines(int k) {
  const int n = k + 1;
  // Three lines each way are handled, the first k shown. n = 2 shows one of each and n = 4 shows
  // all three.
  for (int j = 0; j < 3; ++j) {
    const bool shown = j < k;
    if (shown) {
      VerticalLine(j)->move(VerticalLineX(j, n, ui_->pnlMI->width()), 0);
      HorizontalLine(j)->move(0, HorizontalLineY(j, n, ui_->pnlMI->height()));
      // raise keeps the dotted lines drawn above the cell panels.
      VerticalLine(j)->raise();
      HorizontalLine(j)->raise();
    }
    VerticalLine(j)->setVisible(shown);
    HorizontalLine(j)->setVisible(shown);
  }
}

void TfrmMltImg::LayoutCell(int i) {
  const MultiCell& c = Cells[static_cast<size_t>(i)];
  const QFrame* panel = Panel(i);
  // CellImage fits the picture's own width and height into the panel, and the label is placed at
  // that rectangle.
  const CellRect r = CellImage(panel->width(), panel->height(), static_cast<int>(c.width), static_cast<int>(c.height));
  Image(i)->setGeometry(r.left, r.top, r.width, r.height);
  Image(i)->show();
}

void TfrmMltImg::SetBackground(uint32_t colour) {
  // Only the low 24 colour bits are kept.
  Background = colour & 0xFFFFFF;
  paintBackground(ui_->pnlMI, Background);
  for (QFrame* panel : panels_) paintBackground(panel, Background);
  // The line colour is derived from the background, so each background change recolours the lines
  // as well.
  const uint32_t lines = GridLineColour(Background);
  for (size_t j = 0; j < vertical_.size(); ++j) {
    vertical_[j]->SetColour(lines);
    horizontal_[j]->SetColour(lines);
  }
}

// The inverse of the n - 2 mapping in SetCellCount.
void TfrmMltImg::cbNumChange(QObject*) { SetCellCount(ui_->cbNum->currentIndex() + 2); }

void TfrmMltImg::btnBColorClick(QObject*) {
  QColor chosen = colourOf(Background);
  if (platform::colourDialogs().choose(this, chosen)) SetBackground(static_cast<uint32_t>(platform::ToColorRef(chosen)));
}

void TfrmMltImg::btnCloseClick(QObject*) { closeForm(); }

// ---- cells filled by drops and drags ----------------------------------------------------------

void TfrmMltImg::DropFiles(const std::vector<std::string>& files, QPoint areaPos) {
  // A file whose image count is not exactly 1 is dropped, so multi-picture and unreadable files
  // fill no cell.
  DroppedFiles.clear();
  for (const std::string& f : files) {
    if (workspace::ImageOpe->GetImageCount(f) == 1) DroppedFiles.push_back(f);
  }
  // The cell under the drop point receives the first file, and each further file goes to the next
  // cell in index order.
  DropStart = DropCell(areaPos.x(), areaPos.y(), GridSize, CellCount);
  LoadDroppedFiles();
}

void TfrmMltImg::LoadDroppedFiles() {
  platform::showHourglass();
  // Indexes past kSheetCells are ignored by LoadCell, so extra files are skipped.
  for (size_t k = 0; k < DroppedFiles.size(); ++k) LoadCell(DroppedFiles[k], DropStart + static_cast<int>(k));
  platform::restoreCursor();
}

void TfrmMltImg::LoadCell(const std::string& path, int cell) {
  // The cell index goes to the engine and comes back as the message's WPARAM, telling WMImageInfo
  // which cell to fill.
  if (cell >= 0 && cell < kSheetCells) engine_->LoadImage(path, static_cast<uint32_t>(cell));
}

platform::LRESULT TfrmMltImg::WMImageInfo(platform::WPARAM cell, platform::LPARAM) {
  // An index outside the cells is ignored.
  if (cell < 0 || cell >= kSheetCells) return 0;
  const int i = static_cast<int>(cell);
  const engine::CImageOpe& e = *engine_;
  // Reads the engine's fields from the load just reported.
  Image(i)->setPixmap(QPixmap::fromImage(platform::readPicture(e.ThumbnailPath)));
  // -1 marks a picture that is not from the album.
  Cells[static_cast<size_t>(i)] = MultiCell{-1, e.Width, e.Height, e.WorkingPath, e.ThumbnailPath};
  LayoutCell(i);
  return 0;
}

// Every cell is accepted as a target.
bool TfrmMltImg::CellDragOver(int, int) const { return true; }

void TfrmMltImg::CellDragDrop(int source, int target) {
  if (source < 0 || source >= kSheetCells || target < 0 || target >= kSheetCells || source == target) return;
  Image(target)->setPixmap(Image(source)->pixmap());
  // A copy: the source cell keeps its picture.
  Cells[static_cast<size_t>(target)] = Cells[static_cast<size_t>(source)];
  LayoutCell(target);
}

void TfrmMltImg::DeleteCell(int cell) {
  if (cell >= 0 && cell < kSheetCells) ClearCell(cell);
}

void TfrmMltImg::ShowCellMenu(int cell, QPoint globalPos) {
  // Remembered for pmDeleteClick, which runs after the menu closes.
  menuCell_ = cell;
  pmMulti_->popup(globalPos);
}

void TfrmMltImg::pmDeleteClick(QObject*) { DeleteCell(menuCell_); }

bool TfrmMltImg::eventFilter(QObject* watched, QEvent* e) {
  auto* image = qobject_cast<QLabel*>(watched);
  if (image && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseMove)) {
    auto* me = static_cast<QMouseEvent*>(e);
    const int cell = platform::tagOf(image);
    if (e->type() == QEvent::MouseButtonPress) {
      // Only a left press arms a drag. Any other press disarms it.
      pressedCell_ = me->button() == Qt::LeftButton ? cell : -1;
      pressPos_ = me->position().toPoint();
    } else if ((me->buttons() & Qt::LeftButton) && pressedCell_ == cell && Cells[static_cast<size_t>(cell)].Filled() &&
               (me->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
      // Disarmed, so one press starts at most one drag.
      pressedCell_ = -1;
      auto* drag = new QDrag(image);
      auto* data = new QMimeData;
      // The cell index travels as decimal text, and dropEvent parses it with toInt.
      data->setData(kCellMime, QByteArray::number(cell));
      drag->setMimeData(data);
      drag->setPixmap(image->pixmap().scaled(image->size()));
      // exec returns when the drag ends. Returning true keeps the label from also handling the
      // move.
      drag->exec(Qt::CopyAction);
      return true;
    }
  }
  return Form::eventFilter(watched, e);
}

void TfrmMltImg::dragEnterEvent(QDragEnterEvent* e) {
  // Cell drags and file drops are accepted, and dropEvent tells them apart.
  if (e->mimeData()->hasFormat(kCellMime) || e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TfrmMltImg::dragMoveEvent(QDragMoveEvent* e) {
  if (e->mimeData()->hasFormat(kCellMime) || e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TfrmMltImg::dropEvent(QDropEvent* e) {
  // The cells lie in the sheet area: the point is taken there.
  const QPoint area = ui_->pnlMI->mapFrom(this, e->position().toPoint());
  const QMimeData* data = e->mimeData();
  if (data->hasFormat(kCellMime)) {
    bool ok = false;
    // Malformed data leaves ok false, and no copy is made.
    const int source = data->data(kCellMime).toInt(&ok);
    const int target = DropCell(area.x(), area.y(), GridSize, CellCount);
    // A point over a hidden cell is refused by the CellCount check. CellDragDrop itself rejects
    // source and target out of range or equal.
    if (ok && target < CellCount && CellDragOver(source, target)) CellDragDrop(source, target);
    e->acceptProposedAction();
    return;
  }
  std::vector<std::string> files;
  for (const QUrl& url : data->urls()) {
    // URLs with no local path give an empty string and are skipped.
    const std::string file = platform::localPath(url);
    if (!file.empty()) files.push_back(file);
  }
  e->acceptProposedAction();
  // The drop ends first: whoever dragged the files is not kept waiting for the imports.
  QTimer::singleShot(0, this, [this, files, area] { DropFiles(files, area); });
}

// ---- saving -----------------------------------------------------------------------------------------

bool TfrmMltImg::ConfirmOverwrite(const std::string& path) {
  // A free name needs no question.
  if (!engine::FileName(path).Occupied()) return true;
  const QString question = engine::Lang->GetMsg("MSG_SAVEOW1") + "\n" + engine::Lang->GetMsg("MSG_SAVEOW2");
  if (!platform::askYesNo(this, question.toStdString())) return false;
  // Lets the window repaint after the question closes, before the save starts.
  QCoreApplication::processEvents();
  // A file that stays read-only makes the save itself fail, with its message.
  engine::MakeReplaceable(path);
  // The caller goes on to write the file.
  return true;
}

bool TfrmMltImg::SaveSheet(const std::string& path) {
  // The sheet is not to be changed or saved again while it is being written.
  saving_ = true;
  // Disabling the window stops clicks during the processEvents calls that run while the sheet is
  // being composed.
  setEnabled(false);
  QString caption = QString::fromStdString(platform::applicationTitle());
  platform::sendMessage(workspace::frmWait, platform::WM_WAIT_SHOW, reinterpret_cast<platform::WPARAM>(&caption), 1);
  const OutputFormatSettings& s = engine::OutputFormat();
  SheetJob job;
  job.width = s.OutputWidth;
  job.height = s.OutputHeight;
  job.grid = GridSize;
  job.background = Background;
  // 1 stands for BMP and 0 for every other format.
  job.format = s.Format == OutputFormatSettings::kBmp ? 1 : 0;
  job.quality = s.JpegQuality;
  for (int i = 0; i < CellCount; ++i) {
    const MultiCell& c = Cells[static_cast<size_t>(i)];
    // One entry per visible cell, in cell order. An empty string stands for an empty cell.
    job.cells.push_back(c.Filled() ? c.source : std::string());
  }
  // The abort test polls the wait window's flag, and the second callback keeps the program
  // responsive during composition.
  LastResult = ComposeSheet(
      job, path, *workspace::ImageOpe, [] { return workspace::frmWait->AbortFlag != 0; },
      [] { QCoreApplication::processEvents(); });
  // Only a written sheet is waited for until its file is visible.
  if (LastResult == SheetResult::Written) engine::WaitFileExists(path);
  platform::sendMessage(workspace::frmWait, platform::WM_WAIT_CLOSE);
  setEnabled(true);
  saving_ = false;
  return LastResult == SheetResult::Written;
}

void TfrmMltImg::btnSaveClick(QObject*) {
  // The guard matters because events are processed during a save and a second click can arrive.
  if (saving_) return;
  OutputFormatSettings& s = engine::OutputFormat();
  // The defaults come first and the sheet's own settings override them: JPEG, no keep-size or
  // rotation, source 640 by 480.
  engine::SetDefaults(s);
  s.Format = OutputFormatSettings::kJpeg;
  s.KeepSizeAllowed = 0;
  s.RotationAllowed = 0;
  s.SourceWidth = 640;
  s.SourceHeight = 480;
  if (!settingsDialog(this)) return;

  std::string folder;
  // A stored folder is used only while it still exists; otherwise the desktop is used.
  if (std::string stored; engine::Profile->ReadString("INIT", "MULTIIMAGE", stored)) folder = engine::GetExistingDir(stored);
  if (folder.empty()) folder = workspace::DesktopDir;
  const bool bmp = s.Format == OutputFormatSettings::kBmp;
  const std::string ext = bmp ? "bmp" : "jpg";
  platform::FileDialog dialog(platform::FileDialogOptions::Mode::Save);
  dialog.options.initialDir = folder;
  dialog.options.filter = bmp ? "BITMAP|*.bmp" : "JPEG|*.jpg";
  dialog.options.defaultExt = ext;
  // The series is counted in the spelling the file gets, so that a sheet saved before
  // is not proposed again.
  dialog.options.fileName =
      engine::FileName(engine::FileName(folder + "/MLTIMG000." + ext).NextFreeName(1)).GetBaseName();
  if (!dialog.execute(this)) return;
  const std::string path = WithSheetExtension(dialog.fileName, ext);
  // Lives until the function returns, so the save and overwrite below happen within its scope.
  const engine::ModeKeeper keptMode(path);
  if (!ConfirmOverwrite(path)) return;
  if (SaveSheet(path)) {
    // The folder is remembered only after a successful save. A failed profile write is reported,
    // but the sheet stays saved.
    if (!engine::Profile->WriteString("INIT", "MULTIIMAGE", engine::FileName(path).GetDir())) {
      workspace::TellSettingsNotKept(engine::Profile->SettingsPath(), this);
    }
  } else if (LastResult == SheetResult::Failed) {
    platform::showError(this, engine::SaveFailedMessage(*engine::Lang));
  }
}

}  // namespace cards
