#include "program.h"

#include <QAbstractEventDispatcher>
#include <memory>
#include <utility>

#include "frmwait.h"
#include "engine/lang.h"
#include "platform/application.h"
#include "engine/profile.h"
#include "platform/dialogs.h"

namespace workspace {

TfrmWait* frmWait = nullptr;
std::atomic<uint8_t> DiagnosticFlag{0};

namespace {
bool settingsNoticeShown = false;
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
  Profile = new CProfile;
  Lang = new MLang;
  Lang->GetLanguage();
  // The standard buttons and dialogs speak the captions' language.
  platform::useToolkitLanguage(Lang->Language());
  Lang->LoadStyles(Profile->ProgramDir() + "/kbx40.sty");
  Lang->LoadCaptions(Profile->ProgramDir() + "/kbx40.cpt");
}

void TellSettingsNotKept(const std::string& file, QWidget* owner) {
  if (std::exchange(settingsNoticeShown, true)) return;
  const std::string text = Lang ? Lang->GetMsg("MSG_INI_ERR").toStdString() : std::string();
  platform::showWarning(owner, text + "\n" + file);
}

void ResetSettingsNotice() { settingsNoticeShown = false; }

}  // namespace workspace
