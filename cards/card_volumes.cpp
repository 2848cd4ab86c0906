/*
 * Lists mounted volumes for the card picker and decides which are removable media. The system list
 * comes from QStorageInfo, filtered to block devices and desktop media mounts, and labelled for
 * the drive list. It sits in a function-local Replaceable, which volumeList and setVolumeList both
 * go through. IsRemovableVolume turns the device path into its kernel node name, climbs from a
 * partition to its disk, and reads that disk's removable flag under sysRoot.
 */
#include "card_volumes.h"

#include <QStorageInfo>
#include <filesystem>
#include <sstream>

#include "platform/read_file.h"
#include "platform/replaceable.h"

namespace cards {

namespace {

namespace fs = std::filesystem;

// rfind starting at 0 can only match at the start, so this is a prefix test.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

class SystemVolumes final : public VolumeList {
 public:
  std::vector<CardVolume> Volumes() override {
    std::vector<CardVolume> out;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
      if (!v.isValid() || !v.isReady()) continue;
      // lexically_normal collapses "." and doubled slashes but may keep a trailing '/', which is
      // removed next. "/" keeps its single character.
      std::string root = fs::path(v.rootPath().toStdString()).lexically_normal().string();
      if (root.size() > 1 && root.back() == '/') root.pop_back();
      const std::string device = v.device().toStdString();
      const bool mediaMount = startsWith(root, "/media/") || startsWith(root, "/run/media/");
      // Pseudo and memory file systems are no place for pictures.
      if (!startsWith(device, "/dev/") && !mediaMount) continue;
      CardVolume c;
      c.root = root;
      const QString name = v.displayName();
      // Example: display name "CARD" on root "/media/card" gives "CARD (/media/card)". A display
      // name equal to the root shows the root alone.
      c.label = name.toStdString() == root ? root : name.toStdString() + " (" + root + ")";
      c.removable = IsRemovableVolume(root, device);
      out.push_back(std::move(c));
    }
    return out;
  }
};

platform::Replaceable<VolumeList, SystemVolumes>& installed() {
  // Created on first use, so the installed list is shared by every caller of volumeList and
  // setVolumeList.
  static platform::Replaceable<VolumeList, SystemVolumes> r;
  return r;
}

std::string firstLine(const fs::path& file) {
  std::istringstream in(platform::readWholeFile(file.string()).bytes);
  std::string line;
  // getline drops the newline, so a flag file holding "1\n" compares equal to "1".
  std::getline(in, line);
  return line;
}

}  // namespace

VolumeList& volumeList() { return installed().get(); }

VolumeList* setVolumeList(VolumeList* list) { return installed().install(list); }

bool IsRemovableVolume(const std::string& mountPoint, const std::string& device, const std::string& sysRoot) {
  if (startsWith(mountPoint, "/media/") || startsWith(mountPoint, "/run/media/")) return true;
  if (!startsWith(device, "/dev/")) return false;
  std::error_code ec;
  // /dev/disk/by-label/... and the like are links to the device node itself.
  fs::path node = fs::canonical(device, ec);
  if (ec) node = device;
  const std::string name = node.filename().string();
  if (name.empty()) return false;
  // A partition's folder lies in its disk's folder and holds a file "partition".
  const fs::path entry = fs::path(sysRoot) / "class/block" / name;
  fs::path disk = fs::canonical(entry, ec);
  if (ec) return false;
  // Example: node "sda1" resolves to its folder inside "sda", which holds "partition", so the disk
  // becomes "sda". A whole-disk name stays as it is.
  if (fs::exists(disk / "partition", ec)) disk = disk.parent_path();
  const std::string diskName = disk.filename().string();
  if (startsWith(diskName, "mmcblk")) return true;  // SD slots report 0, yet hold cards
  // Any first line other than exactly "1", including a missing file, counts as fixed.
  return firstLine(fs::path(sysRoot) / "block" / diskName / "removable") == "1";
}

}  // namespace cards
