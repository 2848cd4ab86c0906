// Paths between the system, which names files by bytes, and Qt, which holds them as text.
//
// Qt decodes file names as UTF-8 and puts a replacement character for every byte that is
// not: such a name cannot be encoded back, and Qt can neither open nor list what it names.
// The program keeps its paths as bytes. Where a path must go to Qt (a dialog's folder, a
// picture to show, a file list for other programs) it goes through here, and what comes
// back is given its bytes again.
#pragma once

#include <string>
#include <vector>

#include <QImage>
#include <QString>
#include <QUrl>

namespace platform {

// A path for Qt to show: decoded as Qt decodes file names.
QString qtPath(const std::string& path);
// Whether Qt's text for the path names it (it is UTF-8).
bool qtNames(const std::string& path);

// A path from Qt as the system names it. A path in one of the `known` folders (or naming
// one of them) whose text Qt was shown gets that folder's bytes back; the home folder is
// always known. Other paths are encoded as Qt encodes file names.
std::string localPath(const QString& path, const std::vector<std::string>& known = {});

// Where a file dialog can open for a proposed folder and file name, and the name to put in
// its name field: the folder itself when Qt can name it; else the nearest folder above it
// that Qt can name, with the rest of the way in the name field (shown as Qt shows it). A
// name the user leaves there comes back with the folder's bytes through localPath.
struct DialogPlace {
  QString folder;
  QString name;
};
DialogPlace dialogPlace(const std::string& folder, const std::string& fileName);

// A file URL from a path's bytes (percent-encoded, so any bytes survive), and the path of
// a local file URL ("" for any other URL).
QUrl fileUrl(const std::string& path);
std::string localPath(const QUrl& url);

// A picture file read by its path's bytes (the format by its content, or as given).
QImage readPicture(const std::string& path, const char* format = nullptr);

// Qt keeps the settings of its own dialogs in the user's configuration folder, which it
// names from HOME's text: for a home folder that is not UTF-8 it would make a new tree of
// folders under a name of replacement characters. Makes Qt keep them in the real folder
// that the environment names now. Called before each of Qt's dialogs.
void keepQtSettingsInTheConfigFolder();

}  // namespace platform
