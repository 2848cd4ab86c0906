/*
 * Opens documents with the desktop's program and reports, in an error box over the owner, when no
 * program opened them. The help file is checked for first and reported as missing when it is not
 * there.
 */
#include "workspace/open_document.h"

#include <QPointer>
#include <QWidget>

#include "platform/dialogs.h"
#include "platform/launcher.h"
#include "engine/file_name.h"
#include "engine/lang.h"
#include "engine/name_list.h"
#include "workspace/program.h"

namespace workspace {

bool OpenDocument(QWidget* owner, const std::string& path) {
  // The guarded pointer becomes null when the owner is deleted before the result arrives.
  return platform::launcher().openDocument(path, [owner = QPointer<QWidget>(owner), path](platform::Opening opening) {
    // No box is shown when the document opened, or when there are no texts to tell it with.
    if (opening == platform::Opening::Opened || !engine::Lang) return;
    const char* key = opening == platform::Opening::NoProgram ? engine::TextKey("MSG_OPEN_NOPROGRAM")
                                                              : engine::TextKey("MSG_OPEN_FAILED");
    platform::showError(owner, engine::NamesMessage(*engine::Lang, engine::Lang->GetMsg(key).toStdString(), {path}));
  });
}

void OpenHelpFile(QWidget* owner, const std::string& path) {
  if (engine::FileName(path).Exists()) {
    OpenDocument(owner, path);
    return;
  }
  if (!engine::Lang) return;
  platform::messageBox(owner, engine::NamesMessage(*engine::Lang, engine::Lang->GetMsg("MSG_NOHELP").toStdString(), {path}),
                       platform::MsgButtons::Ok, platform::MsgIcon::Information);
}

}  // namespace workspace
