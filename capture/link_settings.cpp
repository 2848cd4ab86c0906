/*
 * Reads and writes the link's values in the registry store, and limits the rate for the chosen
 * devices. CVarnReg opens a store on each call, on its own file or on the default store when none
 * was given, under the base key plus a section. LoadLinkSettings takes each value from the
 * registry, then from the fallback, then from a default, and clamps the port and the device count.
 * SaveLinkSettings writes the values back and deletes the ID values past the count.
 */
#include "capture/link_settings.h"

#include <algorithm>

#include "platform/registry_store.h"

namespace capture {

namespace {
const std::string kKeyBase = "Software\\ZEB\\VARN\\";
const std::string kInit = "INIT";
}  // namespace

CVarnReg::CVarnReg(std::string storeFile) : file_(std::move(storeFile)) {}

std::string CVarnReg::StoreFile() const { return file_.empty() ? platform::RegistryStore::defaultPath() : file_; }

bool CVarnReg::WriteDword(const std::string& section, const std::string& name, uint32_t value) {
  platform::RegistryStore store = file_.empty() ? platform::RegistryStore() : platform::RegistryStore(file_);
  // create makes a missing key; reads and deletes use open, so for them a missing key is only a
  // failure and nothing is made.
  auto key = store.create(platform::RegRoot::LocalMachine, kKeyBase + section);
  return key && key->writeDword(name, value);
}

bool CVarnReg::ReadDword(const std::string& section, const std::string& name, uint32_t& value) const {
  platform::RegistryStore store = file_.empty() ? platform::RegistryStore() : platform::RegistryStore(file_);
  auto key = store.open(platform::RegRoot::LocalMachine, kKeyBase + section);
  if (!key) return false;
  auto v = key->readDword(name);
  if (!v) return false;
  value = *v;
  return true;
}

bool CVarnReg::DeleteValue(const std::string& section, const std::string& name) {
  platform::RegistryStore store = file_.empty() ? platform::RegistryStore() : platform::RegistryStore(file_);
  auto key = store.open(platform::RegRoot::LocalMachine, kKeyBase + section);
  return key && key->deleteValue(name);
}

// 57600, for example, gives 115200.
uint32_t NormaliseRate(uint32_t rate) {
  switch (rate) {
    case 9600:
    case 19200:
    case 38400:
    case 115200: return rate;
    default: return kDefaultRate;
  }
}

StoredLink LoadLinkSettings(const CVarnReg& reg, const SettingsFallback& fallback) {
  // Registry, else settings file (when that key has a fallback), else the default.
  auto value = [&](const std::string& name, const char* iniKey, uint32_t def) {
    uint32_t v = 0;
    if (reg.ReadDword(kInit, name, v)) return v;
    if (iniKey && fallback) {
      if (auto f = fallback(iniKey)) return uint32_t(*f);
    }
    return def;
  };
  StoredLink s;
  LinkSettings& l = s.settings;
  l.port = uint8_t(value("COM", "COM", 0));
  // A port above 8, such as 12, means none.
  if (l.port > 8) l.port = 0;
  // Capped before narrowing: 300 gives 99, not the 44 a plain uint8_t cast would give.
  l.deviceCount = uint8_t(std::min<uint32_t>(value("DEVICES", "DEVICES", 0), kMaxDevices));
  l.playId = uint8_t(value("CurID", "PlayID", 0));
  // No settings-file key, so this comes from the registry or the default only.
  l.captureId = uint8_t(value("SecID", nullptr, 0));
  l.rate = NormaliseRate(value("BAUDRATE", "BAUDRATE", kDefaultRate));
  // One ID per record, from ID0 up to ID<count-1>, each with the same lookup order.
  for (int i = 0; i < l.deviceCount; ++i) {
    const std::string name = "ID" + std::to_string(i);
    s.ids.push_back(uint8_t(value(name, name.c_str(), 0)));
  }
  return s;
}

bool SaveLinkSettings(CVarnReg& reg, const LinkSettings& l, const std::vector<uint8_t>& ids) {
  // &= keeps trying every write after a failure, and the result is false if any one failed.
  bool kept = reg.WriteDword(kInit, "COM", l.port);
  kept &= reg.WriteDword(kInit, "CurID", l.playId);
  kept &= reg.WriteDword(kInit, "SecID", l.captureId);
  kept &= reg.WriteDword(kInit, "DEVICES", l.deviceCount);
  kept &= reg.WriteDword(kInit, "BAUDRATE", l.rate);
  // Writes no more IDs than both the count and the vector hold.
  for (int i = 0; i < l.deviceCount && size_t(i) < ids.size(); ++i) {
    kept &= reg.WriteDword(kInit, "ID" + std::to_string(i), ids[size_t(i)]);
  }
  // An ID left beyond the device count is never read.
  for (int i = l.deviceCount; i <= kMaxDevices; ++i) reg.DeleteValue(kInit, "ID" + std::to_string(i));
  // Deletion failures, such as a value already absent, do not count against the result.
  return kept;
}

// Only 115200 is lowered. A group-1 play device gets 38400, and so does a separate capture device
// whose play device lacks flag 4 or is absent; any rate other than 115200 passes unchanged.
uint32_t RateForDevices(uint32_t rate, const VarnDev* play, bool captureDevice) {
  if (rate != 115200) return rate;
  if (play && VarnSys::IsVersionGroup1(*play)) return 38400;
  // A separate capture unit takes the picture: the play device does not capture itself.
  if (captureDevice && !(play && (play->flags & 4))) return 38400;
  return rate;
}

}  // namespace capture
