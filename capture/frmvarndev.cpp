/*
 * Runs the dialog in which the user picks the serial port, the transfer rate and, among the
 * devices found on the bus, the play device and the capture device, and in which a device's ID can
 * be changed. Edited holds the settings being worked on. LoadSettings fills it from the stored
 * values when the window shows, and PortChange and Scan fill Records from the bus. RebuildGrid
 * turns the present records into grid rows and chooses devices through Choose and UpdateControls.
 * rowRecord_ maps every grid row to its record index, with -1 for the fixed rows, and must be
 * reset whenever the rows are; OK saves Edited and copies it to Active, while closing without OK
 * reopens Active's port.
 */
#include "capture/frmvarndev.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <algorithm>
#include <bitset>

#include "capture/link_objects.h"
#include "capture/varn.h"
#include "platform/cursor.h"
#include "ui_frmvarndev.h"
#include "workspace/frmwait.h"
#include "engine/lang.h"
#include "engine/profile.h"
#include "workspace/program.h"

namespace capture {

using platform::Event;
using engine::Lang;

namespace {
// Rows 0 and 1 are never device rows; choosing row 1 clears a device choice.
constexpr int kFixedRows = 2;  // titles, and "not connected"
constexpr int kIdColumn = 1;
// The category byte the grid labels "Capture"; only records with it can become the capture device.
constexpr uint8_t kCaptureType = 0x3C;
// Rate combo items 0 to 3 in this order; RateOfItem and ItemOfRate convert between item and rate.
constexpr uint32_t kRates[] = {9600, 19200, 38400, 115200};
constexpr int kWaitMs = 100;

// ID 6 gives "06", the form used in the ID column and in the texts of the chosen devices.
QString twoDigits(int id) { return QString::asprintf("%02d", id); }

QString categoryText(uint8_t t0) {
  switch (t0) {
    case 1: return "VCR";
    case 3: return "VDP";
    case 7: return Lang->GetMsg("SG_MOVIE");
    case 9: return "VCP";
    case 34: return Lang->GetMsg("SG_PRINTER");
    case kCaptureType: return "Capture";
    default: return Lang->GetMsg("SG_UNKNOWN");
  }
}

// Counts a bus operation of the window while it runs.
struct Busy {
  int& n;
  // busy_ stays nonzero for the whole of a scan, a refresh or an ID change, even on an early
  // return; the port combo, the Scan command and the ID menu ignore their events meanwhile, as
  // ProcessMessages during Scan can deliver them.
  explicit Busy(int& count) : n(count) { ++n; }
  ~Busy() { --n; }
};
}  // namespace

TfrmVarnDev::TfrmVarnDev() : ui_(std::make_unique<Ui::frmVarnDev>()) { ui_->setupUi(this); }

TfrmVarnDev::~TfrmVarnDev() = default;

void TfrmVarnDev::FormCreate() {
  Lang->ApplyCaptions(this);
  setWindowTitle(Lang->GetMsg("TI_DEVSEL"));
  setBorderStyle(platform::BorderStyle::Dialog);
  setFormPosition(platform::FormPosition::OwnerCenter);
  ui_->mnuScan->setText(Lang->GetMsg("MNU_SCAN"));
  ui_->mnuChID->setText(Lang->GetMsg("MNU_IDCH"));
  ui_->cbCom->setItemText(0, Lang->GetMsg("CB_NOUSE"));
  pmSG_ = new QMenu(this);
  pmSG_->setObjectName("pmSG");
  pmSG_->addAction(ui_->mnuScan);
  pmSG_->addAction(ui_->mnuChID);
  ui_->SG1->setRowCount(kFixedRows);
  const QString titles[] = {"No.", "ID", Lang->GetMsg("LB_CAT"), Lang->GetMsg("LB_NAME")};
  for (int c = 0; c < 4; ++c) ui_->SG1->setItem(0, c, new QTableWidgetItem(titles[c]));
  ui_->SG1->setItem(1, 3, new QTableWidgetItem(Lang->GetMsg("LB_NOTCONN")));
  ui_->SG1->setColumnWidth(0, 40);
  ui_->SG1->setColumnWidth(1, 40);
  ui_->SG1->setColumnWidth(2, 110);
  // One -1 entry for each fixed row: they stand for no record.
  rowRecord_.assign(kFixedRows, -1);
  connect(ui_->SG1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { pmSG_->popup(ui_->SG1->viewport()->mapToGlobal(p)); });
  // Checked on each opening, so Change ID is offered only on a device row; a right-click first
  // moves the current row in SG1MouseDown.
  connect(pmSG_, &QMenu::aboutToShow, this, [this] { ui_->mnuChID->setEnabled(ui_->SG1->currentRow() >= kFixedRows); });
  // The Scan button and the Scan menu item share one handler, so btnScanClick's checks cover both.
  bindHandlers({
      {"cbCom", Event::Change, handler(&TfrmVarnDev::cbComChange)},
      {"cbRate", Event::Change, handler(&TfrmVarnDev::cbRateChange)},
      {"btnScan", Event::Click, handler(&TfrmVarnDev::btnScanClick)},
      {"mnuScan", Event::Click, handler(&TfrmVarnDev::btnScanClick)},
      {"btnVsel", Event::Click, handler(&TfrmVarnDev::btnVselClick)},
      {"btnCsel", Event::Click, handler(&TfrmVarnDev::btnCselClick)},
      {"btnOk", Event::Click, handler(&TfrmVarnDev::btnOkClick)},
      {"mnuChID", Event::Click, handler(&TfrmVarnDev::mnuChIDClick)},
      {"SG1", Event::Click, handler(&TfrmVarnDev::SG1Click)},
      {"SG1", Event::MouseDown, handler(&TfrmVarnDev::SG1MouseDown)},
  });
}

void TfrmVarnDev::FormShow() {
  // Stays 1 unless OK runs, so FormClose knows it must reopen Active's port.
  Cancelled = 1;
  LoadSettings();
}

// ---- settings ------------------------------------------------------------------------------------

uint32_t TfrmVarnDev::RateOfItem(int item) { return kRates[std::clamp(item, 0, 3)]; }

// Only the first three rates are searched, so 115200 and any unknown rate, such as 57600, give
// item 3.
int TfrmVarnDev::ItemOfRate(uint32_t rate) {
  for (int i = 0; i < 3; ++i)
    if (kRates[i] == rate) return i;
  return 3;
}

void TfrmVarnDev::SetRateItem(uint32_t rate) {
  // The blocker keeps this programmatic choice from running cbRateChange; SelectPortItem does the
  // same for cbComChange.
  QSignalBlocker quiet(ui_->cbRate);
  ui_->cbRate->setCurrentIndex(ItemOfRate(rate));
}

int TfrmVarnDev::ItemOfPort(int port) const {
  auto it = std::find(UsablePorts.begin(), UsablePorts.end(), port);
  // Item 0 is "not used" and item k is UsablePorts[k-1]: with usable ports {1, 3}, port 3 gives
  // item 2 and port 2 gives 0.
  return it == UsablePorts.end() ? 0 : int(it - UsablePorts.begin()) + 1;
}

void TfrmVarnDev::SelectPortItem(int port) {
  QSignalBlocker quiet(ui_->cbCom);
  ui_->cbCom->setCurrentIndex(ItemOfPort(port));
}

// Replaces all records by count default ones; callers set the IDs afterwards.
void TfrmVarnDev::FreeRecords(int count) {
  Records.clear();
  for (int i = 0; i < count; ++i) Records.push_back(std::make_unique<VarnDev>());
}

void TfrmVarnDev::LoadSettings() {
  StoredLink s = LoadLinkSettings(*VarnReg, [](const std::string& key) -> std::optional<int32_t> {
    int32_t v = 0;
    if (engine::Profile && engine::Profile->ReadInt("INIT", key, v)) return v;
    return std::nullopt;
  });
  Edited = s.settings;
  FreeRecords(Edited.deviceCount);
  // LoadLinkSettings gives exactly deviceCount IDs, so every index of ids is a record.
  for (size_t i = 0; i < s.ids.size(); ++i) Records[i]->id = s.ids[i];
  VarnIO->Close();
  SetRateItem(Edited.rate);
  // A stored port that cannot be used now shows as "not used" and is kept as it is; the
  // window is then the one of no port, whatever an earlier port left enabled.
  const int item = ItemOfPort(Edited.port);
  SelectPortItem(Edited.port);
  // PortChange opens the port and refreshes the records, and its RebuildGrid may choose devices
  // other than the stored ones.
  if (item > 0) PortChange(item);
  // The indices are found again from the IDs as they stand now: the first record with a matching
  // ID, present or not; an ID no record has keeps -1, and ShowChoiceTexts then shows the bare ID.
  Edited.playIndex = Edited.captureIndex = -1;
  for (size_t i = 0; i < Records.size(); ++i) {
    if (Edited.playId && Records[i]->id == Edited.playId && Edited.playIndex < 0) Edited.playIndex = int(i);
    if (Edited.captureId && Records[i]->id == Edited.captureId && Edited.captureIndex < 0) Edited.captureIndex = int(i);
  }
  ShowChoiceTexts();
  // Overwrites the play device text that ShowChoiceTexts has just written.
  if (item == 0) ShowNoPort();
}

void TfrmVarnDev::SaveSettings() {
  std::vector<uint8_t> ids;
  // Every record is saved, present or not, and the count follows the records, such as after a scan
  // that found three devices.
  for (const auto& r : Records) ids.push_back(r->id);
  Edited.deviceCount = uint8_t(Records.size());
  // A failed write only tells the user, naming the store's file; the dialog carries on.
  if (!SaveLinkSettings(*VarnReg, Edited, ids)) workspace::TellSettingsNotKept(VarnReg->StoreFile(), this);
}

// Tries COM1 to COM8 by opening and closing each; only those that open are listed, after "not
// used", which keeps the item numbers in step with UsablePorts as ItemOfPort expects.
void TfrmVarnDev::FillPortList() {
  VarnIO->Close();
  QSignalBlocker quiet(ui_->cbCom);
  ui_->cbCom->clear();
  ui_->cbCom->addItem(Lang->GetMsg("CB_NOUSE"));
  UsablePorts.clear();
  for (int n = 1; n <= 8; ++n) {
    if (!VarnIO->Open(n)) continue;
    UsablePorts.push_back(n);
    VarnIO->Close();
    ui_->cbCom->addItem(QString("COM%1").arg(n));
  }
  // The whole list, up to nine items, shows without scrolling.
  ui_->cbCom->setMaxVisibleItems(ui_->cbCom->count());
}

// Resets to port 1, one record and play ID 6 at the default rate, then checks ID 6 on the bus.
// When EnsureOn(6) fails it returns false with no device and nothing saved; otherwise record 0
// becomes that device, the grid is rebuilt and the settings are saved.
bool TfrmVarnDev::FactorySetup() {
  Edited = LinkSettings{};
  Edited.port = 1;
  Edited.playId = 6;
  Edited.deviceCount = 1;
  Edited.rate = kDefaultRate;
  FreeRecords(1);
  VarnIO->Close();
  // If port 1 is not usable this selects "not used", and PortChange then shows the window of no
  // port.
  SelectPortItem(Edited.port);
  SetRateItem(Edited.rate);
  PortChange(ui_->cbCom->currentIndex());
  DevSys->IsPresent(6);
  if (!DevSys->EnsureOn(6)) {
    Edited.deviceCount = 0;
    Edited.playId = 0;
    return false;
  }
  VarnDev& d = *Records[0];
  d.present = 1;
  d.id = 6;
  Edited.deviceCount = 1;
  DevSys->Identify(d);
  VarnIO->Pause(kWaitMs);
  // The refresh of the port change found no device yet and chose none: the camcorder
  // found now is the play device.
  Edited.playId = 6;
  Edited.captureId = 0;
  RebuildGrid();
  SaveSettings();
  return true;
}

// ---- the port and the devices -------------------------------------------------------------------

void TfrmVarnDev::PortChange(int item) {
  // Closed first in every case, so a port that fails to open leaves none open.
  VarnIO->Close();
  // Item 0 is "not used"; -1 is an empty combo.
  if (item <= 0) {
    ShowNoPort();
    Edited.port = 0;
    return;
  }
  const int port = item <= int(UsablePorts.size()) ? UsablePorts[size_t(item - 1)] : 0;
  if (port && VarnIO->Open(port)) {
    VarnIO->SetupVarn();
    ui_->btnScan->setEnabled(true);
    Edited.port = uint8_t(port);
    RefreshDevices(Edited.deviceCount);
    return;
  }
  // An item beyond the usable ports, or a port that will not open, puts the combo back on the
  // previous port without a change event, and Edited.port keeps its value.
  SelectPortItem(Edited.port);
}

// No scan, no rate and only the fixed rows; the device IDs in Edited are left as they are.
void TfrmVarnDev::ShowNoPort() {
  ui_->btnScan->setEnabled(false);
  ui_->edVdev->setText(Lang->GetMsg("LB_CANTUSE"));
  ui_->SG1->setRowCount(kFixedRows);
  rowRecord_.assign(kFixedRows, -1);
  ui_->cbRate->setEnabled(false);
  ui_->lblRate->setEnabled(false);
}

// Checks the first count records on Edited.port, marking each present or absent and identifying
// those present, with a pause after each device; only present records reach the grid.
void TfrmVarnDev::RefreshDevices(int count) {
  Busy busy(busy_);
  VarnIO->Open(Edited.port);
  VarnIO->SetupVarn();
  VarnIO->Transact(CVarnIO::Prepare(varn::kBroadcastId, varn::kPresence));
  VarnIO->PurgeRx();
  VarnIO->Pause(kWaitMs);
  for (int i = 0; i < count && i < int(Records.size()); ++i) {
    VarnDev& d = *Records[size_t(i)];
    DevSys->IsPresent(d.id);
    if (DevSys->EnsureOn(d.id)) {
      d.present = 1;
      DevSys->Identify(d);
    } else {
      d.present = 0;
    }
    VarnIO->Pause(kWaitMs);
  }
  RebuildGrid();
}

// Asks every ID from 1 to 99 in turn and rebuilds Records from those that answer, kept sorted by
// ID, adding a row as each is found. The wait window shows progress and can stop the scan between
// two IDs; a stopped scan skips the last wait for late answers but keeps what it found.
void TfrmVarnDev::Scan() {
  Busy busy(busy_);
  platform::showHourglass();
  workspace::TfrmWait* wait = workspace::frmWait;
  if (wait) {
    wait->ShowDirect(Lang->GetMsg("MB_TI_SCAN"), true, true);
    wait->Gauge1()->setValue(0);
    wait->btnAbort()->setEnabled(true);
  }
  Records.clear();
  ui_->SG1->setRowCount(kFixedRows);
  rowRecord_.assign(kFixedRows, -1);
  // Taken and dropped, so IDs missed before the scan are not asked again.
  VarnIO->TakeMissed();
  DevSys->IsPresent(1);
  // Indexed by ID directly, hence 100 bits; each ID is asked again at most once per scan.
  std::bitset<kMaxDevices + 1> askedAgain;
  auto found = [&](int id) {
    return std::any_of(Records.begin(), Records.end(), [id](const auto& r) { return r->id == id; });
  };
  auto probe = [&](int id) {
    if (!DevSys->EnsureOn(uint32_t(id))) return;
    auto d = std::make_unique<VarnDev>();
    d->present = 1;
    d->id = uint8_t(id);
    DevSys->Identify(*d);
    // In ID order, also for a device found when asked again after the IDs above it.
    auto at = std::upper_bound(Records.begin(), Records.end(), id, [](int i, const auto& r) { return i < r->id; });
    // Appending keeps the rows' record indices valid, but an insertion shifts every later index by
    // one, so all rows are made again: with IDs {3, 7} and a late 5, 5 goes to index 1 and 7's row
    // must now point at record 2.
    const bool last = at == Records.end();
    Records.insert(at, std::move(d));
    if (last) {
      AddRow(int(Records.size()) - 1);
    } else {
      ui_->SG1->setRowCount(kFixedRows);
      rowRecord_.assign(kFixedRows, -1);
      for (size_t i = 0; i < Records.size(); ++i) AddRow(int(i));
    }
    VarnIO->Pause(kWaitMs);
  };
  // A device that answered late, while the next IDs were asked, cannot be told from the
  // other IDs asked just before: each of them is asked again (once) and awaited as long as
  // an answer may take.
  auto askMissedAgain = [&] {
    for (auto missed = VarnIO->TakeMissed(); missed.any(); missed = VarnIO->TakeMissed())
      for (int id = 1; id <= kMaxDevices; ++id)
        if (missed[size_t(id)] && !askedAgain[size_t(id)] && !found(id)) {
          askedAgain.set(size_t(id));
          probe(id);
        }
  };
  for (int id = 1; id <= kMaxDevices; ++id) {
    probe(id);
    askMissedAgain();
    // IDs 9, 19 … 99 set the gauge to 10, 20 … 100, one step per ten IDs.
    if ((id + 1) % 10 == 0 && wait) wait->Gauge1()->setValue(id + 1);
    // Stop must be seen between two IDs.
    ProcessMessages();
    if (wait && wait->AbortFlag) break;
  }
  if (!wait || !wait->AbortFlag) {
    // The last IDs asked may still be answered.
    VarnIO->Settle();
    askMissedAgain();
  }
  // Every scanned record is present, so the count and the grid both hold all found devices.
  Edited.deviceCount = uint8_t(Records.size());
  if (wait) wait->CloseIfShown();
  RebuildGrid();
  platform::restoreCursor();
}

const VarnDev* TfrmVarnDev::Record(int index) const {
  return index >= 0 && index < int(Records.size()) ? Records[size_t(index)].get() : nullptr;
}

// Out-of-range rows and the fixed rows give -1, which Record turns into nullptr.
int TfrmVarnDev::RecordOfRow(int row) const { return row >= 0 && row < int(rowRecord_.size()) ? rowRecord_[size_t(row)] : -1; }

int TfrmVarnDev::RowOfRecord(int record) const {
  auto it = std::find(rowRecord_.begin(), rowRecord_.end(), record);
  // The record >= 0 test matters: the fixed rows hold -1, so find(-1) would give row 0.
  return record >= 0 && it != rowRecord_.end() ? int(it - rowRecord_.begin()) : -1;
}

// ID 6 gives "ID:06 " followed by the name, read as Latin-1.
QString TfrmVarnDev::DeviceText(const VarnDev& d) const {
  return "ID:" + twoDigits(d.id) + " " + QString::fromLatin1(d.name);
}

void TfrmVarnDev::AddRow(int record) {
  const VarnDev& d = *Records[size_t(record)];
  const int row = ui_->SG1->rowCount();
  ui_->SG1->setRowCount(row + 1);
  rowRecord_.push_back(record);
  // The No. column is the record index plus one, so it skips numbers where RebuildGrid leaves out
  // absent records.
  const QString cells[] = {QString::number(record + 1), twoDigits(d.id), categoryText(d.type[0]),
                           QString::fromLatin1(d.name)};
  for (int c = 0; c < 4; ++c) ui_->SG1->setItem(row, c, new QTableWidgetItem(cells[c]));
}

// Shows only present records and picks the devices. A play or capture device chosen before is kept
// while its ID is present and still qualifies; otherwise the first row of the right category is
// used, and otherwise row 1, which clears the choice.
void TfrmVarnDev::RebuildGrid() {
  ui_->SG1->setRowCount(kFixedRows);
  rowRecord_.assign(kFixedRows, -1);
  int play = -1, capture = -1, keptPlay = -1, keptCapture = -1;
  for (size_t i = 0; i < Records.size(); ++i) {
    const VarnDev& d = *Records[i];
    if (!d.present) continue;
    AddRow(int(i));
    const int row = ui_->SG1->rowCount() - 1;
    if (capture < 0 && d.type[0] == kCaptureType) capture = row;
    // The play fallback takes categories 1 and 7 only, while a kept play device is tested with
    // IsMovie.
    if (play < 0 && (d.type[0] == 1 || d.type[0] == 7)) play = row;
    // The devices chosen before stay chosen while they are there.
    if (keptPlay < 0 && Edited.playId && d.id == Edited.playId && VarnSys::IsMovie(d)) keptPlay = row;
    if (keptCapture < 0 && Edited.captureId && d.id == Edited.captureId && d.type[0] == kCaptureType) keptCapture = row;
  }
  // Play is chosen first: UpdateControls, run after each Choose, clears the capture choice when
  // the play device has flag 4, so the second call cannot leave a capture device beside it.
  Choose(keptPlay >= 0 ? keptPlay : play >= 0 ? play : 1, true);
  Choose(keptCapture >= 0 ? keptCapture : capture >= 0 ? capture : 1, false);
  // The current row is the play device's row, or else row 1.
  const int current = RowOfRecord(Edited.playIndex);
  ui_->SG1->setCurrentCell(current >= 0 ? current : 1, 0);
}

// ---- choosing devices ---------------------------------------------------------------------------

void TfrmVarnDev::Choose(int row, bool play) {
  // A fixed or unknown row gives no record, hence ID 0 and index -1: the choice is cleared.
  const int record = RecordOfRow(row);
  const VarnDev* d = Record(record);
  const uint8_t id = d ? d->id : 0;
  if (play) {
    Edited.playId = id;
    Edited.playIndex = d ? record : -1;
  } else {
    Edited.captureId = id;
    Edited.captureIndex = d ? record : -1;
  }
  ShowChoiceTexts();
  UpdateControls();
}

void TfrmVarnDev::ShowChoiceTexts() {
  auto text = [&](uint8_t id, int index) {
    if (const VarnDev* d = Record(index)) return DeviceText(*d);
    // A chosen ID with no record, such as a stored ID not found, shows as "ID:nn " with no name;
    // ID 0 shows the no-device message.
    return id ? "ID:" + twoDigits(id) + " " : Lang->GetMsg("TX_NODEV");
  };
  ui_->edVdev->setText(text(Edited.playId, Edited.playIndex));
  ui_->edCdev->setText(text(Edited.captureId, Edited.captureIndex));
}

// Derives the rate and the enabled controls from the choice. A play device with flag 4 captures
// itself, so any capture choice is dropped and only the rate can change. A separate capture device
// enables both the rate and its own selection, and with neither, both are off.
void TfrmVarnDev::UpdateControls() {
  const VarnDev* play = Record(Edited.playIndex);
  bool rate = false, capture = false;
  if (play && (play->flags & 4)) {
    // The play device captures itself.
    Edited.rate = RateForDevices(Edited.rate, play, false);
    Edited.captureId = 0;
    Edited.captureIndex = -1;
    rate = true;
  } else if (Edited.captureIndex >= 0) {
    // Rate 115200 with a separate capture device becomes 38400 here, and the combo follows.
    Edited.rate = RateForDevices(Edited.rate, play, true);
    rate = capture = true;
  }
  SetRateItem(Edited.rate);
  ui_->cbRate->setEnabled(rate);
  ui_->lblRate->setEnabled(rate);
  ui_->btnCsel->setEnabled(capture);
  ui_->edCdev->setEnabled(capture);
  ShowChoiceTexts();
}

void TfrmVarnDev::cbComChange(QObject*) {
  // A port change during a scan or refresh would close the port in use.
  if (busy_) return;
  PortChange(ui_->cbCom->currentIndex());
}

void TfrmVarnDev::cbRateChange(QObject*) {
  const VarnDev* play = Record(Edited.playIndex);
  const uint32_t chosen = RateOfItem(ui_->cbRate->currentIndex());
  // The user's rate is limited for the chosen devices: 115200 with a separate capture device comes
  // back as 38400, and the combo is put back on item 2.
  Edited.rate = play ? RateForDevices(chosen, play, Edited.captureIndex >= 0) : chosen;
  if (Edited.rate != chosen) SetRateItem(Edited.rate);
}

void TfrmVarnDev::btnScanClick(QObject*) {
  // The isEnabled test also guards the menu item, which shares this handler and is not disabled
  // with the button.
  if (busy_ || editing_ || !ui_->btnScan->isEnabled()) return;
  Scan();
}

void TfrmVarnDev::btnVselClick(QObject*) { Choose(ui_->SG1->currentRow(), true); }

void TfrmVarnDev::btnCselClick(QObject*) { Choose(ui_->SG1->currentRow(), false); }

// On a fixed row both buttons are enabled, for clearing a choice; on a device row each is enabled
// only for a device of its kind that is not already chosen.
void TfrmVarnDev::SG1Click(platform::EventArgs&) {
  const VarnDev* d = Record(RecordOfRow(ui_->SG1->currentRow()));
  if (!d) {
    ui_->btnVsel->setEnabled(true);
    ui_->btnCsel->setEnabled(true);
    return;
  }
  ui_->btnVsel->setEnabled(VarnSys::IsMovie(*d) && d->id != Edited.playId);
  ui_->btnCsel->setEnabled(d->type[0] == kCaptureType && d->id != Edited.captureId);
}

void TfrmVarnDev::SG1MouseDown(platform::EventArgs& a) {
  // Any click in the grid ends an ID edit without taking it.
  if (editing_) EndEdit();
  if (a.button == Qt::RightButton) {
    // Makes the row under the pointer current, so the menu acts on it; rowAt gives -1 below the
    // last row.
    const int row = ui_->SG1->rowAt(a.pos.y());
    if (row >= 0) ui_->SG1->setCurrentCell(row, 0);
  }
}

// ---- changing a device's ID ---------------------------------------------------------------------

void TfrmVarnDev::mnuChIDClick(QObject*) {
  const int row = ui_->SG1->currentRow();
  if (editing_ || busy_ || row < kFixedRows) return;
  editing_ = true;
  editRow_ = row;
  // EndEdit writes this text back, and CommitEdit checks that the record still has this ID.
  oldText_ = ui_->SG1->item(row, kIdColumn)->text();
  ui_->SG1->setSelectionBehavior(QAbstractItemView::SelectItems);
  edID_ = new QLineEdit(oldText_);
  edID_->setObjectName("edID");
  edID_->setMaxLength(2);
  // Digits only: a character that is not a digit is not taken.
  edID_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,2}"), edID_));
  edID_->installEventFilter(this);
  ui_->SG1->setCellWidget(row, kIdColumn, edID_);
  edID_->selectAll();
  edID_->setFocus();
  // Scan, OK and the port combo stay off until EndEdit turns them back on.
  ui_->btnScan->setEnabled(false);
  ui_->btnOk->setEnabled(false);
  ui_->cbCom->setEnabled(false);
}

// Takes the typed ID only when it is a number from 1 to 99 on a device row, is not the ID of
// another record (present or not), and the record still has the ID shown when editing began;
// otherwise nothing changes and EndEdit restores the old text.
void TfrmVarnDev::CommitEdit() {
  bool number = false;
  const int id = edID_->text().toInt(&number);
  const int record = RecordOfRow(editRow_);
  // IDs run from 1 to 99; 0 would make the device unreachable.
  if (!number || id < 1 || id > kMaxDevices || record < 0) return;
  for (size_t i = 0; i < Records.size(); ++i)
    if (int(i) != record && Records[i]->id == id) return;
  VarnDev& d = *Records[size_t(record)];
  if (d.id != oldText_.toInt()) return;
  Busy busy(busy_);
  // The device is told its new ID first; if that fails, the record keeps the old one.
  if (!DevSys->ChangeId(d.id, uint32_t(id))) return;
  d.id = uint8_t(id);
  // EndEdit writes oldText_ back into the cell, so it must hold the new ID now: 7 gives "07".
  oldText_ = twoDigits(id);
  ui_->SG1->item(editRow_, kIdColumn)->setText(oldText_);
  // The renamed device becomes the play device.
  Choose(editRow_, true);
  // Only this record's ID value is written at once; the rest of Edited is saved on OK.
  if (!VarnReg->WriteDword("INIT", "ID" + std::to_string(record), uint32_t(id))) {
    workspace::TellSettingsNotKept(VarnReg->StoreFile(), this);
  }
}

// Returns at once when no edit is open, so each closing path can call it.
void TfrmVarnDev::EndEdit() {
  if (!editing_) return;
  editing_ = false;
  ui_->SG1->removeCellWidget(editRow_, kIdColumn);  // deletes the editor
  edID_ = nullptr;
  // The old ID after Escape or a failed commit, and the new one after a successful commit.
  if (QTableWidgetItem* cell = ui_->SG1->item(editRow_, kIdColumn)) cell->setText(oldText_);
  ui_->SG1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ui_->SG1->setCurrentCell(editRow_, 0);
  // Scan comes back only with a port in use.
  ui_->btnScan->setEnabled(Edited.port != 0);
  ui_->btnOk->setEnabled(true);
  ui_->cbCom->setEnabled(true);
}

bool TfrmVarnDev::eventFilter(QObject* watched, QEvent* e) {
  if (edID_ && watched == edID_ && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    // Enter commits and ends; Escape and the arrow keys end without committing. These keys are
    // consumed, and any other key goes to the line edit and its validator.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      CommitEdit();
      EndEdit();
      return true;
    }
    if (key == Qt::Key_Escape || key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right) {
      EndEdit();
      return true;
    }
  }
  return Form::eventFilter(watched, e);
}

// ---- closing ------------------------------------------------------------------------------------

void TfrmVarnDev::btnOkClick(QObject*) {
  // An edit still open is dropped, not committed.
  EndEdit();
  // The combo is kept limited by UpdateControls and cbRateChange.
  Edited.rate = RateOfItem(ui_->cbRate->currentIndex());
  SaveSettings();
  // A failed save only warns; the port is opened and the settings are accepted anyway.
  if (Edited.port) VarnIO->Open(Edited.port);
  Active = Edited;
  Cancelled = 0;
  setModalResult(platform::mrOk);
}

void TfrmVarnDev::FormClose(platform::CloseAction&) {
  EndEdit();
  // After OK, the port opened by btnOkClick stays open.
  if (!Cancelled) return;
  VarnIO->Close();
  // On cancel the link goes back to Active's port, whatever port the dialog opened; port 0 or an
  // out-of-range port leaves it closed.
  if (Active.port >= 1 && Active.port <= 8) VarnIO->Open(Active.port);
}

}  // namespace capture
