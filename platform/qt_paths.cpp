/*
 * Converts paths between the byte strings the system uses and the QString text Qt holds. qtPath
 * decodes bytes as Qt decodes file names, and qtNames tests whether encoding that text back gives
 * the same bytes; the other functions use that test to decide when a path needs mapping. localPath
 * gives a known folder its bytes back by matching the text Qt was shown, and dialogPlace climbs to
 * a folder Qt can name. fileUrl and localPath(QUrl) carry raw bytes through percent-encoding.
 * keepQtSettingsInTheConfigFolder keeps static state between calls and holds a descriptor while Qt
 * may use it.
 */
#include "qt_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <filesystem>

#include "folders.h"
#include "read_file.h"

namespace platform {

namespace {

// The path with doubled slashes, "." steps and a trailing slash taken out, as Qt cleans
// the paths it gives.
std::string cleaned(const std::string& path) {
  std::string clean = std::filesystem::path(path).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

// "/a/b" gives "/a", "/a" gives "/", and a name with no slash gives "". Because "/" gives "/", the
// climb in dialogPlace stops there.
std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

// stat follows links, so a link to a folder counts as a folder.
bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

QString qtPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

bool qtNames(const std::string& path) { return QFile::encodeName(qtPath(path)).toStdString() == path; }

std::string localPath(const QString& path, const std::vector<std::string>& known) {
  std::vector<std::string> folders = known;
  folders.push_back(homeFolder());
  std::string best;
  qsizetype bestLength = -1;
  for (const std::string& folder : folders) {
    // Relative folders are skipped, since Qt's paths here are whole.
    if (folder.empty() || folder.front() != '/') continue;
    const std::string bytes = cleaned(folder);
    const QString shown = qtPath(bytes);
    // The root is skipped because every path would match it. A strictly longer match wins, so a
    // known folder nested inside the home folder takes precedence.
    if (bytes != "/" && shown.size() > bestLength && (path == shown || path.startsWith(shown + '/'))) {
      best = bytes;
      bestLength = shown.size();
    }
  }
  if (bestLength < 0) return QFile::encodeName(path).toStdString();
  // mid keeps the slash after the folder, or nothing when the path is the folder itself:
  // "/home/x/a" with a five-character folder gives that folder's bytes plus "/x/a".
  return best + QFile::encodeName(path.mid(bestLength)).toStdString();
}

DialogPlace dialogPlace(const std::string& folder, const std::string& fileName) {
  const std::string proposed = fileName.empty() || fileName.front() == '/' || folder.empty()
                                   ? fileName
                                   : (folder.back() == '/' ? folder : folder + "/") + fileName;
  // For an absolute proposed path, its own parent is the folder that must be nameable, not
  // `folder`.
  const std::string shownFolder = proposed.empty() || proposed.front() != '/' ? folder : parentOf(proposed);
  if (shownFolder.empty() || qtNames(shownFolder)) return {qtPath(folder), qtPath(fileName)};
  // The nearest folder above that Qt can name and open, and the rest of the way from it.
  std::string above = cleaned(shownFolder);
  while (above != "/" && !(qtNames(above) && isFolder(above))) above = parentOf(above);
  // The rest is the path below `above` without its leading slash: above "/home" and proposed
  // "/home/B/f" give "B/f"; above "/" skips one character.
  const std::string rest = proposed.empty() ? std::string() : cleaned(proposed).substr(above == "/" ? 1 : above.size() + 1);
  return {qtPath(above), qtPath(rest)};
}

QUrl fileUrl(const std::string& path) {
  const std::string whole = !path.empty() && path.front() == '/' ? path : wholePath(path);
  // toPercentEncoding leaves "/" as it is and turns each byte outside the unreserved set into %XX,
  // so bytes that are not UTF-8 survive the strict parse.
  return QUrl::fromEncoded("file://" + QByteArray::fromStdString(whole).toPercentEncoding("/"), QUrl::StrictMode);
}

std::string localPath(const QUrl& url) {
  if (!url.isLocalFile()) return {};
  std::string host = url.host(QUrl::FullyEncoded).toStdString();
  // A "localhost" host means this machine; any other host is kept as a "//host" prefix.
  if (host == "localhost") host.clear();
  // The fully encoded path is ASCII, so toLatin1 loses nothing, and the percent-decoding gives
  // back the raw bytes.
  const std::string path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
  return host.empty() ? path : "//" + host + path;
}

QImage readPicture(const std::string& path, const char* format) {
  const WholeFile file = readWholeFile(path);
  // Any status but Read (absent, not a file, failed) gives a null image.
  if (file.status != WholeFile::Status::Read) return {};
  return QImage::fromData(QByteArray::fromStdString(file.bytes), format);
}

void keepQtSettingsInTheConfigFolder() {
  // The folder given to Qt, and the descriptor that holds it (-1: Qt's own choice).
  static std::string given;
  static int held = -1;
  const std::string config = configFolder();
  // The same folder as last time needs nothing, and its descriptor stays open.
  if (config == given) return;
  given = config;
  if (held >= 0) ::close(held);
  held = -1;
  QString name = qtPath(config);
  if (!qtNames(config)) {
    // Qt is given the folder through this process's descriptor of it, a name Qt can
    // hold; the descriptor stays open while Qt may write there.
    std::error_code error;
    // The folder must exist for open to succeed; an error here shows up as a failed open.
    std::filesystem::create_directories(config, error);
    held = ::open(config.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // When the open fails, Qt keeps the decoded text of the name.
    if (held >= 0) name = QStringLiteral("/proc/self/fd/%1").arg(held);
  }
  // Both formats are pointed at the folder, since Qt's dialogs may use either.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, name);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, name);
}

}  // namespace platform
