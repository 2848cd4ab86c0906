/*
 * Provides the program's message boxes, file dialogs and colour dialogs, drawn with Qt, behind the
 * MessageBoxes, FileDialogs and ColourDialogs interfaces. Each Qt implementation sits in a
 * Replaceable holder, which the accessors return and the set functions install into. The free
 * functions (messageBox, askYesNo, showError, FileDialog::execute) go through those accessors.
 * Every box and file dialog is a Placed dialog, which fits its screen's work area and stays clear
 * of windows that stay on top when first shown. The filter and extension helpers convert the
 * program's "description|patterns" filters and bare file names to what Qt and the file system
 * expect.
 */
#include "dialogs.h"

#include "dialog_placement.h"
#include "qt_paths.h"
#include "replaceable.h"

#include <sys/stat.h>

#include <QColorDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QShowEvent>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <type_traits>

namespace platform {

namespace {

// The caption of every message box; setApplicationTitle fills it at most once.
std::string g_title;
bool g_titleSet = false;

// The file dialog's list gives each column at least the room its title needs, in the
// language the toolkit speaks: the dialog's own widths are made for English titles
// ("Dernière modification" is cut in them). The dialog grows until the list shows every
// column whole, as far as its screen lets it (fitIntoWorkArea follows).
void giveColumnTitlesRoom(QFileDialog* dialog) {
  auto* list = dialog->findChild<QTreeView*>("treeView");
  if (!list) return;
  QHeaderView* header = list->header();
  // last is the index of the last visible column, or -1 when all are hidden, and then the loop
  // below adds nothing.
  int last = -1;
  for (int i = 0; i < header->count(); ++i)
    if (!header->isSectionHidden(i)) last = i;
  int total = 0;
  for (int i = 0; i <= last; ++i) {
    if (header->isSectionHidden(i)) continue;
    // Columns are only widened, never narrowed below what the dialog gave them.
    const int need = header->sectionSizeHint(i);
    if (header->sectionSize(i) < need) header->resizeSection(i, need);
    // The last one stretches over what the others leave: it needs no more than its title.
    total += i == last ? need : header->sectionSize(i);
  }
  // With columns needing 600 pixels in all and a 550-pixel viewport, the dialog grows by 50.
  const int missing = total - header->viewport()->width();
  if (missing > 0) dialog->resize(dialog->width() + missing, dialog->height());
}

// The toolkit's box and file dialog, placed on showing as every dialog of the program is:
// inside the work area, and above a window that stays on top, clear of it.
template <class Dialog>
class Placed final : public Dialog {
 public:
  using Dialog::Dialog;

 protected:
  void showEvent(QShowEvent* e) override {
    Dialog::showEvent(e);
    // Show events that come from the window system (such as a restore) are skipped, so a dialog
    // the user has moved is not placed again.
    if (e->spontaneous()) return;
    // Column room comes first because it may widen the dialog, and fitIntoWorkArea then caps that
    // size to the work area; placement runs last, on the final size.
    if constexpr (std::is_same_v<Dialog, QFileDialog>) giveColumnTitlesRoom(this);
    fitIntoWorkArea(this);
    placeAboveStayOnTop(this);
  }
};

class QtMessageBoxes final : public MessageBoxes {
 public:
  MsgAnswer show(QWidget* owner, const std::string& text, const std::string& caption, MsgButtons buttons,
                 MsgIcon icon) override {
    QMessageBox::Icon qicon = QMessageBox::Information;
    switch (icon) {
      case MsgIcon::Question: qicon = QMessageBox::Question; break;
      case MsgIcon::Stop: qicon = QMessageBox::Critical; break;
      case MsgIcon::Warning: qicon = QMessageBox::Warning; break;
      case MsgIcon::Information: qicon = QMessageBox::Information; break;
    }
    // Any button set other than YesNo gives an OK box.
    bool yesNo = buttons == MsgButtons::YesNo;
    Placed<QMessageBox> box(qicon, QString::fromStdString(caption), QString::fromStdString(text),
                            yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
    // Texts name files and carry user data: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(yesNo ? QMessageBox::Yes : QMessageBox::Ok);
    box.setEscapeButton(yesNo ? QMessageBox::No : QMessageBox::Ok);
    int r = box.exec();
    // An OK box answers Ok whatever exec returned; in a YesNo box, Escape counts as No.
    if (!yesNo) return MsgAnswer::Ok;
    return r == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
  }
};

class QtFileDialogs final : public FileDialogs {
 public:
  std::vector<std::string> run(QWidget* owner, const FileDialogOptions& o) override {
    // Paths go in as Qt can show them and come back with their bytes (qt_paths.h).
    keepQtSettingsInTheConfigFolder();
    const DialogPlace place = dialogPlace(o.initialDir, o.fileName);
    Placed<QFileDialog> dlg(owner, QString::fromStdString(o.title), place.folder);
    dlg.setNameFilter(QString::fromStdString(toQtFilter(o.filter)));
    switch (o.mode) {
      case FileDialogOptions::Mode::Open:
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
        break;
      case FileDialogOptions::Mode::OpenMany:
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFiles);
        break;
      case FileDialogOptions::Mode::Save:
        // The program asks about replacing a file itself.
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setOption(QFileDialog::DontConfirmOverwrite);
        break;
    }
    dlg.setDefaultSuffix(QString::fromStdString(o.defaultExt));
    if (!place.name.isEmpty()) dlg.selectFile(place.name);
    std::vector<std::string> files;
    if (dlg.exec() != QDialog::Accepted) return files;
    // The given folder and the folder of fileName (initialDir when the name has no slash) are
    // passed on to localPath with each chosen file.
    const std::vector<std::string> shown = {o.initialDir, o.fileName.rfind('/') == std::string::npos
                                                              ? o.initialDir
                                                              : o.fileName.substr(0, o.fileName.rfind('/'))};
    for (const QString& f : dlg.selectedFiles()) files.push_back(localPath(f, shown));
    return files;
  }
};

class QtColourDialogs final : public ColourDialogs {
 public:
  bool choose(QWidget* owner, QColor& colour) override {
    // A cancelled dialog yields an invalid colour, and `colour` is then left as it was.
    const QColor chosen = QColorDialog::getColor(colour, owner);
    if (!chosen.isValid()) return false;
    colour = chosen;
    return true;
  }
};

Replaceable<MessageBoxes, QtMessageBoxes> g_boxes;
Replaceable<FileDialogs, QtFileDialogs> g_dialogs;
Replaceable<ColourDialogs, QtColourDialogs> g_colourDialogs;

std::string trim(const std::string& s) {
  // Only spaces and tabs are trimmed; an all-blank string gives "".
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> splitPatterns(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  // The appended ';' flushes the last pattern, and runs of separators add no empty entries:
  // "*.jpg; *.png" gives {"*.jpg", "*.png"}.
  for (char c : s + ";") {
    if (c == ';' || c == ' ' || c == '\t') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

}  // namespace

bool setApplicationTitle(const std::string& title) {
  // A second call leaves the first title in place and returns false.
  if (g_titleSet) return false;
  g_title = title;
  g_titleSet = true;
  return true;
}

const std::string& applicationTitle() { return g_title; }

MessageBoxes& messageBoxes() { return g_boxes.get(); }

MessageBoxes* setMessageBoxes(MessageBoxes* boxes) { return g_boxes.install(boxes); }

namespace {
bool g_askNothing = false;
}  // namespace

void askNothingMore() { g_askNothing = true; }

MsgAnswer messageBox(QWidget* owner, const std::string& text, MsgButtons buttons, MsgIcon icon) {
  // Once askNothingMore has been called, no box is shown: a YesNo question answers No, so askYesNo
  // is false, and any other box answers Ok.
  if (g_askNothing) return buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Ok;
  return messageBoxes().show(owner, text, applicationTitle(), buttons, icon);
}

bool askYesNo(QWidget* owner, const std::string& text) {
  return messageBox(owner, text, MsgButtons::YesNo, MsgIcon::Question) == MsgAnswer::Yes;
}

void showError(QWidget* owner, const std::string& text) {
  messageBox(owner, text, MsgButtons::Ok, MsgIcon::Stop);
}

void showWarning(QWidget* owner, const std::string& text) {
  messageBox(owner, text, MsgButtons::Ok, MsgIcon::Warning);
}

FileDialogs& fileDialogs() { return g_dialogs.get(); }

FileDialogs* setFileDialogs(FileDialogs* dialogs) { return g_dialogs.install(dialogs); }

ColourDialogs& colourDialogs() { return g_colourDialogs.get(); }

ColourDialogs* setColourDialogs(ColourDialogs* dialogs) { return g_colourDialogs.install(dialogs); }

bool FileDialog::execute(QWidget* owner) {
  // Under askNothingMore, a file dialog counts as cancelled.
  if (g_askNothing) return false;
  std::vector<std::string> chosen = fileDialogs().run(owner, options);
  if (chosen.empty()) return false;
  // Every chosen file gets the default extension; fileName is the first of them.
  for (auto& f : chosen) f = withDefaultExt(f, options.defaultExt);
  files = std::move(chosen);
  fileName = files.front();
  return true;
}

std::string toQtFilter(const std::string& filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The `<=` keeps the part after a final '|': "Images|*.jpg;*.png" gives {"Images",
  // "*.jpg;*.png"}, and "" gives one empty part.
  while (start <= filter.size()) {
    size_t bar = filter.find('|', start);
    if (bar == std::string::npos) bar = filter.size();
    parts.push_back(filter.substr(start, bar - start));
    start = bar + 1;
  }
  std::string out;
  // Parts are taken in pairs, description then patterns; an odd last part is dropped, and so is a
  // pair with no patterns.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::vector<std::string> patterns = splitPatterns(parts[i + 1]);
    if (patterns.empty()) continue;
    std::string desc = trim(parts[i]);
    // "Albums(*.qla *.wza)" already shows its patterns: drop that group, it is added below.
    size_t open = desc.rfind('(');
    // "Albums (*.qla *.wza)" with patterns "*.qla;*.wza": the text in parentheses splits to the
    // same list, so desc becomes "Albums" and the output is again "Albums (*.qla *.wza)".
    if (!desc.empty() && desc.back() == ')' && open != std::string::npos &&
        splitPatterns(desc.substr(open + 1, desc.size() - open - 2)) == patterns)
      desc = trim(desc.substr(0, open));
    std::string joined;
    // "*.*" becomes "*", so names without a dot are listed too.
    for (const auto& p : patterns) joined += (joined.empty() ? "" : " ") + (p == "*.*" ? std::string("*") : p);
    if (!out.empty()) out += ";;";
    // Groups are joined by ";;"; a blank description leaves just "(patterns)".
    out += desc.empty() ? "(" + joined + ")" : desc + " (" + joined + ")";
  }
  return out;
}

std::string withDefaultExt(const std::string& path, const std::string& ext) {
  if (ext.empty() || path.empty()) return path;
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Any dot in the name counts as an extension, even a leading one; a path ending in '/' is
  // returned as it is.
  if (name.empty() || name.find('.') != std::string::npos) return path;
  struct stat st;
  // An existing folder gets no extension; otherwise "/a/photo" with "jpg" becomes "/a/photo.jpg".
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
  return path + "." + ext;
}

QColor FromColorRef(int32_t value) {
  // Red is the low byte, then green, then blue; the top byte is ignored: 0x00336699 gives red
  // 0x99, green 0x66, blue 0x33.
  const auto v = static_cast<uint32_t>(value);
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

// The inverse of FromColorRef, with the top byte always zero.
int32_t ToColorRef(const QColor& colour) {
  return static_cast<int32_t>(static_cast<uint32_t>(colour.red()) | static_cast<uint32_t>(colour.green()) << 8 |
                              static_cast<uint32_t>(colour.blue()) << 16);
}

}  // namespace platform
