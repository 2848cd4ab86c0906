// The link's settings in the registry store, with the settings file's old values as the
// fallback, and the rate the devices allow.
#include <sys/stat.h>

#include <map>

#include "capture/link_settings.h"
#include "platform/registry_store.h"
#include "platform/testsupport/testsupport.h"

using namespace capture;

namespace {

// The key every test here seeds and reads back; the loading test deletes it before each row, so no
// row sees values left by another.
const char* const kKey = "Software\\ZEB\\VARN\\INIT";

// Creates the key if needed and writes each value as a DWORD; a failed write fails the test rather
// than leaving a row quietly unseeded.
void store(const std::map<std::string, uint32_t>& values) {
  platform::RegistryStore s;
  auto key = s.create(platform::RegRoot::LocalMachine, kKey);
  for (const auto& [name, v] : values) EXPECT_TRUE(key->writeDword(name, v));
}

// The map is captured by value, so the fallback outlives its argument; a name the map lacks yields
// nullopt, which stands for a value the settings file does not have.
SettingsFallback ini(std::map<std::string, int32_t> values) {
  return [values](const std::string& key) -> std::optional<int32_t> {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// Only the version bytes and the capture flag are set, since these are what RateForDevices is
// given here to choose by.
VarnDev device(std::array<uint8_t, 6> version, bool captures) {
  VarnDev d;
  d.version = version;
  d.flags = captures ? 5 : 1;
  return d;
}

}  // namespace

// Fields of LinkSettings in order: rate, COM, DEVICES, the current ID, SecID, then two fields that
// stay -1. Rows show that a registry value wins over the file's, that the file's PlayID fills the
// current ID, and that the file's SecID is not taken. Out-of-range values fall back: 57600 reads
// as 115200, COM 9 as 0, and 300 devices as 99 with 99 zero IDs.
TEST(LinkSettings, ComeFromTheRegistryElseTheSettingsFileElseTheDefault) {
  struct Row {
    const char* what;
    std::map<std::string, uint32_t> registry;
    std::map<std::string, int32_t> file;
    LinkSettings expected;
    std::vector<uint8_t> ids;
  } rows[] = {
      {"nothing stored", {}, {}, {115200, 0, 0, 0, 0, -1, -1}, {}},
      {"registry",
       {{"COM", 2}, {"DEVICES", 2}, {"CurID", 6}, {"SecID", 10}, {"BAUDRATE", 38400}, {"ID0", 6}, {"ID1", 10}},
       {{"COM", 5}, {"PlayID", 3}},
       {38400, 2, 2, 6, 10, -1, -1},
       {6, 10}},
      {"settings file, which has no capture ID",
       {},
       {{"COM", 3}, {"DEVICES", 1}, {"PlayID", 7}, {"SecID", 10}, {"BAUDRATE", 19200}, {"ID0", 7}},
       {19200, 3, 1, 7, 0, -1, -1},
       {7}},
      {"a mix, value by value", {{"COM", 1}}, {{"COM", 4}, {"PlayID", 9}}, {115200, 1, 0, 9, 0, -1, -1}, {}},
      {"an unknown rate reads as the rate the list shows", {{"BAUDRATE", 57600}}, {}, {115200, 0, 0, 0, 0, -1, -1}, {}},
      {"more devices than IDs", {{"DEVICES", 300}}, {}, {115200, 0, 99, 0, 0, -1, -1}, std::vector<uint8_t>(99, 0)},
      {"a port beyond COM8", {{"COM", 9}}, {}, {115200, 0, 0, 0, 0, -1, -1}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    platform::RegistryStore().deleteKey(platform::RegRoot::LocalMachine, kKey);
    store(r.registry);
    // The registry is read first, then the fallback for each value it lacks.
    StoredLink s = LoadLinkSettings(CVarnReg(), ini(r.file));
    EXPECT_EQ(s.settings, r.expected);
    EXPECT_EQ(s.ids, r.ids);
  }
}

// Five IDs are stored beforehand; saving three must overwrite ID0 to ID2 and delete ID3 and ID4,
// and DEVICES drops from 5 to 3.
TEST(LinkSettings, SavingWritesTheRegistryOnlyAndRemovesStaleIds) {
  store({{"ID0", 1}, {"ID1", 2}, {"ID2", 3}, {"ID3", 4}, {"ID4", 5}, {"DEVICES", 5}});
  CVarnReg reg;
  LinkSettings l{38400, 1, 3, 6, 0, 1, -1};
  ASSERT_TRUE(SaveLinkSettings(reg, l, {3, 6, 10}));
  platform::RegistryStore s;
  auto key = s.open(platform::RegRoot::LocalMachine, kKey);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->readDword("COM"), 1u);
  EXPECT_EQ(key->readDword("CurID"), 6u);
  EXPECT_EQ(key->readDword("SecID"), 0u);
  EXPECT_EQ(key->readDword("DEVICES"), 3u);
  EXPECT_EQ(key->readDword("BAUDRATE"), 38400u);
  EXPECT_EQ(key->readDword("ID2"), 10u);
  EXPECT_FALSE(key->readDword("ID3"));
  EXPECT_FALSE(key->readDword("ID4"));
  // Passing no fallback shows the IDs come back from the registry alone.
  EXPECT_EQ(LoadLinkSettings(reg, {}).ids, (std::vector<uint8_t>{3, 6, 10}));

  // A store that cannot be written says so.
  ::chmod(reg.StoreFile().c_str(), 0444);
  // The store file was made read-only just before, so the save must report false.
  EXPECT_FALSE(SaveLinkSettings(reg, LinkSettings{9600, 2, 3, 6, 0, 1, -1}, {3, 6, 10}));
  ::chmod(reg.StoreFile().c_str(), 0644);
  // The failed save left the stored rate at 38400, not the 9600 it tried to write.
  EXPECT_EQ(key->readDword("BAUDRATE"), 38400u);
}

// Rows, traced: a group-1 play device or a deck with a capture unit caps 115200 at 38400, as does
// a capture unit with no play device; newer camcorders, and a deck without a capture unit, keep
// 115200; a rate below the cap, 19200, is kept as asked.
TEST(LinkSettings, TheFastestRateIsKeptForDevicesThatTakeIt) {
  const std::array<uint8_t, 6> group1{0, 1, 0, 1, 92, 0}, newer{0, 1, 0, 4, 10, 0};
  const VarnDev g1 = device(group1, true), camcorder = device(newer, true), deck = device(newer, false);
  struct Row {
    uint32_t rate;
    const VarnDev* play;
    bool captureUnit;
    uint32_t expected;
  } rows[] = {
      {115200, &g1, false, 38400},        {115200, &camcorder, false, 115200}, {115200, &deck, true, 38400},
      {115200, &camcorder, true, 115200}, {115200, nullptr, true, 38400},      {19200, &g1, false, 19200},
      {115200, &deck, false, 115200},
  };
  for (const Row& r : rows) EXPECT_EQ(RateForDevices(r.rate, r.play, r.captureUnit), r.expected);
}
