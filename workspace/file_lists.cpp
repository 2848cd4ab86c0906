/*
 * Moves album pictures in and out of the album as lists of local file paths. Outgoing pictures
 * first become files an outside program can open, with frames written as BMPs beside their working
 * copies. MakeFileListData then wraps them for the clipboard or a drag. Incoming data from the
 * clipboard or a drop is read back by GetDropFiles. CDropTarget filters the main window's drag
 * events, asks its host about refusal and scrolling, and hands a drop's names over through
 * DropFiles and a posted message. A file-scope flag set around StartDragDrop's drag makes the
 * window refuse its own files.
 */
#include "file_lists.h"

#include <QClipboard>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "platform/messages.h"
#include "platform/qt_paths.h"
#include "engine/file_name.h"
#include "engine/image_ope.h"

namespace workspace {

// Filled by a drop and read later, when the posted message is handled; a newer drop before then
// replaces it.
std::vector<std::string> DropFiles;

namespace {

const char kUriList[] = "text/uri-list";
// The file manager's clipboard format: an action word on the first line, then one encoded URL per
// line.
const char kFileManagerList[] = "x-special/gnome-copied-files";

// A drag of the album's own files runs (StartDragDrop): the album does not take them back.
bool ownDrag = false;

void addLocalFile(const QUrl& url, std::vector<std::string>& files) {
  std::string file = platform::localPath(url);
  // An empty path is not listed.
  if (!file.empty()) files.push_back(std::move(file));
}

}  // namespace

std::string FileForOutside(engine::CImageOpe& engine, const ListedPicture& picture) {
  // Pictures of other types are handed out as their working copy; only DV and YUV frames need a
  // BMP.
  if (picture.type != engine::kTypeDvFrame && picture.type != engine::kTypeYuvFrame) return picture.workPath;
  const std::string bmp = engine::FileName(picture.workPath).RemoveExt() + ".bmp";
  // Refused when the path yields nothing before ".bmp", or already is that BMP, so the conversion
  // never writes over its own source.
  if (bmp == ".bmp" || bmp == picture.workPath) return {};
  // Success needs both the conversion's result and the file existing afterwards.
  return engine.ConvertToBmp(picture.workPath, bmp, 0) && engine::FileName(bmp).Exists() ? bmp : std::string();
}

std::vector<std::string> FilesForOutside(engine::CImageOpe& engine, const std::vector<ListedPicture>& pictures) {
  std::vector<std::string> files;
  for (const ListedPicture& p : pictures) {
    std::string file = FileForOutside(engine, p);
    if (!file.empty()) files.push_back(std::move(file));
  }
  return files;
}

QMimeData* MakeFileListData(const std::vector<std::string>& files, bool forClipboard) {
  if (files.empty()) return nullptr;
  QList<QUrl> urls;
  QByteArray copied = "copy";
  for (const std::string& f : files) {
    urls.append(platform::fileUrl(f));
    // The file manager list begins with "copy", then one encoded URL per line, so pasting in a
    // file manager copies rather than moves.
    copied += '\n' + urls.back().toEncoded();
  }
  auto* data = new QMimeData;
  data->setUrls(urls);
  // Only the clipboard gets the file manager list; drags carry URLs only.
  if (forClipboard) data->setData(kFileManagerList, copied);
  return data;
}

std::vector<std::string> GetDropFiles(const QMimeData* data) {
  std::vector<std::string> files;
  if (!data) return files;
  // text/uri-list is preferred. The file manager list is read only when it is absent, skipping its
  // first line, the action word, and trimming each URL line.
  if (data->hasFormat(kUriList)) {
    for (const QUrl& url : data->urls()) addLocalFile(url, files);
  } else if (data->hasFormat(kFileManagerList)) {
    const QList<QByteArray> lines = data->data(kFileManagerList).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) addLocalFile(QUrl::fromEncoded(lines[i].trimmed()), files);
  }
  return files;
}

bool OffersFiles(const QMimeData* data) { return !GetDropFiles(data).empty(); }

// ---- the clipboard ---------------------------------------------------------------------

bool PutFilesOnClipboard(const std::vector<std::string>& files) {
  QMimeData* data = MakeFileListData(files, true);
  if (!data) return false;
  // The clipboard takes ownership of the data object.
  QGuiApplication::clipboard()->setMimeData(data);
  return true;
}

std::vector<std::string> FilesOnClipboard() { return GetDropFiles(QGuiApplication::clipboard()->mimeData()); }

bool ClipboardOffersFiles() { return OffersFiles(QGuiApplication::clipboard()->mimeData()); }

void ClearClipboardIfOwned() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Clears only when the program owns the clipboard, so that another program's contents are left
  // alone.
  if (clipboard->ownsClipboard()) clipboard->clear();
}

// ---- the drop target -------------------------------------------------------------------

CDropTarget::CDropTarget(QWidget* window, platform::MessageReceiver* receiver, DropTargetHost& host)
    : window_(window), receiver_(receiver), host_(host) {
  // The filter sees the window's drag events before the window does; the destructor undoes both
  // steps.
  window_->setAcceptDrops(true);
  window_->installEventFilter(this);
}

CDropTarget::~CDropTarget() {
  window_->removeEventFilter(this);
  window_->setAcceptDrops(false);
}

Qt::DropAction CDropTarget::DropEffect(QPoint globalPos) {
  // Refusal is checked before scrolling, so a refusing window does not scroll while something is
  // dragged over it.
  if (host_.DropsRefused()) return Qt::IgnoreAction;
  host_.DragAutoScroll(globalPos);
  // ownDrag is true during StartDragDrop's drag, so the album's own files are never dropped back
  // in.
  return ownDrag ? Qt::IgnoreAction : Qt::CopyAction;
}

bool CDropTarget::eventFilter(QObject* watched, QEvent* e) {
  if (watched != window_) return false;
  switch (e->type()) {
    case QEvent::DragEnter: {
      // Any list of files is taken in; whether it may be dropped here is decided as it moves.
      auto* ev = static_cast<QDragEnterEvent*>(e);
      if (OffersFiles(ev->mimeData())) {
        ev->setDropAction(Qt::CopyAction);
        ev->accept();
      } else {
        ev->ignore();
      }
      return true;
    }
    case QEvent::DragMove: {
      auto* ev = static_cast<QDragMoveEvent*>(e);
      // The event position is window-local; it is mapped to global for DropEffect, which the host
      // uses to scroll.
      if (DropEffect(window_->mapToGlobal(ev->position().toPoint())) == Qt::CopyAction) {
        ev->setDropAction(Qt::CopyAction);
        ev->accept();
      } else {
        ev->ignore();
      }
      return true;
    }
    // A leave needs no state cleared; it is consumed so the window does not handle it too.
    case QEvent::DragLeave:
      e->accept();
      return true;
    case QEvent::Drop: {
      auto* ev = static_cast<QDropEvent*>(e);
      // Checked again at the drop, because the host may refuse drops now even though the last move
      // was accepted.
      if (DropEffect(window_->mapToGlobal(ev->position().toPoint())) != Qt::CopyAction) {
        ev->ignore();
        return true;
      }
      // The names are read before accepting. An empty list still accepts the drop but posts
      // nothing.
      std::vector<std::string> files = GetDropFiles(ev->mimeData());
      ev->setDropAction(Qt::CopyAction);
      ev->accept();
      if (!files.empty()) {
        DropFiles = std::move(files);
        // Posted rather than handled here, so the drop event returns and the source's drag
        // finishes before the names are inserted.
        platform::postMessage(receiver_, platform::WM_INSERT_FILES, -1,
                              static_cast<platform::LPARAM>(DropFiles.size()));
      }
      return true;
    }
    default:
      return false;
  }
}

// ---- the drag source -------------------------------------------------------------------

void StartDragDrop(QWidget* source, const std::vector<std::string>& files) {
  QMimeData* data = MakeFileListData(files, false);
  if (!data) return;
  // The drag is parented to source and takes the data object with it.
  auto* drag = new QDrag(source);
  drag->setMimeData(data);
  // exec blocks until the drag ends, so ownDrag covers exactly the time the album's own files may
  // be over the window.
  ownDrag = true;
  drag->exec(Qt::CopyAction, Qt::CopyAction);
  ownDrag = false;
}

}  // namespace workspace
