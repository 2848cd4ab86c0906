#include "mail.h"

#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/cursor.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/launcher.h"
#include "platform/registry_store.h"
#include "workspace/file_lists.h"
#include "engine/image_ope.h"
#include "engine/lang.h"
#include "engine/lock_message.h"
#include "engine/name_list.h"
#include "workspace/program.h"

namespace workspace {

namespace {

constexpr uint32_t kMailLimit = 3;

std::string text(const char* key) { return engine::Lang ? engine::Lang->GetMsg(key).toStdString() : std::string(); }

// `path`, its folder made when missing.
std::string inMadeFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  return path;
}

}  // namespace

uint32_t GetMailTimes() {
  platform::RegistryStore store;
  const auto key = store.open(platform::RegRoot::LocalMachine, "Software\\ZEB\\RLM");
  if (!key) return 0;
  if (const auto times = key->readDword("TIMES")) return *times;
  // A value of another kind counts by its first four bytes, as the mail program stores them.
  const std::string bytes = key->readString("TIMES").value_or(std::string());
  uint32_t times = 0;
  for (size_t i = 0; i < bytes.size() && i < 4; ++i) times |= uint32_t{static_cast<uint8_t>(bytes[i])} << (8 * i);
  return times;
}

std::string MailCounterLockPath() { return platform::RegistryStore().file() + ".times.lock"; }

MailCounterLock::MailCounterLock() : HeldLock(inMadeFolder(MailCounterLockPath())) {}

std::string MailList(const std::vector<std::string>& files) {
  std::string list;
  for (const std::string& f : files) list += f + "\r\n";
  return list;
}

void MailPictures(QWidget* owner, engine::CImageOpe& engine, const std::vector<ListedPicture>& pictures) {
  if (GetMailTimes() >= kMailLimit) {
    platform::showError(owner, text(engine::TextKey("MSG_MAILOVER")));
    return;
  }
  // The mail program counts under this lock; what is planted in its place is replaced
  // here, and a lock it could not take either is told before anything is written.
  if (const MailCounterLock counter; !counter.held()) {
    const platform::LockFailure& failure = counter.failure();
    platform::showError(owner, engine::Lang ? engine::LockFailureMessage(*engine::Lang, engine::TextKey("MSG_MAILLOCK"), failure) : failure.path);
    return;
  }
  platform::showHourglass();
  const std::vector<std::string> files = FilesForOutside(engine, pictures);
  const std::string list = platform::workDir() + "IMG_LIST.DAT";
  const bool written = !files.empty() && platform::writeFileAtomic(list, MailList(files));
  if (written) platform::launcher().startProgram(platform::appDir() + "ZEB_RLM.EXE", {"-f", list});
  platform::restoreCursor();
  if (!written) platform::showError(owner, engine::Lang ? engine::SaveFailedMessage(*engine::Lang) : std::string());
}

}  // namespace workspace
