/*
 * A dialog that sets up an automatic capture run. The run either takes pictures at a fixed
 * interval of minutes and seconds, or runs a photo search with optional rewind, and has a picture
 * count. FormShow loads the profile's AUTO section into Saved and a Working copy and fills the
 * widgets with their signals blocked. It then calls the matching radio handler so that the mode,
 * the count minimum and the enabled widgets agree. Every change re-evaluates the start button
 * through OkAllowed, which also depends on the transport mode that the panel forwards as status
 * messages. btnExRClick checks the album's room, saves Working and starts the run on Vtr.
 */
#include "capture/frmauto.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "capture/link_objects.h"
#include "platform/fixed_colours.h"
#include "ui_frmauto.h"
#include "engine/flame_info.h"
#include "workspace/flames.h"
#include "workspace/frmmain.h"
#include "workspace/frmwait.h"
#include "engine/lang.h"
#include "engine/profile.h"
#include "workspace/program.h"

namespace capture {

using platform::Event;

namespace {
const char* const kSection = "AUTO";
// Stored mode codes; 3 is photo search with rewind.
constexpr uint32_t kModeInterval = 1, kModePhoto = 2, kModePhotoRewind = 3;
}  // namespace

TfrmAuto::TfrmAuto() : ui_(std::make_unique<Ui::frmAuto>()) { ui_->setupUi(this); }

TfrmAuto::~TfrmAuto() = default;

void TfrmAuto::FormCreate() {
  engine::Lang->ApplyCaptions(this);
  setWindowTitle(engine::Lang->GetMsg("TI_AUTO"));
  setBorderStyle(platform::BorderStyle::Dialog);
  setFormPosition(platform::FormPosition::OwnerCenter);
  bindHandlers({
      {"rbPhoto", Event::Click, handler(&TfrmAuto::rbPhotoClick)},
      {"rbInterval", Event::Click, handler(&TfrmAuto::rbIntervalClick)},
      {"seM2", Event::Change, handler(&TfrmAuto::seIntervalChange)},
      {"seS2", Event::Change, handler(&TfrmAuto::seIntervalChange)},
      {"seNum", Event::Change, handler(&TfrmAuto::seNumChange)},
      {"btnExR", Event::Click, handler(&TfrmAuto::btnExRClick)},
  });
  onMessage(platform::WM_VTR_STATUS, [this](platform::WPARAM w, platform::LPARAM l) { return WMVtrStatus(w, l); });
}

void TfrmAuto::LoadSettings() {
  // Defaults first, so a missing key or a negative value keeps the default.
  Saved = AutoSettings{};
  if (engine::Profile) {
    auto read = [](const char* key, uint32_t& field) {
      int32_t v = 0;
      if (engine::Profile->ReadInt(kSection, key, v) && v >= 0) field = uint32_t(v);
    };
    read("MODE", Saved.mode);
    read("TIMECODE", Saved.targetFrames);
    read("INTERVALSEC", Saved.intervalSeconds);
    read("NUM_PICT", Saved.count);
  }
  Working = Saved;
}

void TfrmAuto::SaveSettings() {
  Saved = Working;
  if (!engine::Profile) return;
  bool kept = engine::Profile->WriteInt(kSection, "MODE", int32_t(Saved.mode));
  kept &= engine::Profile->WriteInt(kSection, "TIMECODE", int32_t(Saved.targetFrames));
  kept &= engine::Profile->WriteInt(kSection, "INTERVALSEC", int32_t(Saved.intervalSeconds));
  kept &= engine::Profile->WriteInt(kSection, "NUM_PICT", int32_t(Saved.count));
  // Every write is tried; any failure is reported once.
  if (!kept) workspace::TellSettingsNotKept(engine::Profile->SettingsPath(), this);
}

void TfrmAuto::FormShow() {
  LoadSettings();
  // No run is active while the dialog is open.
  if (Vtr) Vtr->SetAutoOn(false);
  Confirmed = 0;
  // The rate converts the interval to frames; without Vtr it is 30.
  FrameRate = Vtr ? Vtr->Snapshot().frameRate : 30;
  const uint32_t stored = Working.mode;
  {
    QSignalBlocker quiet(ui_->cbRewind);
    // Only mode 3 ticks rewind. The radio handlers set mode 1 or 2 only, so the rewind choice
    // lives in cbRewind until the start button.
    ui_->cbRewind->setChecked(stored == kModePhotoRewind);
  }
  // The mode follows the radio buttons.
  const bool photo = stored == kModePhoto || stored == kModePhotoRewind;
  {
    QSignalBlocker p(ui_->rbPhoto), i(ui_->rbInterval);
    (photo ? ui_->rbPhoto : ui_->rbInterval)->setChecked(true);
  }
  // Called directly because setChecked ran with signals blocked.
  if (photo) rbPhotoClick(ui_->rbPhoto);
  else rbIntervalClick(ui_->rbInterval);
  {
    QSignalBlocker m(ui_->seM2), s(ui_->seS2);
    // Hours are dropped: 3725 s shows as 2 min 5 s.
    ui_->seM2->setValue(int(Working.intervalSeconds % 3600 / 60));
    ui_->seS2->setValue(int(Working.intervalSeconds % 60));
  }
  // 90 s at 30 frames per second gives 2700 frames.
  Working.intervalFrames = Working.intervalSeconds * FrameRate;
  {
    QSignalBlocker quiet(ui_->seNum);
    // The shown count is capped at 200.
    ui_->seNum->setValue(int(std::min<uint32_t>(Working.count, 200)));
  }
  UpdateOk();
}

void TfrmAuto::rbPhotoClick(QObject*) {
  Working.mode = kModePhoto;
  NumMinimum = 1;
  for (QWidget* w : {static_cast<QWidget*>(ui_->seM2), static_cast<QWidget*>(ui_->seS2),
                     static_cast<QWidget*>(ui_->lblMin), static_cast<QWidget*>(ui_->lblSec)})
    w->setEnabled(false);
  UpdateOk();
}

void TfrmAuto::rbIntervalClick(QObject*) {
  Working.mode = kModeInterval;
  for (QWidget* w : {static_cast<QWidget*>(ui_->seM2), static_cast<QWidget*>(ui_->seS2),
                     static_cast<QWidget*>(ui_->lblMin), static_cast<QWidget*>(ui_->lblSec)})
    w->setEnabled(true);
  NumMinimum = 2;
  // An interval run needs at least two pictures. Raising the value fires seNumChange, because this
  // setValue is not blocked.
  if (ui_->seNum->value() < NumMinimum) ui_->seNum->setValue(NumMinimum);
  UpdateOk();
}

void TfrmAuto::Recompute() {
  // Photo modes keep the last interval untouched.
  if (Working.mode != kModeInterval) return;
  Working.intervalSeconds = uint32_t(ui_->seM2->value() * 60 + ui_->seS2->value());
  Working.intervalFrames = Working.intervalSeconds * FrameRate;
}

void TfrmAuto::seIntervalChange(QObject*) {
  Recompute();
  UpdateOk();
}

void TfrmAuto::seNumChange(QObject*) { UpdateOk(); }

bool TfrmAuto::OkAllowed() const {
  // Only the low nibble of the transport mode counts; without Vtr the mode is 0 and start is
  // refused.
  const uint8_t mode = Vtr ? uint8_t(Vtr->Snapshot().mode & 0x0F) : 0;
  if (mode != kTransportPause && mode != kTransportPlay) return false;
  if (ui_->seNum->value() < NumMinimum) return false;
  // An interval of no time would take the same frame again and again.
  if (Working.mode == kModeInterval && ui_->seM2->value() * 60 + ui_->seS2->value() == 0) return false;
  return true;
}

void TfrmAuto::UpdateOk() {
  ui_->btnExR->setEnabled(OkAllowed());
  // Marks the count spinner while it is under the mode's minimum.
  platform::showRefused(ui_->seNum, ui_->seNum->value() < NumMinimum);
}

// The transport mode can change what OkAllowed allows.
platform::LRESULT TfrmAuto::WMVtrStatus(platform::WPARAM, platform::LPARAM) {
  UpdateOk();
  return 0;
}

void TfrmAuto::btnExRClick(QObject*) {
  if (!OkAllowed()) return;
  const int count = workspace::Flames ? workspace::Flames->Count() : 0;
  // The run may not push the album past its limit: with three free places, a request for five
  // pictures shows the warning and the dialog stays open.
  if (count + ui_->seNum->value() > engine::kAlbumLimit) {
    if (workspace::frmMain) workspace::frmMain->ShowFrameOver(this);
    return;
  }
  Working.count = uint32_t(ui_->seNum->value());
  setModalResult(platform::mrOk);
  Confirmed = 1;
  // Recompute before SaveSettings, so the stored interval matches the spinners.
  Recompute();
  SaveSettings();
  if (Vtr) {
    Vtr->Settings() = Saved;
    // An interval run starts from the tape's current position; a photo search takes the rewind
    // checkbox.
    if (Saved.mode == kModeInterval) Vtr->StartInterval(Vtr->Snapshot().position);
    else Vtr->StartPhotoSearch(ui_->cbRewind->isChecked());
  }
  // Clears any earlier abort so the new run is not stopped at once.
  if (workspace::frmWait) workspace::frmWait->AbortFlag = 0;
}

}  // namespace capture
