/*
 * A floating round control panel for a video tape device reached over a port link. It owns the
 * link objects, shows the transport state on picture buttons, sends transport commands, captures
 * single pictures and starts automatic runs. FormCreate builds the link objects and publishes them
 * through global pointers. TimerShowTimer then checks or sets up the devices and starts polling.
 * Status arrives as WM_VTR_STATUS messages posted from Vtr's notify callback, and
 * ShowModeIfChanged turns a new mode into lit buttons and delayed capture enabling. Bus work on
 * the GUI thread holds a Busy count, so clicks and steps handed over from a run wait for each
 * other. ControlsOn keeps the panel's own controls off while a run is active.
 */
#include "capture/frmavctl.h"

#include <QLabel>
#include <QMenu>
#include <QRegion>
#include <QTimer>
#include <chrono>
#include <thread>

#include "capture/capt_th.h"
#include "capture/frmauto.h"
#include "capture/frmvarndev.h"
#include "capture/panel_art.h"
#include "capture/varn_cpt.h"
#include "platform/cursor.h"
#include "platform/dialogs.h"
#include "ui_frmavctl.h"
#include "engine/flame_info.h"
#include "workspace/flames.h"
#include "workspace/form_position.h"
#include "workspace/frmmain.h"
#include "workspace/frmwait.h"
#include "engine/lang.h"
#include "engine/name_list.h"
#include "engine/profile.h"
#include "workspace/program.h"

namespace capture {

using namespace std::chrono_literals;
using platform::Event;
using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;
using engine::Lang;

namespace {

// The nine transport buttons that SetOnline and ShowMode enable, disable and light together.
const char* const kTransportButtons[] = {"imgPlay", "imgRev", "imgFF", "imgRSlow", "imgPause",
                                         "imgFSlow", "imgRFrame", "imgStop", "imgFFrame"};
// Every picture button; each gets pictures and mouse handlers in FormCreate.
const char* const kAllButtons[] = {"imgPlay", "imgRev",  "imgFF",  "imgRSlow", "imgPause", "imgFSlow",
                                   "imgRFrame", "imgStop", "imgFFrame", "imgCpt",  "imgAuto",  "imgClose"};

// The wait after showing before TimerShowTimer does device setup.
constexpr int kShowDelayMs = 50;
// How long a play or pause mode must hold before the capture buttons come on.
constexpr int kCaptureDelayMs = 2000;
// How long pause must be shown before frame steps are accepted.
constexpr int kPauseDelayMs = 1000;
// Passed to VarnIO->Pause before the port closes.
constexpr uint32_t kAfterCloseMs = 50;

// Counts a bus operation of the GUI thread while it runs.
struct Busy {
  // While busy_ is non-zero, Action ignores clicks, pmDeviceClick refuses and WMAutoStep
  // postpones. It counts, so nested holds work.
  int& n;
  explicit Busy(int& count) : n(count) { ++n; }
  ~Busy() { --n; }
};

// These three act on release inside their hit area, so moving off cancels them; transport buttons
// act on press.
bool actsOnRelease(const QString& name) { return name == "imgCpt" || name == "imgAuto" || name == "imgClose"; }

}  // namespace

// Maps a device mode code to the lit buttons and the capture rule. An unknown code gives nullopt
// and ShowMode leaves the panel unchanged. For example, 22 lights Play and FSlow and offers
// capture after kCaptureDelayMs.
std::optional<ModeView> ModeViewOf(int mode) {
  using C = ModeView::Capture;
  switch (mode) {
    case 0:
    case 1:
    case 13:
    case 14:
    case 15: return ModeView{{"imgStop"}, C::ByDevice};
    case 2: return ModeView{{"imgFF"}, C::Off};
    case 3: return ModeView{{"imgRev"}, C::Off};
    case 5: return ModeView{{"imgPause"}, C::AfterDelay};
    case 6:
    case 7: return ModeView{{"imgPlay"}, C::AfterDelay};
    case 22: return ModeView{{"imgPlay", "imgFSlow"}, C::AfterDelay};
    case 23: return ModeView{{"imgPlay", "imgRSlow"}, C::AfterDelay};
    case 38: return ModeView{{"imgPlay", "imgFF"}, C::Off};
    case 39: return ModeView{{"imgRev", "imgPlay"}, C::Off};
    default: return std::nullopt;
  }
}

// The low nibble decides whether the tape is playing. 22 gives 22 & 15 = 6, so imgFF becomes
// kTransportCueForward; at mode 0 it is kTransportFastForward. Other names return 0 and fall to
// Action's other branches.
int CommandOfButton(const QString& name, int shownMode) {
  const int m = shownMode & 15;
  const bool playing = m == 5 || m == 6 || m == 7;
  if (name == "imgPlay") return kTransportPlay;
  if (name == "imgPause") return kTransportPause;
  if (name == "imgStop") return kTransportStop;
  if (name == "imgFSlow") return kTransportSlowForward;
  if (name == "imgRSlow") return kTransportSlowReverse;
  if (name == "imgFF") return playing ? kTransportCueForward : kTransportFastForward;
  if (name == "imgRev") return playing ? kTransportCueReverse : kTransportRewind;
  return 0;
}

// Owns the link objects; the global pointers set in FormCreate point into it.
struct TfrmAvCtl::LinkObjects {
  std::unique_ptr<CVarnIO> io;
  std::unique_ptr<VarnVtr> vtr;
  std::unique_ptr<VarnSys> sys;
  std::unique_ptr<VarnCpt> cpt;
  std::unique_ptr<CVarnReg> reg;
};

TfrmAvCtl::TfrmAvCtl() : ui_(std::make_unique<Ui::frmAvCtl>()) { ui_->setupUi(this); }

// Polling stops first, then the globals are cleared; link_ and its objects are freed afterwards
// with the members.
TfrmAvCtl::~TfrmAvCtl() {
  if (link_) {
    link_->vtr->StopPolling();
    VarnIO = nullptr;
    Vtr = nullptr;
    DevSys = nullptr;
    Cpt = nullptr;
    VarnReg = nullptr;
  }
}

// ---- making and showing ----------------------------------------------------------------------------

void TfrmAvCtl::FormCreate() {
  // The panel is borderless, topmost and fixed in size. The elliptic mask limits both drawing and
  // mouse input to the round area.
  setBorderStyle(platform::BorderStyle::None);
  setStayOnTop(true);
  setFixedSize(kPanelWidth, kPanelHeight);
  setMask(QRegion(0, 0, kPanelWidth, kPanelHeight, QRegion::Ellipse));

  // The link's objects; no port is opened and no thread started here.
  const LinkLine line = CurrentLinkLine();
  // io comes first because vtr, sys and cpt each take it by reference.
  link_ = std::make_unique<LinkObjects>();
  link_->io = std::make_unique<CVarnIO>(*line.port, *line.clock, line.resolve);
  link_->vtr = std::make_unique<VarnVtr>(*link_->io);
  link_->sys = std::make_unique<VarnSys>(*link_->io);
  link_->cpt = std::make_unique<VarnCpt>(*link_->io);
  link_->reg = std::make_unique<CVarnReg>();
  VarnIO = link_->io.get();
  Vtr = link_->vtr.get();
  DevSys = link_->sys.get();
  Cpt = link_->cpt.get();
  VarnReg = link_->reg.get();
  VarnIO->SetIdle(ProcessMessagesNoInput);
  ControlsOn = 1;

  Lang->ApplyCaptions(this);
  Vtr->SetMode(kModeNone);
  // The callback only posts; WMVtrStatus reads the changes on the panel's message loop.
  Vtr->SetNotify([this](int mode, int bits) { platform::postMessage(this, platform::WM_VTR_STATUS, mode, bits); });
  Vtr->SetAutoHost(this);
  // A run's steps go through HandOver, which blocks the run's thread until WMAutoStep has done the
  // step.
  Vtr->SetAutoStep([this](AutoStep step, std::stop_token stop) { HandOver(step, stop); });
  setWindowTitle(Lang->GetMsg("TI_DVCTL"));
  Button("imgCpt")->setToolTip(Lang->GetMsg("HINT_CAPT"));
  Button("imgAuto")->setToolTip(Lang->GetMsg("HINT_AUTO"));

  ui_->imgMain->setPixmap(PanelBody());
  QFont counter = ui_->lblCounter->font();
  counter.setPixelSize(15);
  ui_->lblCounter->setFont(counter);
  // Each button gets its pictures, is raised above imgMain and starts enabled; SetOnline(false) in
  // FormShow then greys the transport ones.
  for (const char* name : kAllButtons) {
    QLabel* b = Button(name);
    buttons_[name].pictures = ButtonPictures(name, b->size());
    b->raise();
    SetButton(name, true);
  }
  ui_->lblCounter->raise();

  pmCtl_ = new QMenu(this);
  pmCtl_->setObjectName("pmCtl");
  pmCtl_->addAction(ui_->pmDevice);
  connect(ui_->imgMain, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { pmCtl_->popup(ui_->imgMain->mapToGlobal(p)); });

  auto timer = [this](const char* name, int ms, bool once) {
    auto* t = new QTimer(this);
    t->setObjectName(name);
    t->setInterval(ms);
    t->setSingleShot(once);
    return t;
  };
  // All three timers are single-shot.
  timerShow_ = timer("TimerShow", kShowDelayMs, true);
  timerCpt_ = timer("TimerCpt", kCaptureDelayMs, true);
  timerPause_ = timer("TimerPause", kPauseDelayMs, true);

  for (const char* name : kAllButtons) {
    bind(name, Event::MouseDown, handler(&TfrmAvCtl::ButtonMouseDown));
    bind(name, Event::MouseMove, handler(&TfrmAvCtl::ButtonMouseMove));
    bind(name, Event::MouseUp, handler(&TfrmAvCtl::ButtonMouseUp));
  }
  // imgMain shares the button handlers, so a press on the body drags the panel.
  bindHandlers({
      {"imgMain", Event::MouseDown, handler(&TfrmAvCtl::ButtonMouseDown)},
      {"imgMain", Event::MouseMove, handler(&TfrmAvCtl::ButtonMouseMove)},
      {"imgMain", Event::MouseUp, handler(&TfrmAvCtl::ButtonMouseUp)},
      {"pmDevice", Event::Click, handler(&TfrmAvCtl::pmDeviceClick)},
      {"TimerShow", Event::Timer, handler(&TfrmAvCtl::TimerShowTimer)},
      {"TimerCpt", Event::Timer, handler(&TfrmAvCtl::TimerCptTimer)},
      {"TimerPause", Event::Timer, handler(&TfrmAvCtl::TimerPauseTimer)},
  });
  onMessage(platform::WM_VTR_STATUS, [this](WPARAM w, LPARAM l) { return WMVtrStatus(w, l); });
  onMessage(platform::WM_CAPTURE_STATE, [this](WPARAM w, LPARAM l) { return WMCaptureState(w, l); });
  onMessage(platform::WM_AUTO_ERROR, [this](WPARAM w, LPARAM l) { return WMAutoError(w, l); });
  onMessage(WM_AUTO_STEP, [this](WPARAM w, LPARAM l) { return WMAutoStep(w, l); });
}

void TfrmAvCtl::FormShow() {
  dragging_ = 0;
  if (engine::Profile) workspace::LoadFormPosition(this, *engine::Profile);
  // The panel shows offline until a report says otherwise; device setup waits for TimerShow.
  SetOnline(false);
  timerShow_->start();
}

void TfrmAvCtl::FormHide() {
  if (engine::Profile) workspace::SaveFormPosition(this, *engine::Profile);
}

// A run is stopped before the link stops, and the port closes only after kAfterCloseMs.
void TfrmAvCtl::FormClose(platform::CloseAction&) {
  if (Vtr->AutoOn()) Vtr->AutoStop();
  StopLink();
  VarnIO->Pause(kAfterCloseMs);
  VarnIO->Close();
}

void TfrmAvCtl::TimerShowTimer(QObject*) {
  timerShow_->stop();
  // Without a device form, only the cursor is restored.
  TfrmVarnDev* dev = DeviceForm();
  if (dev) {
    dev->LoadSettings();
    dev->FillPortList();
    // Settings that fail CheckLink bring up the device dialog; otherwise the edited settings
    // become active unchanged.
    if (!CheckLink()) dev->showModal();
    else dev->Active = dev->Edited;
    const LinkSettings& a = dev->Active;
    // Only ports 1 to 8 restart the link.
    if (a.port >= 1 && a.port <= 8) RestartLink();
    if (a.deviceCount && a.playId) {
      const VarnDev* play = dev->Record(a.playIndex);
      // A play device without a record counts as older. A newer device is prepared under Busy so
      // that clicks and steps wait.
      OlderDevice = play ? VarnSys::IsVersionAtMost394(*play) : 1;
      if (!OlderDevice) {
        Busy busy(busy_);
        Vtr->PrepareNewerDevice();
      }
    } else {
      // With no play device the older-device rule applies, so stopped modes offer no capture.
      OlderDevice = 1;
    }
  }
  platform::restoreCursor();
}

bool TfrmAvCtl::CheckLink() {
  TfrmVarnDev* dev = DeviceForm();
  Busy busy(busy_);
  const LinkSettings& e = dev->Edited;
  // Incomplete edited settings leave the answer to FactorySetup.
  if (e.port < 1 || e.port > 8 || !e.playId || !e.deviceCount) return dev->FactorySetup();
  dev->RefreshDevices(e.deviceCount);
  const VarnDev* play = dev->Record(dev->Edited.playIndex);
  // The configured play device answering is enough. Otherwise the link passes only when exactly
  // one device answered and IsMovie accepts it.
  if (play && play->present) return true;
  const VarnDev* only = dev->Records.size() == 1 ? dev->Record(0) : nullptr;
  return only && only->present && VarnSys::IsMovie(*only);
}

// ---- the link ------------------------------------------------------------------------------------

void TfrmAvCtl::StopLink() {
  // Polling stops, Vtr is set offline, and then the buttons go grey with ShownMode reset.
  Vtr->StopPolling();
  Vtr->SetOnline(false);
  SetOnline(false);
}

void TfrmAvCtl::RestartLink() {
  const LinkSettings& a = DeviceForm()->Active;
  // Rebuilt from the active settings each time; polling starts only when a play device is set.
  VarnIO->SetupVarn();
  Vtr->SetMode(kModeNone);
  Vtr->SetDevice(a.playId);
  DevSys->SetTarget(a.playId);
  UpdateCaptureRecord();
  CaptureSettings& c = Cpt->settings();
  const VarnDev* play = DeviceForm()->Record(a.playIndex);
  c.baud = a.rate;
  // A playIndex below 0 means there is no play device record.
  c.havePlayDevice = a.playIndex >= 0;
  c.playId = a.playId;
  c.playGroup12 = play && (VarnSys::IsVersionGroup1(*play) || VarnSys::IsVersionGroup2(*play));
  c.workDir = workspace::WorkDir;
  c.diagnostic = workspace::DiagnosticFlag == 1;
  if (a.playId) Vtr->StartPolling();
}

// Without a capture unit, capture goes through the play device's id. A capture unit is used only
// if its record has flag value 4; otherwise the id is 0.
void TfrmAvCtl::UpdateCaptureRecord() {
  const LinkSettings& a = DeviceForm()->Active;
  if (!a.captureId) {
    Cpt->SetId(a.playId);
    return;
  }
  const VarnDev* unit = DeviceForm()->Record(a.captureIndex);
  if (unit && (unit->flags & 4)) {
    Cpt->SetId(a.captureId);
    ShowCaptureButtons();
  } else {
    Cpt->SetId(0);
  }
}

void TfrmAvCtl::SetOnline(bool on) {
  const bool play = DeviceForm() && DeviceForm()->Active.playId;
  // Transport buttons come on only with a play device and while ControlsOn; the capture buttons
  // follow ShowCaptureButtons.
  if (on) {
    if (play) {
      ui_->lblCounter->setStyleSheet("color: rgb(0, 255, 255)");
      if (ControlsOn)
        for (const char* name : kTransportButtons) SetButton(name, true);
    }
    ShowCaptureButtons();
    return;
  }
  for (const char* name : kTransportButtons) SetButton(name, false);
  ui_->lblCounter->setStyleSheet("color: rgb(128, 128, 128)");
  // Resetting ShownMode makes the next mode report redraw even if the mode is the same.
  ShownMode = kModeNone;
  SetCaptureButtons(false);
}

void TfrmAvCtl::ShowCaptureButtons() {
  // While automatic capture runs, the panel's own controls stay off.
  if (!ControlsOn) {
    SetCaptureButtons(false);
    return;
  }
  const LinkSettings* a = DeviceForm() ? &DeviceForm()->Active : nullptr;
  // A capture unit without a play device can take single pictures but has no transport for a run.
  if (a && !a->playId && a->captureId) {
    SetButton("imgCpt", true);
    SetButton("imgAuto", false);
    return;
  }
  ShowMode(Vtr->Snapshot().mode);
}

void TfrmAvCtl::SetCaptureButtons(bool on) {
  SetButton("imgCpt", on);
  SetButton("imgAuto", on);
}

void TfrmAvCtl::ShowMode(int mode) {
  const auto view = ModeViewOf(mode);
  if (!view) return;
  for (const char* name : kTransportButtons) {
    bool lit = false;
    // A button is lit if its name is in the view's list; its enabled state is kept.
    for (const char* l : view->lit) lit = lit || QString(l) == name;
    SetButton(name, Button(name)->isEnabled(), lit);
  }
  if (!ControlsOn) {
    SetCaptureButtons(false);
    return;
  }
  switch (view->capture) {
    case ModeView::Capture::ByDevice:
      // A newer device may capture at once in stopped modes, but not start a run. An older device
      // gets neither, and any pending delay is dropped.
      if (!OlderDevice) {
        SetButton("imgCpt", true);
        SetButton("imgAuto", false);
      } else {
        SetCaptureButtons(false);
        timerCpt_->stop();
      }
      break;
    case ModeView::Capture::Off:
      // A delay started by an earlier mode must not bring the buttons back now.
      SetCaptureButtons(false);
      timerCpt_->stop();
      break;
    case ModeView::Capture::AfterDelay:
      SetCaptureButtons(false);
      // Started only when idle, so repeated playing reports do not push the delay back.
      if (!timerCpt_->isActive()) timerCpt_->start();
      break;
  }
}

void TfrmAvCtl::ShowModeIfChanged(int mode) {
  // Nothing is redrawn for the same mode or while a run holds the controls. A new mode withdraws
  // frame stepping, and entering pause restores it after kPauseDelayMs.
  if (mode == ShownMode || !ControlsOn) return;
  ShowMode(mode);
  FrameStepReady = 0;
  if (mode == kTransportPause) timerPause_->start();
  // Stored last, so CommandOfButton decides FF and Rev from the mode now shown.
  ShownMode = uint8_t(mode);
}

bool TfrmAvCtl::DoCommand(int code) {
  Busy busy(busy_);
  // A refused command changes nothing. An accepted one shows its own code as the mode at once,
  // ahead of the device's report.
  if (!Vtr->Command(code, false)) return false;
  ShowModeIfChanged(code);
  return true;
}

void TfrmAvCtl::TimerCptTimer(QObject*) {
  timerCpt_->stop();
  // Checks ControlsOn again, because a run may have begun during the delay.
  if (ControlsOn) SetCaptureButtons(true);
}

void TfrmAvCtl::TimerPauseTimer(QObject*) {
  timerPause_->stop();
  FrameStepReady = 1;
}

// ---- buttons ----------------------------------------------------------------------------------------

QLabel* TfrmAvCtl::Button(const QString& name) const { return component<QLabel>(name); }

// The index into a button's pictures: kButtonDisabled when disabled, else the pressed and lit bits
// combined. An unknown name gives 0.
int TfrmAvCtl::ButtonState(const QString& name) const {
  auto it = buttons_.find(name);
  if (it == buttons_.end()) return 0;
  if (!Button(name)->isEnabled()) return kButtonDisabled;
  return (it->second.pressed ? kButtonPressed : 0) | (it->second.lit ? kButtonLit : 0);
}

void TfrmAvCtl::SetButton(const QString& name, bool enabled, std::optional<bool> lit, std::optional<bool> pressed) {
  // A nullopt lit or pressed keeps the stored value, so a change of enabled state does not clear
  // lighting.
  ButtonInfo& b = buttons_[name];
  if (lit) b.lit = *lit;
  if (pressed) b.pressed = *pressed;
  QLabel* label = Button(name);
  label->setEnabled(enabled);
  label->setPixmap(b.pictures[size_t(ButtonState(name))]);
}

void TfrmAvCtl::ButtonMouseDown(platform::EventArgs& a) {
  if (a.button != Qt::LeftButton) return;
  auto* w = qobject_cast<QWidget*>(a.sender);
  const QString name = w ? w->objectName() : QString();
  const bool button = buttons_.count(name) > 0;
  // A press counts only on an enabled button inside its hit area. Any other left press, including
  // one on imgMain, starts a drag from that point.
  if (!button || !w->isEnabled() || !InHitArea(HitAreaOf(name), a.pos.x(), a.pos.y(), w->width(), w->height())) {
    // Outside a button: the press moves the window.
    dragging_ = 1;
    dragOrigin_ = a.pos;
    return;
  }
  SetButton(name, true, std::nullopt, true);
  // Capture, auto and close only remember the press here.
  if (actsOnRelease(name)) {
    pressedButton_ = name;
    return;
  }
  Action(name);
}

void TfrmAvCtl::ButtonMouseMove(platform::EventArgs& a) {
  if (dragging_) DragTo(a.pos);
}

// Moves by the pointer's offset from the press: a press at (10,10) and a move to (15,12) shift the
// panel by (5,2).
void TfrmAvCtl::DragTo(const QPoint& pos) { move(this->pos() + (pos - dragOrigin_)); }

void TfrmAvCtl::ButtonMouseUp(platform::EventArgs& a) {
  if (a.button != Qt::LeftButton) return;
  auto* w = qobject_cast<QWidget*>(a.sender);
  const QString name = w ? w->objectName() : QString();
  // Any release ends a drag and clears the pressed picture, whether it acts or not.
  dragging_ = 0;
  if (buttons_.count(name) && buttons_[name].pressed) SetButton(name, w->isEnabled(), std::nullopt, false);
  const QString pressed = pressedButton_;
  pressedButton_.clear();
  // pressedButton_ is cleared first, so one press acts at most once, and only when released on the
  // same enabled button inside its hit area.
  if (pressed.isEmpty() || pressed != name || !w->isEnabled()) return;
  if (!InHitArea(HitAreaOf(name), a.pos.x(), a.pos.y(), w->width(), w->height())) return;
  if (name == "imgClose") closeForm();
  else Action(name);
}

void TfrmAvCtl::Action(const QString& name) {
  // Ignored during a bus operation, so a click cannot start an exchange inside another.
  if (busy_) return;
  if (int code = CommandOfButton(name, ShownMode)) {
    DoCommand(code);
  } else if (name == "imgFFrame" || name == "imgRFrame") {
    // Set by TimerPause once pause has been shown for kPauseDelayMs.
    if (!FrameStepReady) return;
    Busy busy(busy_);
    Vtr->FrameStep(name == "imgFFrame");
  } else if (name == "imgCpt") {
    btnCaptClick();
  } else if (name == "imgAuto") {
    btnAutoClick();
  }
}

bool TfrmAvCtl::AlbumFull() { return AlbumCount() >= engine::kAlbumLimit; }

void TfrmAvCtl::btnCaptClick() {
  ProcessMessages();
  if (AlbumFull()) {
    workspace::frmMain->ShowFrameOver(this);
    return;
  }
  // Polling stops for the capture, and the link is rebuilt afterwards whatever the result.
  StopLink();
  CaptureOne();
  RestartLink();
}

void TfrmAvCtl::btnAutoClick() {
  if (AlbumFull()) {
    workspace::frmMain->ShowFrameOver(this);
    return;
  }
  // Paused first, since TfrmAuto only allows a start in pause or play.
  DoCommand(kTransportPause);
  if (!OlderDevice) {
    Busy busy(busy_);
    Vtr->PrepareNewerDevice();
  }
  ProcessMessages();
  TfrmAuto* dialog = AutoForm();
  dialog->showModal();
  ProcessMessages();
  // Only the dialog's start button sets Confirmed; a cancel restores the capture buttons from the
  // current mode.
  if (!dialog->Confirmed) {
    ShowCaptureButtons();
    return;
  }
  // The run decides from now on: the panel's own controls stay off until it ends.
  ControlsOn = 0;
  for (const char* name : kTransportButtons) SetButton(name, false);
  SetCaptureButtons(false);
  // Vtr drives the run from here; RunEnded gives the controls back.
  Vtr->SetAutoOn(true);
}

void TfrmAvCtl::pmDeviceClick(QObject*) {
  // Refused during a bus operation or a run. The link stays stopped unless the dialog leaves a
  // port from 1 to 8.
  if (busy_ || Vtr->AutoOn()) return;
  StopLink();
  ProcessMessages();
  TfrmVarnDev* dev = DeviceForm();
  dev->showModal();
  ProcessMessages();
  if (dev->Active.port >= 1 && dev->Active.port <= 8) {
    VarnIO->Open(dev->Active.port);
    RestartLink();
  }
}

// ---- one capture --------------------------------------------------------------------------------------

bool TfrmAvCtl::CaptureOne() {
  // Busy is held for the whole capture. Posting state 0 greys the controls through WMCaptureState,
  // and ProcessMessages lets that happen before the capture; state 1 at the end brings them back.
  Busy busy(busy_);
  platform::postMessage(this, platform::WM_CAPTURE_STATE, 0, 0);
  ProcessMessages();
  const LinkSettings& a = DeviceForm()->Active;
  if (!a.playId && a.captureId) Cpt->SelectStandalone();
  const VtrStatus s = Vtr->Snapshot();
  // The tape position, mode and frame rate at this moment go with the capture.
  Cpt->settings().tape = {s.position, s.mode, s.frameRate};
  PanelCaptureHooks hooks;
  // hooks is local, so it is removed before returning.
  Cpt->SetHooks(&hooks);
  const int r = Cpt->CaptureSequence();
  Cpt->SetHooks(nullptr);
  // A picture the album did not take because it is full was told so by the album itself.
  std::string text;
  // Results of 16 and above get a message, lower ones none; kCaptureNotAdded with a full album
  // gets none here.
  if (r >= 16 && !(r == kCaptureNotAdded && AlbumFull())) {
    if (r == kCaptureNoSignal) text = Lang->GetMsg("MSG_NOSIG").toStdString();
    else if (r == kCaptureRefused) text = Lang->GetMsg("MSG_CANTCPT").toStdString();
    else if (r == kCaptureFileFailed) text = engine::SaveFailedMessage(*Lang);
    else if (r == kCaptureNotAdded)
      text = engine::NamesMessage(*Lang, Lang->GetMsg("MSG_NOTADDED").toStdString(), {Cpt->lastFile()});
    else text = (Lang->GetMsg("MSG_COMERR") + "[" + QString::number(r) + "]").toStdString();
  }
  // Polling a camcorder that stayed in the transfer protocol would be silently dead: the user
  // is told to switch it back.
  if (Cpt->StuckInTransfer()) text += (text.empty() ? "" : "\n") + Lang->GetMsg("MSG_STAYTRANS").toStdString();
  if (!text.empty()) platform::messageBox(nullptr, text, platform::MsgButtons::Ok, platform::MsgIcon::Warning);
  platform::postMessage(this, platform::WM_CAPTURE_STATE, 0, 1);
  // True only for kCaptured.
  return r == kCaptured;
}

// ---- messages ------------------------------------------------------------------------------------------

LRESULT TfrmAvCtl::WMVtrStatus(WPARAM, LPARAM) {
  Vtr->NotifyTaken();
  // Each change is taken away before the status is read, so a change that comes in
  // between is reported again rather than lost.
  if (Vtr->ClearChanges(kLinkChanged) & kLinkChanged) {
    SetOnline(Vtr->Snapshot().online);
    return 0;  // the time code and the mode come with the next report
  }
  const uint8_t changes = Vtr->ClearChanges(kTimeCodeChanged | kModeChanged);
  const VtrStatus s = Vtr->Snapshot();
  // The counter shows at most 12 Latin-1 characters of the time code.
  if (changes & kTimeCodeChanged) ui_->lblCounter->setText(QString::fromLatin1(s.timeCode.data()).left(12));
  if (changes & kModeChanged) {
    // An open auto dialog gets its own report, so its start button follows the transport mode.
    if (TfrmAuto* dialog = AutoForm(); dialog && dialog->isVisible())
      platform::postMessage(dialog, platform::WM_VTR_STATUS, 0, 0);
    ShowModeIfChanged(s.mode);
  }
  return 0;
}

LRESULT TfrmAvCtl::WMCaptureState(WPARAM, LPARAM state) {
  // Controls back on after a capture: the panel shows the camcorder as the link knows it
  // (offline until it has answered since the link restarted), not as it was before. A
  // capture unit without a play device has no transport to poll: its controls simply return.
  const bool play = DeviceForm() && DeviceForm()->Active.playId;
  // State 0 always greys the panel. State 1 turns it on without a play device, or with one only
  // once the link is online.
  SetOnline(state != 0 && (!play || Vtr->Snapshot().online));
  return 0;
}

LRESULT TfrmAvCtl::WMAutoError(WPARAM, LPARAM l) {
  // Only value 1, as posted by ReportAutoError, shows the stop message.
  if (l == 1)
    platform::messageBox(nullptr, Lang->GetMsg("MSG_AUTOERRSTOP").toStdString(), platform::MsgButtons::Ok,
                         platform::MsgIcon::Warning);
  return 0;
}

// Runs on the run's thread: it posts 0 for Check and 1 for any other step, then waits in 2 ms
// sleeps until WMAutoStep clears handOver_ or a stop is requested.
void TfrmAvCtl::HandOver(AutoStep step, std::stop_token stop) {
  handOver_ = true;
  platform::postMessage(this, WM_AUTO_STEP, step == AutoStep::Check ? 0 : 1, 0);
  // A wait for the GUI thread, not part of the line's timing: on the real clock.
  while (handOver_ && !stop.stop_requested()) std::this_thread::sleep_for(2ms);
}

LRESULT TfrmAvCtl::WMAutoStep(WPARAM step, LPARAM) {
  if (busy_) {
    // The GUI thread is inside an exchange of its own: the step comes after it.
    QTimer::singleShot(20, this, [this, step] { WMAutoStep(step, 0); });
    return 0;
  }
  {
    Busy busy(busy_);
    if (step == 0) Vtr->AutoCheck();
    else Vtr->DeviceLost();
  }
  // Cleared only after the step is done, which releases HandOver.
  handOver_ = false;
  return 0;
}

// ---- what automatic capture asks ------------------------------------------------------------------

bool TfrmAvCtl::AbortFlag() { return workspace::frmWait && workspace::frmWait->AbortFlag != 0; }

void TfrmAvCtl::SetAbortFlag(bool on) {
  // Without a wait form this does nothing, and AbortFlag and WaitShown report false.
  if (workspace::frmWait) workspace::frmWait->AbortFlag = on ? 1 : 0;
}

bool TfrmAvCtl::WaitShown() { return workspace::frmWait && workspace::frmWait->isVisible(); }

void TfrmAvCtl::ShowWait() {
  QString caption = Lang->GetMsg("MB_TI_AUTO");
  if (workspace::frmWait)
    platform::sendMessage(workspace::frmWait, platform::WM_WAIT_SHOW, reinterpret_cast<WPARAM>(&caption), 1);
}

void TfrmAvCtl::CloseWait() {
  if (workspace::frmWait) platform::sendMessage(workspace::frmWait, platform::WM_WAIT_CLOSE);
}

// With no album the count is 0, so AlbumFull is false.
int TfrmAvCtl::AlbumCount() { return workspace::Flames ? workspace::Flames->Count() : 0; }

void TfrmAvCtl::ReportAutoError() { platform::postMessage(this, platform::WM_AUTO_ERROR, 0, 1); }

void TfrmAvCtl::RunEnded() {
  // The controls return, and Confirmed is reset so a new run needs the dialog again. ShownMode
  // takes the device's mode without ShowMode, so a repeat of that mode is not redrawn.
  ControlsOn = 1;
  if (TfrmAuto* dialog = AutoForm()) dialog->Confirmed = 0;
  const VtrStatus s = Vtr->Snapshot();
  SetOnline(s.online);
  ShownMode = s.mode;
}

}  // namespace capture
