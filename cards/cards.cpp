/*
 * Registers the title-picture and multi-image forms under their names, and the two main-window
 * commands, with the workspace. The Multi Image command shows the sheet only when its form exists
 * and the main window's selection check passes.
 */
#include "cards.h"

#include "cards/frmmltimg.h"
#include "cards/frmtiview.h"
#include "cards/title_command.h"
#include "workspace/frmmain.h"
#include "workspace/later_forms.h"
#include "workspace/program.h"

namespace cards {

void mnuMultiClick(workspace::TfrmMain&) {
  // frmMltImg is checked first, so no selection check runs when the form was never made.
  if (workspace::frmMltImg && workspace::frmMain->CheckSelection()) workspace::frmMltImg->show();
}

void RegisterCards() {
  workspace::RegisterForm("frmTiView", [] { return static_cast<platform::Form*>(platform::createForm<TfrmTiView>()); });
  workspace::RegisterForm("frmMltImg", [] { return static_cast<platform::Form*>(platform::createForm<TfrmMltImg>()); });
  workspace::RegisterCommand("mnuTitleImage", mnuTitleImageClick);
  workspace::RegisterCommand("mnuMulti", mnuMultiClick);
}

}  // namespace cards
