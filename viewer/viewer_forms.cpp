/*
 * Connects the viewer's forms and commands to the program. EnterViewerForms registers the form
 * makers and menu commands by name. The accessors cast the program's form pointers back to the
 * viewer types. mnuViewClick shows the viewer on the album's first selected picture.
 */
#include "viewer_forms.h"

#include "frmimgfmt.h"
#include "frmsstime.h"
#include "frmview.h"
#include "frmviewbtn.h"
#include "workspace/flames.h"
#include "workspace/frmmain.h"
#include "workspace/later_forms.h"
#include "workspace/program.h"

namespace viewer {

namespace {
template <class F>
platform::Form* make() {
  return platform::createForm<F>();
}
}  // namespace

void EnterViewerForms() {
  workspace::RegisterForm("frmView", &make<TfrmView>);
  workspace::RegisterForm("frmViewBtn", &make<TfrmViewBtn>);
  workspace::RegisterForm("frmImgFmt", &make<TfrmImgFmt>);
  workspace::RegisterForm("frmSSTime", &make<TfrmSSTime>);
  workspace::RegisterCommand("mnuView", &mnuViewClick);
  workspace::RegisterCommand("mnuFmt", &mnuFmtClick);
}

// dynamic_cast gives nullptr when the program's pointer is null or holds a form of another type.
TfrmView* ViewForm() { return dynamic_cast<TfrmView*>(workspace::frmView); }
TfrmViewBtn* ViewButtons() { return dynamic_cast<TfrmViewBtn*>(workspace::frmViewBtn); }
TfrmImgFmt* ImgFmtForm() { return dynamic_cast<TfrmImgFmt*>(workspace::frmImgFmt); }
TfrmSSTime* SSTimeForm() { return dynamic_cast<TfrmSSTime*>(workspace::frmSSTime); }

void mnuViewClick(workspace::TfrmMain& main) {
  TfrmView* view = ViewForm();
  workspace::IFlames& album = main.Album();
  // Does nothing without a viewer or with an empty album, so picture 0 exists whenever it is the
  // fallback.
  if (!view || album.Count() < 1) return;
  // Counted before SelectedCount and FirstSelected are read below.
  album.CountSelected();
  // A minimized viewer is restored before it is raised and activated.
  if (view->isMinimized()) view->showNormal();
  view->show();
  view->raise();
  view->activateWindow();
  view->ShowPicture(album.SelectedCount() > 0 ? album.FirstSelected() : 0);
}

}  // namespace viewer
