#include "program.h"

#include <QAbstractEventDispatcher>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "frmwait.h"
#include "engine/lang.h"
#include "engine/name_list.h"
#include "engine/profile.h"
#include "platform/application.h"
#include "platform/atomic_file.h"
#include "platform/dialogs.h"

namespace workspace {

TfrmWait* frmWait = nullptr;
std::atomic<uint8_t> DiagnosticFlag{0};

namespace {
// The files whose writes the user has been told this session are not kept.
std::set<std::string> settingsTold;
}  // namespace

WaitDisabledWindows& ProgramWindows() {
  static WaitDisabledWindows windows;
  return windows;
}

void WhenIdle(QObject* context, std::function<void()> action) {
  auto* dispatcher = QAbstractEventDispatcher::instance();
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, context, [connection, action] {
    if (frmWait && frmWait->isVisible()) return;
    QObject::disconnect(*connection);
    action();
  });
}

void CreateProfileAndLang() {
  engine::Profile = new engine::CProfile;
  engine::Lang = new engine::MLang;
  engine::Lang->GetLanguage();
  // The standard buttons and dialogs speak the captions' language.
  platform::useToolkitLanguage(engine::Lang->Language());
  engine::Lang->LoadStyles(engine::Profile->ProgramDir() + "/kbx40.sty");
  engine::Lang->LoadCaptions(engine::Profile->ProgramDir() + "/kbx40.cpt");
}

void TellSettingsNotKept(const std::string& file, QWidget* owner) {
  // The writer's record of why is taken even when the notice was shown before: it belongs to
  // this write, and a later save that fails for a reason of its own must not tell it.
  const platform::WriteFailure failure = platform::takeWriteFailure();
  if (!settingsTold.insert(file).second) return;
  std::string text = engine::Lang ? engine::Lang->GetMsg("MSG_INI_ERR").toStdString() : std::string();
  text += "\n" + file;
  if (engine::Lang && failure.error != 0 && failure.path == file) {
    text += engine::Lang->GetMsg("MSG_SAVE_WHY").toStdString() + engine::WriteFailureReason(*engine::Lang, failure.error);
  }
  platform::showWarning(owner, text);
}

void SettingsNotKeptTold(const std::string& file) { settingsTold.insert(file); }

void ResetSettingsNotice() { settingsTold.clear(); }

}  // namespace workspace
