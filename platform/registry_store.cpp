#include "registry_store.h"

#include "atomic_file.h"
#include "end_signals.h"
#include "lock_file.h"
#include "read_file.h"
#include "registry_text.h"

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace platform {
namespace fs = std::filesystem;

namespace {

std::string fullPath(RegRoot root, const std::string& path) {
  std::string p = RegistryText::normalisePath(path);
  return p.empty() ? std::string(regRootName(root)) : std::string(regRootName(root)) + "\\" + p;
}

// The store's text; nullopt when something is at its name that cannot be read: a file
// that fails to read, one past the bound, a folder, pipe, socket or device. A missing
// file is an empty store.
std::optional<RegistryText> load(const std::string& file) {
  WholeFile read = readKeptFile(file);
  if (read.status == WholeFile::Status::Absent) return RegistryText();
  if (read.status != WholeFile::Status::Read) return std::nullopt;
  return RegistryText(read.bytes);
}

// Runs `change` on the text under an exclusive lock and writes the result when it
// says it changed something. Returns false when the file could not be written.
bool modify(const std::string& file, const std::function<bool(RegistryText&)>& change) {
  std::error_code ec;
  fs::path parent = fs::path(file).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  // Without its lock a change could undo another process's change made meanwhile.
  const HeldLock lock(file + ".lock");
  if (!lock.held()) return false;
  // A store that is there but cannot be read is left alone: rewriting it from
  // nothing would lose every key in it, and a pipe, socket or device the user put at
  // its name is theirs.
  std::optional<RegistryText> text = load(file);
  bool ok = text.has_value();
  if (ok && change(*text)) {
    const EndSignals::Hold whole;  // an end during start-up waits for the file
    ok = writeFileAtomic(file, text->text());
  }
  return ok;
}

}  // namespace

const char* regRootName(RegRoot root) {
  switch (root) {
    case RegRoot::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case RegRoot::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case RegRoot::CurrentUser: return "HKEY_CURRENT_USER";
  }
  return "HKEY_LOCAL_MACHINE";
}

RegistryStore::RegistryStore(std::string file) : file_(std::move(file)) {}

std::string RegistryStore::defaultPath() {
  if (const char* env = std::getenv("ZEB_REGISTRY_FILE"); env && *env) return env;
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    config = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    config = std::string(home) + "/.config";
  else
    config = ".config";
  return config + "/ZEB/registry.reg";
}

WholeFile RegistryStore::check() const { return readKeptFile(file_); }

std::optional<RegKey> RegistryStore::open(RegRoot root, const std::string& path) const {
  std::string full = fullPath(root, path);
  std::optional<RegistryText> text = load(file_);
  if (!text || !text->hasKey(full)) return std::nullopt;
  return RegKey(this, full, RegistryText::normalisePath(path));
}

std::optional<RegKey> RegistryStore::create(RegRoot root, const std::string& path) const {
  std::string full = fullPath(root, path);
  bool ok = modify(file_, [&](RegistryText& text) { return text.createKey(full); });
  if (!ok) return std::nullopt;
  return RegKey(this, full, RegistryText::normalisePath(path));
}

bool RegistryStore::deleteKey(RegRoot root, const std::string& path) const {
  std::string full = fullPath(root, path);
  bool removed = false;
  bool ok = modify(file_, [&](RegistryText& text) { return removed = text.deleteKey(full); });
  return ok && removed;
}

std::optional<uint32_t> RegKey::readDword(const std::string& name) const {
  std::optional<RegistryText> text = load(store_->file_);
  std::optional<RegistryText::Value> v = text ? text->value(full_, name) : std::nullopt;
  if (!v || !v->isDword) return std::nullopt;
  return v->dword;
}

std::optional<std::string> RegKey::readString(const std::string& name) const {
  std::optional<RegistryText> text = load(store_->file_);
  std::optional<RegistryText::Value> v = text ? text->value(full_, name) : std::nullopt;
  if (!v || v->isDword) return std::nullopt;
  return v->text;
}

bool RegKey::writeDword(const std::string& name, uint32_t value) {
  RegistryText::Value v;
  v.isDword = true;
  v.dword = value;
  return modify(store_->file_, [&](RegistryText& text) { return text.setValue(full_, name, v); });
}

bool RegKey::writeString(const std::string& name, const std::string& value) {
  RegistryText::Value v;
  v.text = value;
  return modify(store_->file_, [&](RegistryText& text) { return text.setValue(full_, name, v); });
}

bool RegKey::deleteValue(const std::string& name) {
  bool removed = false;
  bool written = modify(store_->file_, [&](RegistryText& text) { return removed = text.deleteValue(full_, name); });
  return written && removed;
}

}  // namespace platform
