// The program's main window on offscreen widgets, made and driven as the program does
// it: the forms made at start-up, the window's components by name, keys and the mouse,
// questions answered by script, and the picture engine reading pictures made here.
#include "workspace/frmmain.h"

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "album_fixtures.h"
#include "main_window_fixture.h"
#include "engine_fixture.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/registry_store.h"
#include "platform/scripted.h"
#include "platform/single_instance.h"
#include "platform/testsupport/widgets.h"
#include "workspace/form_position.h"
#include "workspace/frmimgprop.h"
#include "workspace/frmtitle.h"
#include "workspace/frmwait.h"
#include "workspace/icons.h"
#include "engine/image_ope.h"
#include "engine/lang.h"
#include "engine/name_list.h"
#include "engine/profile.h"
#include "workspace/program.h"
#include "workspace/sframe.h"

using namespace workspace;
using platform::MsgAnswer;
namespace fs = std::filesystem;

namespace {

// Notes when its object is shown.
struct ShowSpy : QObject {
  // The flag belongs to the caller and is only ever set, never cleared. Returning false lets the
  // show event still reach the object.
  bool* shown;
  ShowSpy(QObject* parent, bool* flag) : QObject(parent), shown(flag) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Show) *shown = true;
    return false;
  }
};

// The forms in the order start-up is expected to make them. The whole list is compared against
// what the fixture recorded, so a form missing, added or moved fails the test.
const char* const kForms[] = {"frmMain",   "frmView",   "frmViewBtn",  "frmTitle", "frmAuto",   "frmWait",
                              "frmAvCtl",  "frmVarnDev", "frmImgFmt",  "frmMovie", "frmHTML",   "frmTiView",
                              "frmAutoSave", "frmSSTime", "frmImgProp", "frmMltImg"};

TEST_F(MainWindow, StartsWithTheSixteenFormsInOrderAndTheExportPage) {
  start();
  // The whole sequence must match, its length included.
  EXPECT_EQ(order, std::vector<std::string>(std::begin(kForms), std::end(kForms)));
  // Every later form found its texts: the about window is dressed from the table.
  EXPECT_EQ(frmTitle->findChild<QLabel*>("lblVerNum")->text(), engine::Lang->GetMsg("frmTitle") + "Version 1.5.0.2");
  // The program's table of windows must point at the very forms the fixture holds.
  EXPECT_EQ(ProgramWindows().frmMain, frmMain);
  EXPECT_EQ(ProgramWindows().frmAvCtl, frmAvCtl);
  EXPECT_EQ(frmMain->windowTitle(), engine::Lang->GetMsg("TI_MAIN"));
  EXPECT_EQ(platform::applicationTitle(), msg("TI_MAIN"));
  EXPECT_FALSE(frmTitle->isVisible());
  // Nothing was stored for frmMain, so the window keeps its own size of 600 x 450.
  EXPECT_EQ(frmMain->size(), QSize(600, 450));
  // Page 0 is the export page. That is why the import icon is hidden and export icon 7 is shown.
  EXPECT_EQ(frmMain->IconPage, 0);
  EXPECT_FALSE(frmMain->ImportIcons().Icon(0)->image()->isVisible());
  EXPECT_TRUE(frmMain->ExportIcons().Icon(7)->image()->isVisible());
  EXPECT_EQ(frmMain->ExportIcons().Icon(2)->label()->text(), engine::Lang->GetMsg("IC_MAIL"));
  EXPECT_EQ(frmMain->Modified, 0);
  // WorkDir ends in a slash. The tests rely on this when they build paths such as WorkDir +
  // "temp.yuv".
  EXPECT_EQ(WorkDir, (adtest::testDir() / "Documents/ZEB").string() + "/");
  EXPECT_TRUE(fs::is_directory(WorkDir));
  // Commands of later parts of the program are there, disabled.
  for (const char* name : {"mnuCapture", "mnuMulti", "mnuHTML", "mnuMovie", "mnuFmt",
                           "mnuTitleImage", "mnuView"}) {
    EXPECT_FALSE(action(name)->isEnabled()) << name;
  }
  for (const char* name : {"mnuExit", "mnuDelete", "mnuAllSel", "mnuInv", "mnuKey", "mnuAbout", "mnuNew",
                           "mnuAlbumOpen", "mnuImgOpen", "mnuAlbumSave", "mnuImgSave", "mnuMail", "mnuCut", "mnuCopy", "mnuPaste"})
    EXPECT_TRUE(action(name)->isEnabled()) << name;
}

// The counter is only set to 0 at start-up when its key is already there; start-up never makes the
// key itself.
TEST_F(MainWindow, MailCounterIsResetOnlyWhenItsKeyExists) {
  platform::RegistryStore store;
  start();
  // The first start left no key behind, so opening it fails.
  EXPECT_FALSE(store.open(platform::RegRoot::LocalMachine, "Software\\ZEB\\RLM"));  // never made
  // The key is made with a count of 3. The restart must then find it and write 0.
  ASSERT_TRUE(store.create(platform::RegRoot::LocalMachine, "Software\\ZEB\\RLM")->writeDword("TIMES", 3));
  restart();
  EXPECT_EQ(store.open(platform::RegRoot::LocalMachine, "Software\\ZEB\\RLM")->readDword("TIMES"), 0u);
}

// Settings that cannot be kept (a read-only settings file) are told once a session, with
// the file's path, however many writes fail; a new session tells again.
TEST_F(MainWindow, SettingsThatCannotBeKeptAreToldOnceASession) {
  start();
  // The once-a-session notice is reset so that nothing start-up may have told swallows the notice
  // this test waits for.
  ResetSettingsNotice();
  // The write happens while the file is still writable, so the file exists before its mode is made
  // read-only.
  ASSERT_TRUE(engine::Profile->WriteInt("INIT", "SLIDESHOW", 3));
  ::chmod(engine::Profile->SettingsPath().c_str(), 0444);
  const size_t before = boxes.shown().size();
  SaveFormPosition(frmMain, *engine::Profile);  // four values
  SaveFormPosition(frmMain, *engine::Profile);
  // Two saves of four values each are eight failed writes, yet only one box is shown.
  ASSERT_EQ(boxes.shown().size(), before + 1);
  // The notice names the file and why it could not be written.
  EXPECT_EQ(boxes.shown().back().text, engine::Lang->GetMsg("MSG_INI_ERR").toStdString() + "\n" + engine::Profile->SettingsPath() +
                                           engine::Lang->GetMsg("MSG_SAVE_WHY").toStdString() +
                                           engine::Lang->GetMsg("MSG_ERR_ACCESS").toStdString());
  // A failure told no more this session is not told later as the reason of another save.
  EXPECT_EQ(engine::SaveFailedMessage(*engine::Lang), engine::Lang->GetMsg("MSG_SAVE_ERR").toStdString());
  // Without this, an empty MSG_INI_ERR text could let the comparison above pass on nothing.
  EXPECT_FALSE(engine::Lang->GetMsg("MSG_INI_ERR").isEmpty());
  EXPECT_EQ(boxes.shown().back().icon, platform::MsgIcon::Warning);
  // After a reset the next failure is told again, as it would be in a new session.
  ResetSettingsNotice();
  SaveFormPosition(frmMain, *engine::Profile);
  EXPECT_EQ(boxes.shown().size(), before + 2);
  ::chmod(engine::Profile->SettingsPath().c_str(), 0644);
}

// K1 hides the title picture, K2 hides capture, and KMS hides both. K9 shows both and sets the
// diagnostic flag. A lower-case k1, K0 and a table with no model row hide nothing.
TEST_F(MainWindow, ModelTextHidesCaptureAndTitlePictures) {
  struct Case {
    const char* model;  // nullptr: no row
    bool capture, title, diagnostic;
  };
  for (const Case& c : {Case{"K1", false, true, false}, Case{"K2", true, false, false}, Case{"KMS", false, false, false},
                        Case{"K9", true, true, true}, Case{"k1", true, true, false}, Case{"K0", true, true, false},
                        Case{nullptr, true, true, false}}) {
    SCOPED_TRACE(c.model ? c.model : "(none)");
    restart([&] {
      // The caption table gets a single tab-separated row ending in CR LF, or nothing at all. It
      // is parsed in the restart hook, so it is in place before the main window reads it.
      engine::Lang->ParseCaptions(c.model ? std::string("PrgLevel\tMODEL_ID\t") + c.model + "\r\n" : std::string());
    });
    EXPECT_EQ(action("mnuCapture")->isVisible(), c.capture);
    // Hiding the capture command also marks import icon 2 unavailable. Hiding the title command
    // does the same to export icon 7, whose picture is hidden as well.
    EXPECT_EQ(frmMain->ImportIcons().Icon(2)->available, c.capture);
    EXPECT_EQ(action("mnuTitleImage")->isVisible(), c.title);
    EXPECT_EQ(frmMain->ExportIcons().Icon(7)->available, c.title);
    EXPECT_EQ(frmMain->ExportIcons().Icon(7)->image()->isVisible(), c.title);
    EXPECT_EQ(DiagnosticFlag.load(), c.diagnostic ? 1 : 0);
    // The import icons sit on page 1, so the capture icon's picture is only looked at once that
    // page is shown.
    frmMain->ShowIconPage(1);
    EXPECT_EQ(frmMain->ImportIcons().Icon(2)->image()->isVisible(), c.capture);
  }
}

TEST_F(MainWindow, HelpFileFollowsTheLanguage) {
  struct Case {
    int language;
    const char* file;
  };
  // The last case gives a raw language number and expects the same file as the Japanese case.
  for (const Case& c : {Case{engine::kJapanese, "wro10j35.chm"}, Case{engine::kFrench, "wro10f35.chm"}, Case{engine::kEnglish, "wro10e35.chm"},
                        Case{0x0411, "wro10j35.chm"}}) {
    SCOPED_TRACE(c.file);
    restart([&] {
      engine::Lang->SetLanguage(c.language);
      // AppDir is set in the hook because HelpFile is built from it at start-up.
      AppDir = adtest::testDir().string() + "/";
    });
    EXPECT_EQ(frmMain->HelpFile, AppDir + c.file);
    // No such file: the user is told that no help is installed, and where it was looked for.
    boxes.queue(platform::MsgAnswer::Ok);
    action("mnuKey")->trigger();
    EXPECT_TRUE(launcher.documents().empty());
    ASSERT_FALSE(boxes.shown().empty());
    EXPECT_EQ(boxes.shown().back().text, msg("MSG_NOHELP") + "\n" + frmMain->HelpFile);
    EXPECT_EQ(boxes.shown().back().icon, platform::MsgIcon::Information);
    const size_t told = boxes.shown().size();
    // Once the file exists the same command opens it and shows no box.
    adtest::writeFile(frmMain->HelpFile, "help");
    action("mnuKey")->trigger();
    ASSERT_EQ(launcher.documents().size(), 1u);
    EXPECT_EQ(launcher.documents()[0], frmMain->HelpFile);
    EXPECT_EQ(boxes.shown().size(), told);
    fs::remove(frmMain->HelpFile);
    // The recorded documents are cleared so that the next case's check for exactly one document
    // counts only its own.
    const_cast<std::vector<std::string>&>(launcher.documents()).clear();
  }
}

// A help file that is there goes to the desktop's opener (a stand-in first on PATH); when
// nothing opens it the user is told, with the file named.
TEST_F(MainWindow, HelpThatNothingOpensIsTold) {
  start();
  // setLauncher hands back the launcher that was in use. It is put back at the end, so later tests
  // record again.
  platform::Launcher* recording = platform::setLauncher(nullptr);  // the system's own
  adtest::StandInProgram opener("xdg-open");
  frmMain->HelpFile = (adtest::testDir() / "wro10e35.chm").string();
  boxes.queue(platform::MsgAnswer::Ok);
  action("mnuKey")->trigger();  // no such file: nothing is started, and that is told
  // The wait gives an opener that was wrongly started time to show up in the runs.
  QTest::qWait(200);
  EXPECT_TRUE(opener.runs().empty());
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown().back().text, msg("MSG_NOHELP") + "\n" + frmMain->HelpFile);
  adtest::writeFile(frmMain->HelpFile, "help");
  struct Case {
    const char* commands;
    const char* told;  // the message key of the box; nullptr: none
  };
  // The exit code of the opener decides the outcome: 0 tells nothing, 3 tells MSG_OPEN_NOPROGRAM
  // and 4 tells MSG_OPEN_FAILED.
  const Case cases[] = {{"exit 0", nullptr}, {"exit 3", "MSG_OPEN_NOPROGRAM"}, {"exit 4", "MSG_OPEN_FAILED"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].commands);
    opener.then(cases[i].commands);
    // An answer is queued only where a box is expected, so boxes.unanswered() at the end catches a
    // box that should not have come.
    if (cases[i].told) boxes.queue(platform::MsgAnswer::Ok);
    const size_t shown = boxes.shown().size();
    action("mnuKey")->trigger();
    // The opener runs apart from the program, so the test waits for it. The runs add up over the
    // cases, which is why case i expects i + 1 runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opener.runs().size() == i + 1; }, 30000)) << "the opener never ran";
    EXPECT_EQ(opener.runs().back(), std::vector<std::string>{frmMain->HelpFile});
    if (cases[i].told) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.shown().size() == shown + 1; }, 30000)) << "nothing was told";
      EXPECT_EQ(boxes.shown().back().text, msg(cases[i].told) + "\n" + frmMain->HelpFile);
      EXPECT_EQ(boxes.shown().back().icon, platform::MsgIcon::Stop);
    } else {
      // The wait gives a box that should not come time to appear before the count is checked.
      QTest::qWait(300);
      EXPECT_EQ(boxes.shown().size(), shown);
    }
  }
  EXPECT_EQ(boxes.unanswered(), 0);
  platform::setLauncher(recording);
}

TEST_F(MainWindow, StoredPlaceIsUsedAndClosingSavesIt) {
  // The four values are written in the hook, before the main window loads its place.
  start([] {
    ASSERT_TRUE(engine::Profile->WriteInt("frmMain", "Top", 40));
    ASSERT_TRUE(engine::Profile->WriteInt("frmMain", "Left", 30));
    ASSERT_TRUE(engine::Profile->WriteInt("frmMain", "Width", 500));
    ASSERT_TRUE(engine::Profile->WriteInt("frmMain", "Height", 380));
  });
  EXPECT_EQ(QRect(frmMain->pos(), frmMain->size()), QRect(30, 40, 500, 380));
  frmMain->resize(520, 400);
  // Removing the file leaves in it only what closing writes. The key order checked below then
  // comes from that save alone.
  fs::remove(engine::Profile->SettingsPath());
  // The album is unchanged, so the only question is whether to quit, and Yes answers it.
  boxes.queue(MsgAnswer::Yes);
  frmMain->closeForm();
  int32_t v = 0;
  ASSERT_TRUE(engine::Profile->ReadInt("frmMain", "Width", v));
  EXPECT_EQ(v, 520);
  const std::string ini = adtest::readFile(engine::Profile->SettingsPath());
  EXPECT_LT(ini.find("Top="), ini.find("Left="));
  EXPECT_LT(ini.find("Left="), ini.find("Height="));
  EXPECT_LT(ini.find("Height="), ini.find("Width="));
}

TEST_F(MainWindow, SelectionByClickShiftCtrlAndRubberBand) {
  start();
  // Nine pictures in three columns make three rows: cells 0 to 2, 3 to 5 and 6 to 8.
  addPictures(9);  // three columns in a 450-pixel view
  QWidget* box = named("sbTNBox");
  // The click lands at (40, 40) inside the cell.
  auto click = [&](int i, Qt::KeyboardModifiers m) { QTest::mouseClick(cell(i), Qt::LeftButton, m, QPoint(40, 40)); };
  // The band is drawn with one press, a single move with the left button held sent straight to the
  // grid, and a release.
  auto band = [&](QPoint from, QPoint to) {
    QTest::mousePress(box, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), box->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(box, &move);
    QTest::mouseRelease(box, Qt::LeftButton, {}, to);
  };
  struct Case {
    const char* name;
    std::function<void()> gesture;
    std::set<int> expected;
  };
  // The cases follow one another, each starting from the selection the one before left. A shift
  // click from 4 to 6 takes 4, 5 and 6; a ctrl click adds 0; a ctrl click on 5 takes it out again.
  const Case cases[] = {
      {"click", [&] { click(4, Qt::NoModifier); }, {4}},
      {"shift", [&] { click(6, Qt::ShiftModifier); }, {4, 5, 6}},
      {"ctrl", [&] { click(0, Qt::ControlModifier); }, {0, 4, 5, 6}},
      {"ctrl again", [&] { click(5, Qt::ControlModifier); }, {0, 4, 6}},
      // Centres lie at x 60, 178, 296 and y 55, 163, 271.
      {"band from the lower right", [&] { band(QPoint(358, 270), QPoint(150, 50)); }, {1, 2, 4, 5}},
      {"band across one row", [&] { band(QPoint(358, 270), QPoint(150, 100)); }, {4, 5}},
      {"band over nothing", [&] { band(QPoint(358, 330), QPoint(358, 340)); }, {}},
      {"band beyond the view stops at its edge", [&] { band(QPoint(10, 10), QPoint(200, 2000)); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first band spans x 150 to 358 and y 50 to 270. It holds the centres at x 178 and 296 and
    // at y 55 and 163, which are cells 1, 2, 4 and 5.
    c.gesture();
    EXPECT_EQ(selected(), c.expected);
    EXPECT_EQ(album().SelectedCount(), static_cast<int>(c.expected.size()));
    // The band's shape must be hidden again after every gesture.
    EXPECT_FALSE(named("shRect")->isVisible());
  }
}

TEST_F(MainWindow, DeleteKeyAsksAndRemovesThePicturesWithTheirFiles) {
  start();
  addPictures(5);
  std::vector<engine::FlameInfo> before;
  // The records are copied before deleting, so the file paths of the deleted pictures can still be
  // checked afterwards.
  for (int i = 0; i < 5; ++i) before.push_back(*album().Record(i));
  // Modified is cleared so that the check at the end shows that deleting set it.
  frmMain->Modified = 0;

  QTest::keyClick(frmMain, Qt::Key_Delete);  // nothing selected: nothing asked
  EXPECT_TRUE(boxes.shown().empty());

  album().SelectRange(1, 2);
  boxes.queue(MsgAnswer::No);
  QTest::keyClick(frmMain, Qt::Key_Delete);
  // The question puts the number of selected pictures, here 2, between the two texts.
  ASSERT_EQ(boxTexts(), (std::vector<std::string>{msg("MSG_DEL1") + "2" + msg("MSG_DEL2")}));
  EXPECT_EQ(boxes.shown()[0].icon, platform::MsgIcon::Question);
  EXPECT_EQ(album().Count(), 5);

  boxes.queue(MsgAnswer::Yes);
  QTest::keyClick(frmMain, Qt::Key_Delete);
  ASSERT_EQ(album().Count(), 3);
  // The pictures after the deleted ones move up: the old index 3 is now index 1.
  EXPECT_EQ(*album().Record(1), before[3]);
  for (int gone : {1, 2}) {
    EXPECT_FALSE(fs::exists(before[static_cast<size_t>(gone)].workPath));
    EXPECT_FALSE(fs::exists(before[static_cast<size_t>(gone)].thumbPath));
  }
  // The files of the pictures that stay are left alone.
  EXPECT_TRUE(fs::exists(before[3].thumbPath));
  EXPECT_EQ(frmMain->Modified, 1);
  EXPECT_TRUE(frmMain->isEnabled());
}

TEST_F(MainWindow, ShortcutsTestTheirOwnConditionsWhateverTheMenuShowedLast) {
  start();
  // Ctrl+A on an empty album selects nothing and must not fail.
  QTest::keyClick(frmMain, Qt::Key_A, Qt::ControlModifier);  // an empty album: nothing to select
  addPictures(4);
  auto* edit = named<QMenu>("mnuEdit");
  // Opening the Edit menu with nothing selected disables Delete and Invert for as long as the menu
  // is shown.
  edit->popup(frmMain->mapToGlobal(QPoint(10, 10)));  // opened with nothing selected
  EXPECT_FALSE(action("mnuDelete")->isEnabled());
  EXPECT_FALSE(action("mnuInv")->isEnabled());
  EXPECT_TRUE(action("mnuAllSel")->isEnabled());
  edit->hide();
  // Once the menu is closed Delete is enabled again, so the shortcut can make its own check.
  EXPECT_TRUE(action("mnuDelete")->isEnabled());

  QTest::keyClick(frmMain, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(selected(), (std::set<int>{0, 1, 2, 3}));
  boxes.queue(MsgAnswer::No);
  QTest::keyClick(frmMain, Qt::Key_Delete);  // reaches Delete although the menu showed it disabled
  EXPECT_EQ(boxes.shown().size(), 1u);

  edit->popup(frmMain->mapToGlobal(QPoint(10, 10)));  // opened with a selection
  album().SelectAll(false);
  edit->hide();
  // Delete was enabled when the menu opened, but nothing is selected now, so no question is asked.
  QTest::keyClick(frmMain, Qt::Key_Delete);  // enabled when it was opened, nothing selected now
  EXPECT_EQ(boxes.shown().size(), 1u);
  // Invert with nothing selected leaves the selection empty rather than selecting every picture.
  action("mnuInv")->trigger();
  EXPECT_TRUE(selected().empty());

  auto* exportMenu = named<QMenu>("mnuExport");
  exportMenu->popup(frmMain->mapToGlobal(QPoint(10, 10)));
  EXPECT_FALSE(action("mnuMovie")->isEnabled());  // a later command stays disabled
  exportMenu->hide();
  EXPECT_FALSE(action("mnuMovie")->isEnabled());
}

TEST_F(MainWindow, WheelScrollsOneStepPerNotchAndStopsAtTheEnds) {
  start();
  addPictures(30);
  QScrollBar* bar = named<QScrollArea>("sbTN")->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  // The range must be well beyond the 60 of one notch, so no case runs into the end by accident.
  ASSERT_GT(bar->maximum(), 300);
  QWidget* view = named<QScrollArea>("sbTN")->viewport();
  // Each call sends one wheel event with the given vertical angle to the grid's viewport. 120 is
  // one notch and moves the bar by 60.
  auto wheel = [&](int delta) {
    QWheelEvent e(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &e);
  };
  struct Case {
    const char* name;
    int start;
    std::vector<int> deltas;
    int expected;  // -1: the range
  };
  const Case cases[] = {
      {"one notch down", 0, {-120}, 60},
      {"one notch up", 120, {120}, 60},
      {"small steps add up to one notch", 0, {-40, -40, -40}, 60},
      {"small steps short of a notch", 0, {-40, -40}, 0},
      {"a turn back starts afresh", 0, {-60, 60, -60}, 0},
      {"no movement", 60, {0}, 60},
      {"up at the top", 0, {120}, 0},
      {"up near the top", 30, {120}, 0},
      {"down at the end", -1, {-120}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A step against the case's first direction throws away any rest left over from the case
    // before. The bar is set afterwards, so the scrolling this step does is overwritten.
    frmMain->CMMouseWheel(c.deltas.front() > 0 ? -1000 : 1000);  // forget any rest
    bar->setValue(c.start < 0 ? bar->maximum() : c.start);
    for (int d : c.deltas) wheel(d);
    EXPECT_EQ(bar->value(), c.expected < 0 ? bar->maximum() : c.expected);
  }
  // The wheel over the icon bar scrolls the grid too.
  bar->setValue(0);
  QWheelEvent e(QPointF(50, 300), named("pnlIco")->mapToGlobal(QPointF(50, 300)), QPoint(), QPoint(0, -120),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  // The event goes to the bar's page image, with its position taken in the icon bar, and the grid
  // moves one notch.
  QApplication::sendEvent(named("imgPageR"), &e);
  EXPECT_EQ(bar->value(), 60);
}

TEST_F(MainWindow, ClosingAsksToSaveAModifiedAlbumThenWhetherToQuit) {
  struct Case {
    const char* name;
    bool modified;
    int pictures;
    std::vector<MsgAnswer> answers;
    std::vector<const char*> asked;
    bool closed;
    bool saved = false;  // the save dialog names a file (else it is cancelled)
  };
  // A modified album with pictures is asked about first; an empty album goes straight to the quit
  // question. Saving leads on to the quit question only when the save dialog names a file.
  const Case cases[] = {
      {"modified: no, no", true, 1, {MsgAnswer::No, MsgAnswer::No}, {"save", "close"}, false},
      // The save asked for did not happen: closing would delete the only copies.
      {"modified: yes, cancelled", true, 1, {MsgAnswer::Yes}, {"save"}, false},
      {"modified: yes, saved, no", true, 1, {MsgAnswer::Yes, MsgAnswer::No}, {"save", "close"}, false, true},
      {"modified: yes, saved, yes", true, 1, {MsgAnswer::Yes, MsgAnswer::Yes}, {"save", "close"}, true, true},
      {"modified: no, yes", true, 2, {MsgAnswer::No, MsgAnswer::Yes}, {"save", "close"}, true},
      {"unchanged: yes", false, 2, {MsgAnswer::Yes}, {"close"}, true},
      {"modified but empty: yes", true, 0, {MsgAnswer::Yes}, {"close"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new main window, so the boxes and the album of one case do not carry
    // over to the next.
    restart();
    addPictures(c.pictures);
    frmMain->Modified = c.modified ? 1 : 0;
    for (MsgAnswer a : c.answers) boxes.queue(a);
    // The case's index, taken from its place in the array, gives each case a file of its own.
    const fs::path saveTo = adtest::testDir() / (std::to_string(&c - cases) + ".qla");
    if (c.saved) dialogs.queue({saveTo.string()});
    const size_t before = boxes.shown().size();
    action("mnuExit")->trigger();
    std::vector<std::string> asked;
    // Only the boxes this case showed are collected.
    for (size_t i = before; i < boxes.shown().size(); ++i) asked.push_back(boxes.shown()[i].text);
    std::vector<std::string> expected;
    for (const char* a : c.asked)
      expected.push_back(std::string(a) == "save" ? msg("MSG_SAVE1") + "\n" + msg("MSG_SAVE2") : msg("MSG_CLOSE"));
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(frmMain->isVisible(), !c.closed);
    // Every answer queued must have been used, so a question that never came fails the case.
    EXPECT_EQ(boxes.answersLeft(), 0u);
    // Closing leaves the album's pictures in place, whether the window closed or not.
    EXPECT_EQ(album().Count(), c.pictures);
  }
}

TEST_F(MainWindow, ShutDownLeavesNoWorkingFilesAndReleasesTheLock) {
  start();
  addPictures(3);
  // An upper-case working name, a file with a longer name and a folder: the name only is checked,
  // alongside the capture file added below.
  adtest::writeFile(WorkDir + "ZBMupper.jpg", "x");
  adtest::writeFile(WorkDir + "kbx40.ini.keep", "keep");
  fs::create_directories(WorkDir + "zbmfolder");
  fs::copy_file(enginetest::yuvFile("frame.yuv", 720, 480, 90, 128, 128), WorkDir + "temp.yuv");
  // The frame message adds temp.yuv as a fourth picture. That file is the last capture file, which
  // the quit must remove.
  platform::sendMessage(frmMain, platform::WM_CAPTURE_FRAME, 1, 0);
  ASSERT_EQ(album().Count(), 4);
  QGuiApplication::clipboard()->setText("ours");
  // No turns down saving; Yes agrees to quit.
  boxes.queue(MsgAnswer::No);
  boxes.queue(MsgAnswer::Yes);
  action("mnuExit")->trigger();
  ASSERT_FALSE(frmMain->isVisible());
  for (const auto& e : fs::directory_iterator(WorkDir)) {
    const std::string name = e.path().filename().string();
    // Any regular file whose name starts with zbm or ZBM must be gone.
    EXPECT_FALSE(e.is_regular_file() && (name.rfind("zbm", 0) == 0 || name.rfind("ZBM", 0) == 0)) << name;
  }
  EXPECT_TRUE(fs::exists(WorkDir + "kbx40.ini.keep"));
  EXPECT_TRUE(fs::is_directory(WorkDir + "zbmfolder"));
  EXPECT_FALSE(fs::exists(WorkDir + "temp.yuv"));  // the last capture file
  EXPECT_FALSE(QGuiApplication::clipboard()->ownsClipboard() && QGuiApplication::clipboard()->text() == "ours");
  // Another lock taken after the quit must succeed, which shows the program let go of its own.
  platform::SingleInstanceLock next;
  EXPECT_EQ(next.acquire(), platform::SingleInstanceLock::Result::Acquired);
}

TEST_F(MainWindow, StartUpRemovesWhatKilledSavesLeftInTheWorkFolder) {
  const std::string work = platform::workDir();
  fs::create_directories(work);
  adtest::writeFile(work + "notes.tmp", "the user's");
  // A capture file whose save was killed half-way, and a save still at work (another
  // program's, or one of this program's that outlives it).
  adtest::ChildSave killed(work + "temp.dvf");
  ASSERT_FALSE(killed.temporary().empty());
  killed.kill();
  // A second save keeps writing while the program starts, so its temporary file must stay.
  adtest::ChildSave live(work + "zbm1000.jpg", 4096);
  ASSERT_TRUE(fs::exists(killed.temporary()));
  start();
  EXPECT_FALSE(fs::exists(killed.temporary()));
  EXPECT_TRUE(fs::exists(live.temporary()));
  EXPECT_EQ(adtest::readFile(work + "notes.tmp"), "the user's");
  // The live save still finishes after start-up has run.
  EXPECT_TRUE(live.finish());
}

// A copy of the program that was killed leaves its working copies, thumbnails and other
// work files; enough of them take every working name. The next start removes them, so
// pictures can be added again; any other file in the work folder stays, however alike its
// name.
TEST_F(MainWindow, StartUpRemovesWhatEndedCopiesLeftAndNothingElse) {
  const std::string work = platform::workDir();
  fs::create_directories(work);
  // to_string(1000 + i).substr(1) gives "000" to "999". The names therefore run from zbm1000 to
  // zbm1999, each with a .jpg and a TN.bmp.
  for (int i = 0; i < 1000; ++i) {
    const std::string base = work + "zbm1" + std::to_string(1000 + i).substr(1);
    adtest::writeFile(base + ".jpg", "");
    adtest::writeFile(base + "TN.bmp", "");
  }
  // These are removed at start-up. The kept list differs from them in case, extension, number of
  // digits or suffix.
  const char* const left[] = {"zbm1042.DVF", "zbm1043.bmp", "zbmt.jpg", "zbmt.", "zbmt0007.dvf",
                              "zbmA1b2C3.jpg", "zbmview.bmp", "MVTMP001.BMP", "MVTMP999.BMP", "tmp.bmp",
                              "tn.jpg", "temp.jpg", "temp.dvf", "temp.yuv"};
  const char* const kept[] = {"zbm1000 (2).jpg", "zbm1000.jpeg", "zbm10000.jpg", "zbm1000TN.bmp.bak",
                              "zbm1000TN.png", "zbm1000.j", "zbmt.jpeg", "zbmt007.dvf", "zbmview.png",
                              "mvtmp001.bmp", "MVTMP0001.BMP", "MVTMP001.BMP.txt", "temp.jpeg", "Temp.dvf",
                              "kbx40.ini", "IMG_LIST.DAT", "WRO_TI.DAT", "err_pct.dat", "notes.txt"};
  for (const char* name : left) adtest::writeFile(work + name, "left");
  for (const char* name : kept) adtest::writeFile(work + name, "the user's");
  fs::create_directories(work + "zbmt.dir");  // a folder is no work file
  // Before start-up every working name is taken, so MakeTempName returns no name.
  ASSERT_EQ(engine::CImageOpe(nullptr, nullptr).MakeTempName(0), "") << "a working name is free";
  start();
  std::set<std::string> stays(std::begin(kept), std::end(kept));
  // Apart from the kept files, these two names are the only entries that may remain.
  stays.insert({"ZEBStillImageApp4", "zbmt.dir"});
  for (const auto& e : fs::directory_iterator(work)) {
    EXPECT_TRUE(stays.count(e.path().filename().string())) << e.path().filename() << " was left";
  }
  for (const char* name : kept) EXPECT_EQ(adtest::readFile(work + name), "the user's") << name;
  EXPECT_TRUE(fs::is_directory(work + "zbmt.dir"));
  // With the names free again, two pictures can be added; the second one's thumbnail is
  // zbm1001TN.bmp.
  addPictures(2);
  EXPECT_EQ(album().Count(), 2);
  EXPECT_TRUE(fs::exists(work + "zbm1001TN.bmp"));
}

// Movie frames are work files too: a normal quit removes any that a movie left.
TEST_F(MainWindow, QuitRemovesMovieFrames) {
  start();
  adtest::writeFile(WorkDir + "MVTMP001.BMP", "a frame");
  adtest::writeFile(WorkDir + "MVTMP002.BMP", "a frame");
  // The album is unchanged, so only the quit question is asked.
  boxes.queue(MsgAnswer::Yes);
  action("mnuExit")->trigger();
  ASSERT_FALSE(frmMain->isVisible());
  EXPECT_FALSE(fs::exists(WorkDir + "MVTMP001.BMP"));
  EXPECT_FALSE(fs::exists(WorkDir + "MVTMP002.BMP"));
}

TEST_F(MainWindow, PictureReportsFillTheAlbumWithoutGaps) {
  start();
  addPictures(2);
  const std::string refreshed = adtest::writePicture(adtest::testDir() / "new" / "zbm1900TN.bmp", Qt::magenta);
  // The handler reads the thumbnail path and the title number from ImageOpe, so both are set
  // before the message is sent.
  ImageOpe->ThumbnailPath = refreshed;
  ImageOpe->TitleNumber = 7;
  // An index that holds a picture: its record and thumbnail are replaced.
  platform::sendMessage(frmMain, platform::WM_IMAGE_INFO, 1, 0);
  EXPECT_EQ(album().Count(), 2);
  EXPECT_EQ(album().Record(1)->titleNo, 7);
  EXPECT_EQ(album().Cell(1)->picture()->pixmap().toImage().pixel(5, 5), QColor(Qt::magenta).rgb());
  // An index beyond the end: the picture goes to the end.
  platform::sendMessage(frmMain, platform::WM_IMAGE_INFO, 9, 0);
  ASSERT_EQ(album().Count(), 3);
  EXPECT_EQ(album().Record(2)->thumbPath, refreshed);
  // Neither the limit itself nor -1 adds anything.
  platform::sendMessage(frmMain, platform::WM_IMAGE_INFO, engine::kAlbumLimit, 0);
  platform::sendMessage(frmMain, platform::WM_IMAGE_INFO, -1, 0);
  EXPECT_EQ(album().Count(), 3);
  // The last picture is scrolled to.
  addPictures(20);
  QScrollBar* bar = named<QScrollArea>("sbTN")->verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  // Adding pictures leaves the grid scrolled to the end.
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(MainWindow, CaptureFilesAreAddedAtTheEnd) {
  start();
  addPictures(2);
  struct Case {
    platform::WPARAM which;
    const char* file;
    bool valid;
  };
  // Frames sent with 1 and with 7 are both taken. The temp.dvf case writes a file that is no
  // frame, and the album must refuse it.
  for (const Case& c : {Case{1, "temp.yuv", true}, Case{7, "temp.yuv", true}, Case{0, "temp.dvf", false}}) {
    SCOPED_TRACE(std::string(c.file) + (c.valid ? "" : " (not a frame)"));
    if (c.valid) {
      fs::copy_file(enginetest::yuvFile("frame.yuv", 720, 480, 200, 128, 128), WorkDir + c.file,
                    fs::copy_options::overwrite_existing);
    } else {
      adtest::writeFile(WorkDir + c.file, "not a frame");
    }
    const int count = album().Count();
    // The message's result tells whether the album took the file.
    EXPECT_EQ(platform::sendMessage(frmMain, platform::WM_CAPTURE_FRAME, c.which, 0), c.valid ? 1 : 0)
        << "says whether the album took it";
    // The file is noted as the last capture file even when the album refused it.
    EXPECT_EQ(frmMain->LastCaptureFile, WorkDir + c.file);
    ASSERT_EQ(album().Count(), count + (c.valid ? 1 : 0));
    if (c.valid) {
      const engine::FlameInfo& r = *album().Record(count);
      EXPECT_EQ(r.type, engine::kTypeYuvFrame);
      EXPECT_EQ(QSize(r.width, r.height), QSize(720, 480));
      EXPECT_TRUE(fs::exists(r.thumbPath));
      // A 720 x 480 frame at 100 wide is 480 * 100 / 720 = 66.67 high, which becomes 66.
      EXPECT_EQ(album().Cell(count)->picture()->pixmap().size(), QSize(100, 66));  // 720 x 480 at 100 wide
    }
  }
}

TEST_F(MainWindow, CommandLineFileIsOpenedOnceTheWindowIsShown) {
  struct Case {
    const char* name;
    std::string cmdLine;
    int pictures;
    bool waitShown;
  };
  // The folder and the file name both hold blanks, so the command line is one path with spaces in
  // it.
  const std::string picture = adtest::writePicture(adtest::testDir() / "My Pictures" / "trip one.bmp", Qt::green);
  const Case cases[] = {
      {"a path with blanks", picture, 1, true},
      {"the same path in quotes names no file", "\"" + picture + "\"", 0, true},
      {"none", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool waitShown = false;
    const size_t shown = boxes.shown().size();
    restart([&] {
      CmdLine = c.cmdLine;
      // The spy is put in place in the hook, before the window is shown, so it cannot miss the
      // wait window.
      frmWait->installEventFilter(new ShowSpy(frmWait, &waitShown));
      EXPECT_EQ(album().Count(), 0);  // nothing before the window is shown
    });
    EXPECT_EQ(album().Count(), c.pictures);
    // The wait window appears only when there is a command line.
    EXPECT_EQ(waitShown, c.waitShown);
    EXPECT_FALSE(frmWait->isVisible());
    if (c.pictures) {
      EXPECT_EQ(album().Record(0)->sourceSize, fs::file_size(picture));
    }
    // A file that cannot be opened is named.
    std::vector<std::string> named;
    // A box is expected only when there was a command line and nothing was added, and its text
    // names that command line.
    if (!c.cmdLine.empty() && !c.pictures) named.push_back(msg("MSG_NOTADDED") + "\n" + c.cmdLine);
    const std::vector<std::string> texts = boxTexts();
    // Only the boxes shown by this case are compared.
    EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(shown), texts.end()), named);
    EXPECT_EQ(frmMain->Modified, c.pictures);  // the engine marked it
  }
}

TEST_F(MainWindow, SelectionTestOfTheExportsAndTheAlbumFullMessage) {
  start();
  EXPECT_FALSE(frmMain->CheckSelection());  // empty: silently
  EXPECT_TRUE(boxes.shown().empty());
  addPictures(3);
  // No leaves the selection empty and returns false.
  boxes.queue(MsgAnswer::No);
  EXPECT_FALSE(frmMain->CheckSelection());
  EXPECT_EQ(boxTexts().back(), msg("MSG_NOSELECT1") + "\n" + msg("MSG_NOSELECT2"));
  EXPECT_TRUE(selected().empty());
  // Yes selects every picture and returns true.
  boxes.queue(MsgAnswer::Yes);
  EXPECT_TRUE(frmMain->CheckSelection());
  EXPECT_EQ(selected(), (std::set<int>{0, 1, 2}));
  // With a selection in place no question is asked, so the total stays at two boxes.
  EXPECT_TRUE(frmMain->CheckSelection());
  EXPECT_EQ(boxes.shown().size(), 2u);

  QString caption = "working";
  // The caption is passed by address in the message's first parameter.
  platform::sendMessage(frmWait, platform::WM_WAIT_SHOW, reinterpret_cast<platform::WPARAM>(&caption), 1);
  ASSERT_TRUE(frmWait->isVisible());
  // The frame-over message hides the wait window and sets its abort flag. It then shows a stop box
  // owned by the main window, with 200 between the two texts.
  frmMain->ShowFrameOver(frmMain);
  EXPECT_FALSE(frmWait->isVisible());
  EXPECT_EQ(frmWait->AbortFlag.load(), 1);
  const auto& box = boxes.shown().back();
  EXPECT_EQ(box.text, msg("MSG_FRMOVER1") + "200" + msg("MSG_FRMOVER2"));
  EXPECT_EQ(box.icon, platform::MsgIcon::Stop);
  EXPECT_EQ(box.buttons, platform::MsgButtons::Ok);
  EXPECT_EQ(box.owner, frmMain);
  EXPECT_EQ(box.caption, msg("TI_MAIN"));
}

TEST_F(MainWindow, PopupOffersPropertiesForTheCellItWasOpenedOn) {
  start();
  addPictures(4);
  album().SelectRange(0, 1);
  // The press comes before the context menu event, as it does with a real right click on cell 2.
  QContextMenuEvent onCell(QContextMenuEvent::Mouse, QPoint(30, 30), cell(2)->mapToGlobal(QPoint(30, 30)));
  QTest::mousePress(cell(2), Qt::RightButton, {}, QPoint(30, 30));
  QApplication::sendEvent(cell(2), &onCell);
  QMenu* popup = frmMain->pmMain();
  ASSERT_TRUE(popup->isVisible());
  EXPECT_TRUE(action("pmProp")->isEnabled());
  EXPECT_TRUE(action("pmDelete")->isEnabled());
  EXPECT_FALSE(action("pmPaste")->isEnabled());
  // The popup notes the cell it was opened on, index 2, for the properties window.
  EXPECT_EQ(frmImgProp->Index, 2);
  EXPECT_EQ(selected(), (std::set<int>{0, 1}));  // a right click keeps the selection
  popup->hide();

  // Properties shows the picture chosen.
  QTimer::singleShot(0, [] { frmImgProp->closeForm(); });
  bool shown = false;
  QTimer::singleShot(0, [&] { shown = frmImgProp->isVisible(); });
  action("pmProp")->trigger();
  EXPECT_TRUE(shown);
  // Index 2 appears in the title as Image003.
  EXPECT_TRUE(frmImgProp->windowTitle().endsWith("[ Image003  ]"));

  // On the empty grid: everything deselected, no Properties.
  QWidget* box = named("sbTNBox");
  // A right click on the empty grid clears the selection and disables Properties and Delete.
  QTest::mousePress(box, Qt::RightButton, {}, QPoint(300, 300));
  QContextMenuEvent onGrid(QContextMenuEvent::Mouse, QPoint(300, 300), box->mapToGlobal(QPoint(300, 300)));
  QApplication::sendEvent(box, &onGrid);
  ASSERT_TRUE(popup->isVisible());
  EXPECT_FALSE(action("pmProp")->isEnabled());
  EXPECT_FALSE(action("pmDelete")->isEnabled());
  EXPECT_TRUE(selected().empty());
  popup->hide();

  // While the multi-image sheet is shown, the popup edits nothing.
  frmMltImg->show();
  album().SelectRange(1, 1);
  QApplication::sendEvent(cell(1), &onCell);
  EXPECT_TRUE(action("pmProp")->isEnabled());
  EXPECT_FALSE(action("pmDelete")->isEnabled());
  popup->hide();
  frmMltImg->hide();
}

TEST_F(MainWindow, IconBarTabsAndIcons) {
  start();
  QWidget* panel = named("pnlIco");
  struct Press {
    QPoint at;
    int page;
  };
  // The tab strip is the top 60 rows: up to x 75 the import tab, from 76 on the export tab.
  for (const Press& p : {Press{{75, 60}, 1}, Press{{76, 60}, 0}, Press{{1, 1}, 1}, Press{{149, 30}, 0},
                         Press{{20, 61}, 0}}) {
    QTest::mousePress(panel, Qt::LeftButton, {}, p.at);
    QTest::mouseRelease(panel, Qt::LeftButton, {}, p.at);
    EXPECT_EQ(frmMain->IconPage, p.page) << p.at.x() << "," << p.at.y();
  }
  QTest::mouseClick(named("lblImp"), Qt::LeftButton);
  EXPECT_EQ(frmMain->IconPage, 1);
  EXPECT_TRUE(frmMain->ImportIcons().Icon(0)->image()->isVisible());

  // Pressing an icon sinks it; the pointer leaving the bar leaves every icon flat.
  const QPoint icon1(110, 100);
  QTest::mousePress(panel, Qt::LeftButton, {}, icon1);
  EXPECT_EQ(frmMain->ImportIcons().Icon(1)->state, CIcon::Pressed);
  // Releasing leaves the icon hot, because the pointer is still over it.
  QTest::mouseRelease(panel, Qt::LeftButton, {}, icon1);  // its command comes later: nothing happens
  EXPECT_EQ(frmMain->ImportIcons().Icon(1)->state, CIcon::Hot);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(panel, &leave);
  EXPECT_EQ(frmMain->ImportIcons().Icon(1)->state, CIcon::Normal);

  // While the multi-image sheet is shown the bar does not react; the tab labels do.
  frmMltImg->show();
  QTest::mousePress(panel, Qt::LeftButton, {}, icon1);
  EXPECT_EQ(frmMain->ImportIcons().Icon(1)->state, CIcon::Normal);
  // With the sheet shown, a press on the tab strip still turns the page.
  QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(100, 30));
  EXPECT_EQ(frmMain->IconPage, 1);
  QTest::mouseClick(named("lblExp"), Qt::LeftButton);
  EXPECT_EQ(frmMain->IconPage, 0);
  frmMltImg->hide();

  // Disabling the menus leaves Help enabled.
  frmMain->EnableMenus(false);
  EXPECT_FALSE(named<QMenu>("mnuExport")->menuAction()->isEnabled());
  EXPECT_TRUE(named<QMenu>("mnuHelp")->menuAction()->isEnabled());
  frmMain->EnableMenus(true);
  EXPECT_TRUE(named<QMenu>("mnuExport")->menuAction()->isEnabled());
}

TEST_F(MainWindow, AboutShowsTheTitleWindowAgain) {
  start();
  bool about = false;
  QTimer::singleShot(0, [&] {
    // The title window is checked in the queued call while it is up, and then closed so that the
    // action can return. A SplashFlag of 0 and a height of 246 are what the test expects of the
    // about window.
    about = frmTitle->isVisible() && frmTitle->SplashFlag == 0 && frmTitle->height() == 246;
    frmTitle->closeForm();
  });
  action("mnuAbout")->trigger();
  EXPECT_TRUE(about);
}

}  // namespace

// Under a dark colour scheme (light text on dark windows) the pages the program keeps white,
// the icon bar and the grid, still show their texts: the icons' captions, the tabs' labels
// and the pictures' numbers, a selected one in the scheme's selection colours. The pictures
// of the bar and the grid go to the test artefacts.
TEST_F(MainWindow, TheIconBarAndTheGridReadInADarkScheme) {
  // The dark scheme lasts for the whole test, so the window is made and drawn under it.
  adtest::DarkScheme dark;
  start();
  addPictures(2);
  // Cell 1 is selected so that its number is drawn in the selection colours.
  album().Cell(1)->Select(true);
  auto* bar = named<QWidget>("pnlIco");
  for (int page : {0, 1}) {
    frmMain->ShowIconPage(page);
    const QImage image = adtest::picture(bar);
    const std::string name = page == 0 ? "export" : "import";
    image.save(QString::fromStdString((adtest::artefactDir() / ("dark-scheme-" + name + "-icons.png")).string()));
    CIcons& icons = page == 0 ? frmMain->ExportIcons() : frmMain->ImportIcons();
    // Both tab labels are always checked, together with the caption of every visible icon on the
    // page.
    std::vector<QLabel*> labels{named<QLabel>("lblImp"), named<QLabel>("lblExp")};
    // An icon slot may be empty, and such a slot is skipped.
    for (int i = 0; i < CIcons::kMaxIcons; ++i)
      if (CIcon* icon = icons.Icon(i); icon && icon->label()->isVisible()) labels.push_back(icon->label());
    EXPECT_GE(labels.size(), 5u) << name;
    for (QLabel* label : labels) {
      ASSERT_FALSE(label->text().isEmpty()) << label->objectName().toStdString();
      // At least 10 pixels of ink inside a label's rectangle count as a text that shows.
      EXPECT_GE(adtest::inkIn(image, label->geometry()).pixels, 10)
          << name << ": \"" << label->text().toStdString() << "\" does not show";
    }
  }
  const QImage grid = adtest::picture(named<QScrollArea>("sbTN")->viewport());
  grid.save(QString::fromStdString((adtest::artefactDir() / "dark-scheme-grid.png").string()));
  // The grid's bottom-right corner shows that its page stays white under the dark scheme.
  EXPECT_EQ(grid.pixelColor(grid.width() - 2, grid.height() - 2), QColor(Qt::white)) << "the grid's page";
  const QPalette& scheme = QApplication::palette();
  for (int i : {0, 1}) {
    SFrame* cell = album().Cell(i);
    const adtest::Ink ink = adtest::inkIn(adtest::picture(cell->panel()), cell->label()->geometry());
    // The selected cell's number stands on the scheme's highlight colour, and the other one on
    // white.
    EXPECT_EQ(ink.background, i == 1 ? scheme.color(QPalette::Highlight) : QColor(Qt::white)) << i;
    EXPECT_GE(ink.pixels, 10) << "the number " << cell->label()->text().toStdString() << " does not show";
  }
}
