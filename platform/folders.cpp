#include "folders.h"

#include <unistd.h>

#include <QLocale>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "read_file.h"

namespace platform {

namespace {
std::string withSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string withoutTrailingSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string inFolder(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The value of "XDG_<key>_DIR" in the user's folder list (user-dirs.dirs), as the desktop
// keeps it: the last line that sets it, quotes taken off, a leading "$HOME" standing for
// the home folder. "" when no line sets it to a whole path.
std::string listedUserDir(const std::string& key) {
  std::istringstream list(readWholeFile(configFolder() + "/user-dirs.dirs").bytes);
  const std::string prefix = "XDG_" + key + "_DIR=";
  std::string found;
  for (std::string line; std::getline(list, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string value = line.substr(prefix.size());
    if (value.size() > 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.compare(0, 5, "$HOME") == 0) value = homeFolder() + value.substr(5);
    found = value;
  }
  return found.empty() || found.front() != '/' ? std::string() : withoutTrailingSlash(found);
}

// A user folder: the one the folder list names, else the home folder's `name`.
std::string userDir(const std::string& key, const std::string& name) {
  const std::string listed = listedUserDir(key);
  return listed.empty() ? inFolder(homeFolder(), name) : listed;
}
}  // namespace

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  return withoutTrailingSlash(home && *home == '/' ? home : "/");
}

std::string configFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  return config && *config == '/' ? withoutTrailingSlash(config) : inFolder(homeFolder(), ".config");
}

std::string appDir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return withSlash(std::filesystem::current_path().string());
  buf[n] = '\0';
  return withSlash(std::filesystem::path(buf).parent_path().string());
}

std::string workDir() { return userDir("DOCUMENTS", "Documents") + "/ZEB/"; }

std::string desktopDir() { return userDir("DESKTOP", "Desktop"); }

std::string wholePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path whole = std::filesystem::absolute(path, error);
  return error ? path : whole.string();
}

int userLanguageId() {
  switch (QLocale::system().language()) {
    case QLocale::Japanese: return 17;
    case QLocale::French: return 12;
    default: return 9;
  }
}

}  // namespace platform
