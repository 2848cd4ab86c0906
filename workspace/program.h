// The objects the whole program shares, made at start-up and kept until it ends, and
// the places where windows made later are entered so that others can reach them.
#pragma once

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/lang.h"
#include "engine/profile.h"

namespace platform {
class Form;
class MessageReceiver;
}  // namespace platform

namespace engine {
class CImageOpe;
}

namespace workspace {

class TfrmWait;

// The settings file and the texts (Profile, Lang) are declared with their classes and
// made by CreateProfileAndLang.
// The wait window, entered here when it is made.
extern TfrmWait* frmWait;

// The windows that the wait window disables while it is shown. Each is entered here by
// the code that makes it; a window not made (yet) is simply left alone.
struct WaitDisabledWindows {
  QPointer<QWidget> frmAvCtl;
  QPointer<QWidget> frmView;
  QPointer<QWidget> frmMain;
  QPointer<QWidget> frmVarnDev;
};
WaitDisabledWindows& ProgramWindows();

// The main window's diagnostic flag: 1 when the text of "MODEL_ID" is "K9". It shows
// the wait window's block-error button and is read by the picture transfer.
extern std::atomic<uint8_t> DiagnosticFlag;

// Runs `action` once, the next time one of the program's event loops is about to wait
// for events while the wait window is not shown: then no work is under way and no handler
// is half-way through (a long piece of work handles events without waiting for them).
// Nothing is run when `context` is gone by then.
void WhenIdle(QObject* context, std::function<void()> action);

// Makes Profile (which makes the work folder when it is missing), then Lang: the
// user's language and both tables from the program folder. A missing table leaves its
// texts empty; the program goes on.
void CreateProfileAndLang();

// Acts on a write of the settings file or the registry store that was not kept: the first
// time in the session for that file, tells the user over `owner` that changed settings last
// only until the program ends, with the path of the file that could not be written and
// why. Later failures of the same file are not told again, so that a folder that cannot be
// written brings one box, not one for every value.
void TellSettingsNotKept(const std::string& file, QWidget* owner);
// Notes that the user was told otherwise that `file` is not kept this session (it is not a
// file, or too large to be one of ours): its failed writes are not told again.
void SettingsNotKeptTold(const std::string& file);
// A new session for the notice above (tests that begin afresh).
void ResetSettingsNotice();

// ---- the program: its folders, its forms and its album --------------------------------------

class IFlames;
class TfrmAutoSave;
class TfrmImgProp;
class TfrmMain;
class TfrmTitle;

// The command line: its whole tail as one path, or empty.
extern std::string CmdLine;
// Set by the main window's constructor: the program's folder and the work folder (both
// ending in '/'), and the desktop folder (without).
extern std::string AppDir;
extern std::string DesktopDir;
extern std::string WorkDir;

// The sixteen forms, made by CreateForms in this order: frmMain, frmView, frmViewBtn,
// frmTitle, frmAuto, frmWait, frmAvCtl, frmVarnDev, frmImgFmt, frmMovie, frmHTML,
// frmTiView, frmAutoSave, frmSSTime, frmImgProp, frmMltImg. The main window comes first:
// the others take their texts from Lang when they are made.
extern TfrmMain* frmMain;
extern platform::Form* frmView;
extern platform::Form* frmViewBtn;
extern TfrmTitle* frmTitle;
extern platform::Form* frmAuto;
extern platform::Form* frmAvCtl;
extern platform::Form* frmVarnDev;
extern platform::Form* frmImgFmt;
extern platform::Form* frmMovie;
extern platform::Form* frmHTML;
extern platform::Form* frmTiView;
extern TfrmAutoSave* frmAutoSave;
extern platform::Form* frmSSTime;
extern TfrmImgProp* frmImgProp;
extern platform::Form* frmMltImg;

// The album and the main window's picture engine, made by the main window.
extern IFlames* Flames;
extern engine::CImageOpe* ImageOpe;

// Makes the forms in the order above (the main window first, which also makes Profile,
// Lang, the picture engine and the album); the names of the forms made are added to `order` when given.
void CreateForms(std::vector<std::string>* order = nullptr);
// Deletes the forms and the shared objects again (the program itself keeps them until
// it ends; tests make a fresh program for each case).
void DestroyForms();

}  // namespace workspace
