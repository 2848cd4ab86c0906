// The multi-image sheet editor: filled from the selection, its grid of 4, 9 or 16
// cells, colours, files dropped onto cells, cells dragged onto each other and emptied,
// and saving with its messages.
#include "cards/frmmltimg.h"

#include <QAction>
#include <QComboBox>
#include <QDropEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <QCoreApplication>
#include <cerrno>
#include <cstring>

#include "cards/cards.h"
#include "cards_fixture.h"
#include "platform/dialogs.h"
#include "platform/testsupport/testsupport.h"
#include "toolkit/effect/qm6effect.h"
#include "toolkit/file/qm6file.h"
#include "workspace/flames.h"
#include "workspace/frmmain.h"
#include "workspace/frmwait.h"
#include "engine/output_format.h"
#include "engine/profile.h"
#include "workspace/program.h"

namespace {

using namespace cardstest;
using cards::CellRect;
using cards::MultiCell;
using cards::TfrmMltImg;
using platform::MsgAnswer;
namespace fs = std::filesystem;

// Converts the sheet's cell rectangle into a QRect so it can be compared with widget geometry.
QRect rectOf(const CellRect& r) { return QRect(r.left, r.top, r.width, r.height); }

// Fixture that opens the multi-image sheet through the main menu, sends drag-and-drop events to it
// and makes picture files outside the album.
class Sheet : public CardsProgram {
 protected:
  // The album of `count` pictures, all selected, the sheet shown from the menu.
  TfrmMltImg* open(int count, int firstWidth = 320, int firstHeight = 240) {
    start();
    for (int i = 0; i < count; ++i) {
      // The first picture may take its own size; the rest are 320 x 240, with hues stepping by 37
      // degrees so that neighbours differ in colour.
      addPicture(i == 0 ? firstWidth : 320, i == 0 ? firstHeight : 240, QColor::fromHsv((i * 37) % 360, 200, 200));
    }
    std::vector<int> all(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) all[size_t(i)] = i;
    select(all);
    // The sheet is opened through the menu action, the same way a user opens it; processEvents
    // lets it finish showing before it is returned.
    workspace::frmMain->component<QAction>("mnuMulti")->trigger();
    QCoreApplication::processEvents();
    return sheet();
  }
  // The File menu stands for all the main menus: they are disabled while the sheet is shown and
  // enabled again when it closes.
  bool mainMenusEnabled() const { return workspace::frmMain->component<QMenu>("mnuFile")->menuAction()->isEnabled(); }
  // A drop onto the window at the centre of a cell of the current grid, or at a point
  // of the sheet area.
  void drop(QMimeData* data, QPoint areaPoint) {
    TfrmMltImg* s = sheet();
    // The point is given in the sheet area's coordinates and mapped to the window, because the
    // events are sent to the window.
    const QPoint at = s->pnlMI()->mapTo(s, areaPoint);
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(s, &enter);
    // A drop is delivered only after an accepted drag-enter, so both events are sent and both must
    // be accepted.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent e(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(s, &e);
    EXPECT_TRUE(e.isAccepted());
    QCoreApplication::processEvents();
    // The mime data belongs to the test and is freed only after both events have been handled.
    delete data;
  }
  QPoint centreOf(int cell) const {
    // Uses the same CellPanel layout as the sheet, so the point follows the current GridSize.
    const CellRect r = cards::CellPanel(cell, sheet()->GridSize);
    return QPoint(r.left + r.width / 2, r.top + r.height / 2);
  }
  static QMimeData* files(const std::vector<std::string>& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const auto& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    data->setUrls(urls);
    return data;
  }
  std::string pictureFile(const std::string& name, int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    const fs::path path = dir / "drops" / name;
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(img.save(QString::fromStdString(path.string()), "BMP"));
    return path.string();
  }
};

// The cards' windows are made in their places among the sixteen forms at start-up.
TEST_F(Sheet, WindowsAreMadeInTheirPlacesAtStartUp) {
  // The forms are made here without start(), so only their order is checked: sixteen forms, with
  // the title dialog twelfth and the sheet last.
  cards::RegisterCards();
  std::vector<std::string> order;
  workspace::CreateForms(&order);
  ASSERT_EQ(order.size(), 16u);
  EXPECT_EQ(order[11], "frmTiView");
  EXPECT_EQ(order[15], "frmMltImg");
  EXPECT_NE(tiView(), nullptr);
  EXPECT_NE(sheet(), nullptr);
  EXPECT_EQ(sheet()->windowTitle(), "Multi Image");
}

TEST_F(Sheet, FilledFromTheSelectionInAGridOfNine) {
  // There are twenty pictures but only sixteen cells, so the first sixteen selected pictures in
  // album order fill them.
  TfrmMltImg* s = open(20, 720, 480);
  ASSERT_TRUE(s->isVisible());
  EXPECT_FALSE(mainMenusEnabled());
  for (int i = 0; i < 16; ++i) {
    const engine::FlameInfo& r = *workspace::Flames->Record(i);
    EXPECT_EQ(s->Cells[size_t(i)], (MultiCell{i, r.width, r.height, r.workPath, r.thumbPath})) << i;
  }
  // Index 1 of the grid combo is the 3 x 3 grid.
  EXPECT_EQ(s->cbNum()->currentIndex(), 1);
  struct Grid {
    int index, n, visibleLines;
  } grids[] = {{1, 3, 2}, {2, 4, 3}, {0, 2, 1}, {1, 3, 2}};
  for (const Grid& g : grids) {
    SCOPED_TRACE(g.n);
    s->cbNum()->setCurrentIndex(g.index);
    EXPECT_EQ(s->GridSize, g.n);
    EXPECT_EQ(s->CellCount, g.n * g.n);
    for (int i = 0; i < 16; ++i) {
      // All sixteen panels exist, but only the first n * n are visible.
      EXPECT_EQ(s->Panel(i)->isVisible(), i < g.n * g.n) << i;
      if (i < g.n * g.n) {
        EXPECT_EQ(s->Panel(i)->geometry(), rectOf(cards::CellPanel(i, g.n))) << i;
      }
    }
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(s->VerticalLine(j)->isVisible(), j < g.visibleLines);
      EXPECT_EQ(s->HorizontalLine(j)->isVisible(), j < g.visibleLines);
      if (j < g.visibleLines) {
        EXPECT_EQ(s->VerticalLine(j)->x(), cards::VerticalLineX(j, g.n));
      }
    }
  }
  // The 720 x 480 picture in its 79 x 61 panel.
  EXPECT_EQ(s->Image(0)->geometry(), QRect(0, 4, 79, 52));
  // Closing the sheet gives the main menus back.
  s->closeForm();
  EXPECT_TRUE(mainMenusEnabled());
}

TEST_F(Sheet, BackgroundColourAndGridLines) {
  TfrmMltImg* s = open(2);
  // The sheet starts with a white background and black lines.
  EXPECT_EQ(s->Background, 0xFFFFFFu);
  EXPECT_EQ(s->VerticalLine(0)->Colour(), 0u);
  // A scripted colour dialog: it records the colour offered and, when confirmed, answers with mid
  // grey.
  struct Grey final : platform::ColourDialogs {
    QColor offered;
    bool confirm = true;
    bool choose(QWidget*, QColor& colour) override {
      offered = colour;
      if (confirm) colour = QColor(128, 128, 128);
      return confirm;
    }
  } dialog;
  // setColourDialogs returns the dialogs it replaces, so they can be restored at the end.
  platform::ColourDialogs* previous = platform::setColourDialogs(&dialog);
  s->component<QPushButton>("btnBColor")->click();
  EXPECT_EQ(dialog.offered, QColor(255, 255, 255));
  EXPECT_EQ(s->Background, 0x808080u);
  // Once the background is grey, the grid lines turn white.
  EXPECT_EQ(s->HorizontalLine(1)->Colour(), 0xFFFFFFu);
  EXPECT_EQ(s->Panel(0)->palette().color(QPalette::Window), QColor(128, 128, 128));
  dialog.confirm = false;
  s->component<QPushButton>("btnBColor")->click();
  EXPECT_EQ(s->Background, 0x808080u) << "a cancelled choice changes nothing";
  platform::setColourDialogs(previous);
}

TEST_F(Sheet, DroppedFilesFillCellsFromTheOneUnderTheDrop) {
  TfrmMltImg* s = open(2);
  // A 2 x 2 grid shows only cells 0 to 3, yet a drop may still fill cells 4 to 15, which stay
  // hidden.
  s->cbNum()->setCurrentIndex(0);  // 2 x 2
  const int albumCount = workspace::Flames->Count();
  // Modified is cleared so the end of the test can show that dropping files does not mark the
  // album changed.
  workspace::frmMain->Modified = 0;
  std::vector<std::string> pictures;
  for (int i = 0; i < 20; ++i) pictures.push_back(pictureFile("d" + std::to_string(i) + ".bmp", 160 + i, 120, Qt::cyan));
  const std::string text = (dir / "drops" / "notes.txt").string();
  adtest::writeFile(text, "no picture");
  const std::string album = (dir / "drops" / "two.qla").string();
  // Neither the text file nor this album file is a picture, so the first drop passes over both:
  // five files fill only three cells.
  adtest::writeFile(album, std::string("QLA\0\2\0\0\0", 8) + std::string(8, '\0'));

  struct Case {
    std::vector<std::string> files;
    QPoint at;
    std::vector<int> filled;  // cells filled by the drop
  } cases[] = {
      {{pictures[0], text, album, pictures[1], pictures[2]}, centreOf(3), {3, 4, 5}},
      {{pictures[3]}, QPoint(120, 40), {4}},                                    // on a grid line: the first hidden cell
      {std::vector<std::string>(pictures.begin(), pictures.begin() + 20), centreOf(0), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const Case& c : cases) {
    // Every cell is emptied first, so each case starts from a blank sheet.
    for (int i = 0; i < 16; ++i) s->DeleteCell(i);
    drop(files(c.files), c.at);
    for (int i = 0; i < 16; ++i) {
      const bool filled = std::count(c.filled.begin(), c.filled.end(), i) > 0;
      EXPECT_EQ(s->Cells[size_t(i)].Filled(), filled) << "cell " << i;
      if (filled) {
        // Dropped files are not album pictures, so their cells carry album index -1.
        EXPECT_EQ(s->Cells[size_t(i)].albumIndex, -1);
      }
    }
  }
  EXPECT_EQ(s->DroppedFiles.size(), 20u);
  // The twenty-file drop starts at cell 0, so cell 4 holds pictures[4], which is 164 pixels wide
  // (160 + 4).
  EXPECT_EQ(s->Cells[4].width, 164u) << "cell 4 holds the fifth file";
  EXPECT_EQ(s->Cells[0].height, 120u);
  EXPECT_EQ(workspace::Flames->Count(), albumCount) << "the album is left alone";
  EXPECT_EQ(workspace::frmMain->Modified, 0);
  // Cells filled beyond the grid show when it grows.
  EXPECT_FALSE(s->Panel(5)->isVisible());
  // Switching to 3 x 3 brings up cell 5, which was filled while it was hidden.
  s->cbNum()->setCurrentIndex(1);
  EXPECT_TRUE(s->Panel(5)->isVisible());
}

TEST_F(Sheet, CellsAreCopiedByDraggingAndEmptiedFromTheirMenu) {
  TfrmMltImg* s = open(3);
  auto* data = new QMimeData;
  // This mime type carries the source cell's index as text; dropping it on cell 7 copies cell 1
  // there.
  data->setData("application/x-albumdesk-sheet-cell", "1");
  drop(data, centreOf(7));
  EXPECT_EQ(s->Cells[7], s->Cells[1]);
  EXPECT_EQ(s->Image(7)->pixmap().toImage(), s->Image(1)->pixmap().toImage());
  EXPECT_TRUE(s->Cells[1].Filled()) << "the source keeps its picture";

  // Emitting the signal directly opens the cell's menu without a real right-click and records the
  // cell it is for.
  emit s->Panel(7)->customContextMenuRequested(QPoint(2, 2));
  EXPECT_EQ(s->MenuCell(), 7);
  // The popup is hidden so no menu is left open; MenuCell still tells pmDelete which cell to
  // empty.
  s->pmMulti()->hide();
  s->component<QAction>("pmDelete")->trigger();
  // An emptied cell equals a default MultiCell, and its image is hidden.
  EXPECT_EQ(s->Cells[7], MultiCell{});
  EXPECT_FALSE(s->Image(7)->isVisible());
}

// ---- saving -------------------------------------------------------------------------------------

// The output settings as the user leaves them in the dialog.
struct Chosen {
  // The fields are whether OK is pressed, the format (0 gives JPEG and 1 gives BMP in the cases
  // below), the size and the JPEG quality.
  bool confirm = true;
  int format = 0, width = 640, height = 480, quality = 80;
};
// This is global because settingsDialog is a plain function and cannot capture state; SheetSave
// resets it in its constructor.
Chosen chosen;
bool settingsDialog(QWidget*) {
  // First checks what the sheet hands in (no keep-size, no rotation, a source 640 wide, JPEG),
  // then writes the test's choices into the same shared settings.
  engine::OutputFormatSettings& s = engine::OutputFormat();
  EXPECT_EQ(s.KeepSizeAllowed, 0);
  EXPECT_EQ(s.RotationAllowed, 0);
  EXPECT_EQ(s.SourceWidth, 640);
  EXPECT_EQ(s.Format, 0);
  s.Format = chosen.format;
  s.OutputWidth = chosen.width;
  s.OutputHeight = chosen.height;
  s.JpegQuality = chosen.quality;
  // Returning false acts as a cancel, and the save then ends before any file dialog is shown.
  return chosen.confirm;
}

// Presses Stop as soon as the wait window has been shown (its showing clears the flag).
class StopOnceShown : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    // This is deferred to the next event pass, because the wait window clears AbortFlag as it is
    // shown and would undo a flag set during the Show event itself.
    if (e->type() == QEvent::Show) QTimer::singleShot(0, [] { workspace::frmWait->AbortFlag = 1; });
    // Returns false so the Show event still reaches the window.
    return false;
  }
};

class SheetSave : public Sheet {
 protected:
  // The sheet's settings dialog is swapped for settingsDialog and restored in the destructor;
  // chosen is reset so that no test inherits another's values.
  SheetSave() : previous_(cards::SetSettingsDialog(settingsDialog)) { chosen = Chosen{}; }
  ~SheetSave() override { cards::SetSettingsDialog(previous_); }
  void save() { sheet()->component<QPushButton>("btnSave")->click(); }
  std::string stored() const {
    std::string folder;
    // The folder of the last saved sheet is kept under INIT/MULTIIMAGE in the profile.
    engine::Profile->ReadString("INIT", "MULTIIMAGE", folder);
    return folder;
  }

 private:
  cards::SettingsDialog previous_;
};

TEST_F(SheetSave, NamesExtensionsAndTheRememberedFolder) {
  TfrmMltImg* s = open(4);
  const fs::path out = dir / "sheets";
  fs::create_directories(out);
  struct Case {
    int format;
    std::string typed;
    const char* proposed;
    const char* filter;
    std::string written;
  } cases[] = {
      {0, (out / "MLTIMG001").string(), "MLTIMG001", "JPEG|*.jpg", (out / "MLTIMG001.jpg").string()},
      {0, (out / "party.png").string(), "MLTIMG002", "JPEG|*.jpg", (out / "party.jpg").string()},
      {0, (out / "Big.JPG").string(), "MLTIMG002", "JPEG|*.jpg", (out / "Big.JPG").string()},
      {1, (out / "MLTIMG001.jpg").string(), "MLTIMG001", "BITMAP|*.bmp", (out / "MLTIMG001.bmp").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    chosen.format = c.format;
    // The queued answer is what a file dialog with this default extension returns for the typed
    // name.
    dialogs.queue({platform::withDefaultExt(c.typed, c.format ? "bmp" : "jpg")});
    const size_t before = dialogs.shown().size();
    save();
    ASSERT_EQ(dialogs.shown().size(), before + 1);
    const platform::FileDialogOptions& o = dialogs.shown().back().options;
    // Proposed names count past files that exist: once MLTIMG001.jpg is written the JPEG proposal
    // becomes MLTIMG002, while BMP proposes MLTIMG001 again because no such .bmp exists.
    EXPECT_EQ(o.fileName, c.proposed);
    EXPECT_EQ(o.filter, c.filter);
    // The first dialog opens on the desktop; later ones open in the folder remembered from the
    // previous save.
    EXPECT_EQ(o.initialDir, before == 0 ? workspace::DesktopDir : out.string());
    EXPECT_TRUE(fs::exists(c.written));
    EXPECT_EQ(stored(), out.string());
  }
  // The sheet itself: 640 x 480, the first picture in cell 0.
  QmHandle pic = ImageFileLoad(cases[3].written.c_str());
  ImageKindRecord info;
  ASSERT_TRUE(ImageInfo(pic, &info));
  // The sheet has the 640 x 480 size chosen in the settings.
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 480);
  ImageFree(pic);
  // Successful saves show no message box.
  EXPECT_EQ(texts(boxes), std::vector<std::string>{});
  EXPECT_TRUE(s->isEnabled());
}

// Without an output settings dialog in the program the sheet is written as the reset
// settings say: JPEG, 640 x 480.
TEST_F(SheetSave, WithoutTheSettingsDialogTheResetSettingsServe) {
  open(2);
  // With no settings dialog, the save goes straight to the file dialog; the test's dialog is put
  // back afterwards.
  cards::SettingsDialog test = cards::SetSettingsDialog(nullptr);
  const fs::path target = dir / "plain.jpg";
  dialogs.queue({target.string()});
  save();
  cards::SetSettingsDialog(test);
  ImageFileInfoRecord info;
  ASSERT_TRUE(ImageFileInfo(target.c_str(), &info));
  EXPECT_EQ(info.pictureType, QM_TYPE_JPEG);
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 480);
}

TEST_F(SheetSave, OverwriteFailureAndStop) {
  open(4);
  const fs::path target = dir / "sheet.jpg";
  struct Case {
    const char* what;
    bool confirmSettings;
    std::vector<MsgAnswer> answers;
    std::string chosenPath;
    bool stop;
    std::vector<std::string> boxes;
    bool replaced;
  } cases[] = {
      {"settings cancelled", false, {}, target.string(), false, {}, false},
      {"overwrite refused", true, {MsgAnswer::No}, target.string(), false,
       {"A file of this name already exists.\nReplace it?"}, false},
      {"stopped", true, {MsgAnswer::Yes}, target.string(), true, {"A file of this name already exists.\nReplace it?"}, false},
      {"no such folder", true, {}, (dir / "gone" / "sheet.jpg").string(), false,
       {"The file could not be saved.\n" + (dir / "gone" / "sheet.jpg").string() + ": " + std::strerror(ENOENT)},
       false},
      {"replaced", true, {MsgAnswer::Yes}, target.string(), false, {"A file of this name already exists.\nReplace it?"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the same old file and the same stored folder, so no case depends on
    // the one before it.
    adtest::writeFile(target, "the old sheet");
    EXPECT_TRUE(engine::Profile->WriteString("INIT", "MULTIIMAGE", "unchanged"));
    platform::ScriptedMessageBoxes shown;
    for (MsgAnswer a : c.answers) shown.queue(a);
    chosen.confirm = c.confirmSettings;
    // A file dialog follows only a confirmed settings dialog, so its answer is queued only then.
    if (c.confirmSettings) dialogs.queue({c.chosenPath});
    const size_t dialogsBefore = dialogs.shown().size();
    StopOnceShown stopper;
    // Only the stop case watches the wait window, so that Stop is pressed once the window appears.
    if (c.stop) workspace::frmWait->installEventFilter(&stopper);
    save();
    EXPECT_EQ(dialogs.shown().size(), dialogsBefore + (c.confirmSettings ? 1 : 0));
    EXPECT_EQ(texts(shown), c.boxes);
    EXPECT_EQ(adtest::readFile(target) != "the old sheet", c.replaced);
    // The folder is remembered only when the sheet was written.
    EXPECT_EQ(stored(), c.replaced ? dir.string() : "unchanged");
    EXPECT_FALSE(workspace::frmWait->isVisible());
    EXPECT_TRUE(sheet()->isEnabled());
  }

  // The disk fills up part-way through the sheet: the error, the old sheet as it was and
  // nothing beside it; with room again the same save succeeds.
  const fs::path full = dir / "full";
  // The disk holds 2 MiB (2 << 20 bytes); leave() then limits the free space, first to 4 KiB so
  // the sheet does not fit.
  adtest::FullDisk disk(full, 2 << 20);
  adtest::writeFile(full / "sheet.bmp", "the old sheet");
  fs::permissions(full / "sheet.bmp", fs::perms(0444));  // replaced only after the question
  disk.leave(4 << 10);
  SCOPED_TRACE(disk.how());
  chosen.format = engine::OutputFormatSettings::kBmp;
  for (bool room : {false, true}) {
    if (room) disk.leave(2 << 20);
    platform::ScriptedMessageBoxes shown;
    shown.queue(MsgAnswer::Yes);
    dialogs.queue({(full / "sheet.bmp").string()});
    save();
    const std::string replace = "A file of this name already exists.\nReplace it?";
    std::vector<std::string> expected{replace};
    if (!room) {
      // The text depends on how FullDisk limits space: with ENOSPC the program gives its own
      // wording, otherwise it gives the system text for EFBIG.
      expected.push_back("The file could not be saved.\n" + (full / "sheet.bmp").string() + ": " +
                         (std::string(disk.how()).find("ENOSPC") != std::string::npos ? "no space left on the disk"
                                                                                     : std::strerror(EFBIG)));
    }
    EXPECT_EQ(texts(shown), expected);
    EXPECT_EQ(adtest::readFile(full / "sheet.bmp") == "the old sheet", !room);
    // A successful save ends with 0644, and a failed one leaves the read-only 0444 file untouched.
    EXPECT_EQ(fs::status(full / "sheet.bmp").permissions(), fs::perms(room ? 0644 : 0444));
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(full)) names.insert(e.path().filename().string());
    // .filler is FullDisk's own file; apart from it only sheet.bmp may remain, so a failed save
    // leaves no partial file beside it.
    names.erase(".filler");
    EXPECT_EQ(names, std::set<std::string>{"sheet.bmp"});
    EXPECT_FALSE(workspace::frmWait->isVisible());
    EXPECT_TRUE(sheet()->isEnabled());
  }
}

}  // namespace
