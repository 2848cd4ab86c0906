// The program's forms, made in their order at start-up.
#include <QCoreApplication>

#include "flames.h"
#include "frmautosave.h"
#include "frmimgprop.h"
#include "frmmain.h"
#include "frmtitle.h"
#include "frmwait.h"
#include "engine/lang.h"
#include "later_forms.h"
#include "engine/profile.h"
#include "program.h"

namespace workspace {

std::string CmdLine;
std::string AppDir;
std::string DesktopDir;
std::string WorkDir;

TfrmMain* frmMain = nullptr;
platform::Form* frmView = nullptr;
platform::Form* frmViewBtn = nullptr;
TfrmTitle* frmTitle = nullptr;
platform::Form* frmAuto = nullptr;
platform::Form* frmAvCtl = nullptr;
platform::Form* frmVarnDev = nullptr;
platform::Form* frmImgFmt = nullptr;
platform::Form* frmMovie = nullptr;
platform::Form* frmHTML = nullptr;
platform::Form* frmTiView = nullptr;
TfrmAutoSave* frmAutoSave = nullptr;
platform::Form* frmSSTime = nullptr;
TfrmImgProp* frmImgProp = nullptr;
platform::Form* frmMltImg = nullptr;
IFlames* Flames = nullptr;
engine::CImageOpe* ImageOpe = nullptr;

namespace {
// Creates the form, stores it in the caller's global before anything else, and appends its object
// name to `order` only when `order` is non-null.
template <class F>
F* make(F*& instance, std::vector<std::string>* order) {
  instance = platform::createForm<F>();
  if (order) order->push_back(instance->objectName().toStdString());
  return instance;
}

// A window that a module above the workspace registered under its name.
void makeRegistered(const char* name, platform::Form*& instance, std::vector<std::string>* order) {
  instance = MakeRegisteredForm(name);
  if (order) order->push_back(instance->objectName().toStdString());
}
}  // namespace

// Forms are made in a fixed sequence, frmMain first so it becomes the main form; `order` collects
// their object names in that sequence. Some forms are also published through ProgramWindows() as
// they appear.
void CreateForms(std::vector<std::string>* order) {
  platform::Form::setMainForm(make(frmMain, order));
  ProgramWindows().frmMain = frmMain;
  makeRegistered("frmView", frmView, order);
  ProgramWindows().frmView = frmView;
  makeRegistered("frmViewBtn", frmViewBtn, order);
  make(frmTitle, order);
  makeRegistered("frmAuto", frmAuto, order);
  // Built from `*engine::Lang`, so Lang must already exist when this runs; it is also handed to
  // the engine as its wait window.
  frmWait = new TfrmWait(*engine::Lang);
  engine::WaitWindow = frmWait;
  if (order) order->push_back(frmWait->objectName().toStdString());
  makeRegistered("frmAvCtl", frmAvCtl, order);
  ProgramWindows().frmAvCtl = frmAvCtl;
  makeRegistered("frmVarnDev", frmVarnDev, order);
  ProgramWindows().frmVarnDev = frmVarnDev;
  makeRegistered("frmImgFmt", frmImgFmt, order);
  makeRegistered("frmMovie", frmMovie, order);
  makeRegistered("frmHTML", frmHTML, order);
  makeRegistered("frmTiView", frmTiView, order);
  make(frmAutoSave, order);
  makeRegistered("frmSSTime", frmSSTime, order);
  make(frmImgProp, order);
  makeRegistered("frmMltImg", frmMltImg, order);
}

void DestroyForms() {
  // ProgramWindows() is cleared before any deletion, so nothing reaches a deleted window through
  // it.
  ProgramWindows() = {};
  // Deletion runs roughly in reverse of creation; each pointer is set to nullptr, so a second call
  // deletes nothing twice.
  for (platform::Form** f : {&frmMltImg, &frmSSTime, &frmTiView, &frmHTML, &frmMovie, &frmImgFmt, &frmVarnDev,
                             &frmAvCtl, &frmAuto, &frmViewBtn, &frmView}) {
    delete *f;
    *f = nullptr;
  }
  delete frmImgProp;
  frmImgProp = nullptr;
  delete frmAutoSave;
  frmAutoSave = nullptr;
  // The engine's pointer is cleared before frmWait is deleted, so it never points at a freed
  // window.
  engine::WaitWindow = nullptr;
  delete frmWait;
  frmWait = nullptr;
  delete frmTitle;
  frmTitle = nullptr;
  delete frmMain;
  frmMain = nullptr;
  // Flames and ImageOpe are only forgotten here, not deleted.
  Flames = nullptr;
  ImageOpe = nullptr;
  // Lang goes after frmWait, which was built from it.
  delete engine::Lang;
  engine::Lang = nullptr;
  delete engine::Profile;
  engine::Profile = nullptr;
  DiagnosticFlag = 0;
  CmdLine.clear();
}

}  // namespace workspace
