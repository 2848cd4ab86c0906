#include "mail_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>

#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/lock_file.h"
#include "platform/read_file.h"
#include "platform/registry_store.h"
#include "engine/lang.h"
#include "engine/lock_message.h"
#include "workspace/mail.h"
#include "engine/name_list.h"

namespace rlm {

namespace {

constexpr const char* kKey = "Software\\ZEB\\RLM";
// xdg-email's exit code when the desktop has no way to open a mail.
constexpr int kNoMailer = 3;

// The list's path: "-f PATH" or "-fPATH".
std::optional<std::string> listPath(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-f" && i + 1 < args.size()) return args[i + 1];
    if (args[i].size() > 2 && args[i].rfind("-f", 0) == 0) return args[i].substr(2);
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> readList(const std::string& path) {
  const platform::WholeFile list = platform::readWholeFile(path);
  if (list.status != platform::WholeFile::Status::Read) return std::nullopt;
  std::vector<std::string> files;
  std::istringstream in(list.bytes);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) files.push_back(line);
  }
  return files;
}

bool readableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

// What kept the counter from changing: its lock, which could not be taken, or else the
// registry store, which could not keep the new count (its file).
struct CountFailure {
  std::optional<platform::LockFailure> lock;
  std::string store;
};

// Changes the counter by `step` (never below 0). The change is read and written under a
// lock of its own, so that two mail programs started together count both mails; when
// that lock cannot be taken or the store cannot keep the count, the failure is given.
std::optional<CountFailure> changeTimes(int step) {
  const workspace::MailCounterLock lock;
  if (!lock.held()) return CountFailure{lock.failure(), {}};
  platform::RegistryStore store;
  auto key = store.create(platform::RegRoot::LocalMachine, kKey);
  const int64_t times = key ? int64_t{key->readDword("TIMES").value_or(0)} + step : 0;
  if (!key || !key->writeDword("TIMES", static_cast<uint32_t>(times < 0 ? 0 : times))) {
    return CountFailure{std::nullopt, store.file()};
  }
  return std::nullopt;
}

}  // namespace

uint32_t MailTimes() {
  platform::RegistryStore store;
  const auto key = store.open(platform::RegRoot::LocalMachine, kKey);
  return key ? key->readDword("TIMES").value_or(0) : 0;
}

int RunXdgEmail(const std::vector<std::string>& attachments) {
  QStringList args;
  for (const std::string& file : attachments) args << "--attach" << QString::fromStdString(file);
  QProcess composer;
  composer.setProcessChannelMode(QProcess::ForwardedChannels);
  composer.start("xdg-email", args);
  if (!composer.waitForStarted(-1)) return -1;
  composer.waitForFinished(-1);
  // A composer that crashed failed; it did not find the desktop without a mail program.
  return composer.exitStatus() == QProcess::NormalExit ? composer.exitCode() : 255;
}

int RunMailProgram(const std::vector<std::string>& args, const engine::MLang& lang, const Composer& composer,
                   QWidget* owner) {
  auto text = [&](const char* key) { return lang.GetMsg(key).toStdString(); };
  const std::optional<std::string> list = listPath(args);
  const std::optional<std::vector<std::string>> files = list ? readList(*list) : std::nullopt;
  if (!files) {
    platform::showError(owner, text(engine::TextKey("MSG_RLM_NOLIST")));
    return 2;
  }
  std::vector<std::string> attachments, missing;
  for (const std::string& file : *files) {
    if (!readableFile(file)) {
      missing.push_back(file);
      continue;
    }
    attachments.push_back(platform::wholePath(file));
  }
  if (!missing.empty()) {
    platform::showError(owner, engine::NamesMessage(lang, text(engine::TextKey("MSG_RLM_MISSING")), missing));
  }
  if (attachments.empty()) return 1;

  // A mail that cannot be counted is not handed on: uncounted, it would let albumdesk
  // hand on more than the mail programs can take.
  if (const auto failure = changeTimes(+1)) {
    platform::showError(owner, failure->lock ? engine::LockFailureMessage(lang, engine::TextKey("MSG_MAILLOCK"),
                                                                             *failure->lock)
                                             : text(engine::TextKey("MSG_RLM_NOCOUNT")) + "\n" + failure->store);
    return 1;
  }
  const int result = composer(attachments);
  if (const auto failure = changeTimes(-1)) {
    // The counter was changed a moment ago; it stays one up until albumdesk next starts.
    std::fprintf(stderr, "ZEB_RLM.EXE: the mail counter cannot be lowered: %s\n",
                 (failure->lock ? failure->lock->path : failure->store).c_str());
  }
  if (result == 0) return 0;
  platform::showError(owner, text(result == kNoMailer || result < 0 ? engine::TextKey("MSG_RLM_NOMAILER")
                                                                     : engine::TextKey("MSG_RLM_FAILED")));
  return 1;
}

}  // namespace rlm
