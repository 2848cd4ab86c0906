/*
 * Test fixture that builds the program's forms and puts scripted colour and compressor choosers in
 * place of the real dialogs. It adds generated pictures to the album and drives the movie and HTML
 * commands through their menu actions. Dialog options are set by an event filter installed before
 * the action fires: the dialog is modal, so the filter queues the options and the OK or Cancel
 * click to run inside its loop once it shows. SetUp also hooks the wait window's progress message,
 * to count it, press Stop or call a test's hook.
 */
#include "command_fixture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <dirent.h>

#include "exporters/export_commands.h"
#include "exporters/frmhtml.h"
#include "exporters/frmmovie.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "toolkit/effect/qm6effect.h"
#include "toolkit/file/qm6file.h"
#include "workspace/flames.h"
#include "workspace/frmmain.h"
#include "workspace/frmtitle.h"
#include "workspace/frmwait.h"
#include "engine/lang.h"
#include "workspace/program.h"
#include "workspace/sframe.h"

namespace extest {

// Installs itself as both dialog providers and keeps the previous ones, which the destructor puts
// back.
ScriptedChoosers::ScriptedChoosers()
    : previousColours_(platform::setColourDialogs(this)), previousCompressors_(exporters::setCompressorDialogs(this)) {}

ScriptedChoosers::~ScriptedChoosers() {
  platform::setColourDialogs(previousColours_);
  exporters::setCompressorDialogs(previousCompressors_);
}

bool ScriptedChoosers::choose(QWidget*, QColor& colour) {
  // An empty queue answers as a cancel and leaves the colour as it was.
  if (colours.empty()) return false;
  colour = platform::FromColorRef(static_cast<int32_t>(colours.front()));
  colours.pop_front();
  return true;
}

bool ScriptedChoosers::choose(QWidget*, uint32_t& codec) {
  if (codecs.empty()) return false;
  codec = codecs.front();
  codecs.pop_front();
  return true;
}

void CommandTest::SetUp() {
  exporters::EnterExportForms();
  workspace::CreateForms();
  // Zero intervals make the splash timers fire on the next event pass.
  workspace::frmTitle->Timer1()->setInterval(0);  // the splash closes at once
  workspace::frmTitle->Timer2()->setInterval(0);
  workspace::frmMain->show();
  QCoreApplication::processEvents();  // the start-up message
  fs::create_directories(desktop());
  workspace::frmWait->onMessage(platform::WM_WAIT_PROGRESS, [this](platform::WPARAM, platform::LPARAM) {
    ++progressMessages;
    // The count starts at 1, so a stopAt of 0 never matches.
    if (progressMessages == stopAt) workspace::frmWait->AbortFlag = 1;
    if (onProgress) onProgress(progressMessages);
    return platform::LRESULT{0};
  });
}

void CommandTest::TearDown() { workspace::DestroyForms(); }

std::string CommandTest::addPicture(int width, int height, bool jpeg) {
  workspace::IFlames& album = workspace::frmMain->Album();
  // The album's count before adding gives the new picture's index, file name and test frame.
  const int k = album.Count();
  const fs::path source = adtest::testDir() / "sources" / ("p" + std::to_string(k) + (jpeg ? ".jpg" : ".bmp"));
  fs::create_directories(source.parent_path());
  writeBmp(source, testFrame(width, height, k));
  if (jpeg) {
    QmHandle picture = ImageFileLoad(source.c_str());
    // The BMP written at the .jpg path is reloaded and saved over itself as a JPEG of quality 90.
    EXPECT_TRUE(ImageFileSaveJpeg(source.c_str(), picture, 0, 90, 0, ""));
    ImageFree(picture);
  }
  EXPECT_TRUE(workspace::frmMain->OpenFile(source.string(), k)) << source;
  // An empty path tells the caller the album did not grow.
  if (album.Count() <= k) return {};
  album.Cell(k)->Select(true);
  album.CountSelected();
  return album.Record(k)->workPath;
}

void CommandTest::select(std::initializer_list<int> indices) {
  workspace::IFlames& album = workspace::frmMain->Album();
  album.SelectAll(false);
  for (int i : indices) album.Cell(i)->Select(true);
  album.CountSelected();
}

void CommandTest::onNextShow(QWidget* form, std::function<void()> action) {
  struct Once : QObject {
    std::function<void()> action;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Show && action) {
        // Deferred with a zero timer so the action runs once the modal loop is running. The action
        // is then cleared and the filter deletes itself, so later shows do nothing. Events are
        // never consumed.
        QTimer::singleShot(0, std::move(action));
        action = nullptr;
        deleteLater();
      }
      return false;
    }
  };
  auto* once = new Once;
  once->action = std::move(action);
  form->installEventFilter(once);
}

// The button is looked up by object name and must exist.
void CommandTest::click(QWidget* form, const char* button) { form->findChild<QPushButton*>(button)->click(); }

QAction* CommandTest::command(const char* name) { return workspace::frmMain->component<QAction>(name); }

namespace {
// Shows the command's dialog through its menu item, sets the options on it and chooses
// OK (or Cancel without options).
template <class Form>
void runCommand(const char* name, Form* form, const std::function<void(Form&)>& options) {
  CommandTest::onNextShow(form, [form, options] {
    if (options) options(*form);
    // Without options the dialog is cancelled.
    CommandTest::click(form, options ? "btnOk" : "btnCancel");
  });
  workspace::frmMain->component<QAction>(name)->trigger();
}
}  // namespace

void CommandTest::runMovie(const std::function<void(exporters::TfrmMovie&)>& options) {
  runCommand("mnuMovie", exporters::MovieForm(), options);
}

void CommandTest::runHtml(const std::function<void(exporters::TfrmHTML&)>& options) {
  runCommand("mnuHTML", exporters::HtmlForm(), options);
}

std::vector<std::string> CommandTest::boxTexts() const {
  std::vector<std::string> t;
  for (const auto& b : boxes.shown()) t.push_back(b.text);
  return t;
}

std::string CommandTest::msg(const char* key) { return engine::Lang->GetMsg(key).toStdString(); }

int CommandTest::workFiles(const std::string& prefix) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(workspace::WorkDir)) {
    // rfind from position 0 tests only for the prefix.
    if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
  }
  return n;
}

// An empty DesktopDir falls back to a Desktop folder in the test directory.
fs::path CommandTest::desktop() { return fs::path(workspace::DesktopDir.empty() ? adtest::testDir() / "Desktop" : fs::path(workspace::DesktopDir)); }

}  // namespace extest
