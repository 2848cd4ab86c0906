// Paths between the system's bytes and Qt's text: names that are not UTF-8 come back with
// their bytes from a dialog, in file URLs and when a picture is read.
#include "platform/qt_paths.h"

#include <QBuffer>
#include <QDir>
#include <filesystem>

#include "platform/folders.h"
#include "platform/testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {
const std::string kReplacement = "\xef\xbf\xbd";  // what Qt makes of a byte that is not UTF-8
}

TEST(QtPaths, PathsShownInAKnownFolderComeBackWithItsBytes) {
  const std::string home = (adtest::testDir() / "caf\xe9 \xff\xfe").string();
  const std::string desk = home + "/Bur\xe9" "au";
  const std::string other = "/srv/ph\xf6tos";
  ::setenv("HOME", home.c_str(), 1);
  const std::string summer = "\xc3\xa9t\xc3\xa9";
  struct Case {
    std::string path;
    std::vector<std::string> known;
  } cases[] = {{home, {}},
               {home + "/Pictures/" + summer + ".jpg", {}},
               {desk + "/ALBUM001.qla", {desk}},
               {desk + "/ALBUM001.qla", {home + "/", desk + "/"}},
               {other + "/a.qla", {other}},
               {"/tmp/" + summer, {}}};
  for (const Case& c : cases) EXPECT_EQ(platform::localPath(platform::qtPath(c.path), c.known), c.path) << c.path;
  // A folder beside a known one whose name begins with its name is not taken for it, and a
  // path in no known folder is encoded as Qt encodes it.
  EXPECT_NE(platform::localPath(platform::qtPath(home + "x/a")), home + "x/a");
  EXPECT_EQ(platform::localPath(platform::qtPath(other + "/a.qla")), "/srv/ph" + kReplacement + "tos/a.qla");
}

// A dialog opens where Qt can list the folder: the proposed folder itself, or the nearest
// folder above it, with the rest of the way in the name field.
TEST(QtPaths, DialogsOpenInTheNearestFolderQtCanName) {
  const std::string top = adtest::testDir().string();
  const std::string home = top + "/h\xe9";
  fs::create_directories(home + "/Bur\xe9" "au");
  const QString shownHome = QString::fromStdString(top + "/h") + QChar(0xFFFD);
  struct Case {
    std::string folder, name;
    QString shownFolder, shownName;
  } cases[] = {
      {top, top + "/ALBUM001.qla", QString::fromStdString(top), QString::fromStdString(top + "/ALBUM001.qla")},
      {top, "IMAGE001.JPG", QString::fromStdString(top), "IMAGE001.JPG"},
      {home + "/Bur\xe9" "au", home + "/Bur\xe9" "au/ALBUM001.qla", QString::fromStdString(top),
       QString("h") + QChar(0xFFFD) + "/Bur" + QChar(0xFFFD) + "au/ALBUM001.qla"},
      {home, "page001.HTM", QString::fromStdString(top), QString("h") + QChar(0xFFFD) + "/page001.HTM"},
      {home + "/gone\xe9/deeper", "", QString::fromStdString(top), ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    const platform::DialogPlace place = platform::dialogPlace(c.folder, c.name);
    EXPECT_EQ(place.folder, c.shownFolder) << c.folder;
    EXPECT_EQ(place.name, c.shownName) << c.name;
    // Accepted as shown: the path comes back with the proposal's bytes.
    if (!c.name.empty() && c.name.front() == '/') {
      EXPECT_EQ(platform::localPath(QDir(place.folder).filePath(place.name), {c.folder}), c.name);
    }
  }
  EXPECT_EQ(platform::qtPath(home), shownHome);
}

TEST(QtPaths, FileUrlsKeepEveryByte) {
  for (const std::string& path : {std::string("/tmp/h\xe9/a b#1%.jpg"), std::string("/tmp/\xc3\xa9t\xc3\xa9.png")}) {
    const QUrl url = platform::fileUrl(path);
    EXPECT_TRUE(url.isLocalFile()) << path;
    EXPECT_EQ(platform::localPath(url), path);
    // As other programs read the list: the same bytes from the encoded form.
    EXPECT_EQ(platform::localPath(QUrl::fromEncoded(url.toEncoded())), path);
  }
  EXPECT_EQ(platform::fileUrl("/tmp/h\xe9/x").toEncoded(), "file:///tmp/h%E9/x");
  // What other programs give: encoded or not, with the local host or none.
  EXPECT_EQ(platform::localPath(QUrl("file:///tmp/caf%C3%A9.jpg")), "/tmp/caf\xc3\xa9.jpg");
  EXPECT_EQ(platform::localPath(QUrl(QString::fromUtf8("file:///tmp/café.jpg"))), "/tmp/caf\xc3\xa9.jpg");
  EXPECT_EQ(platform::localPath(QUrl("file://localhost/tmp/a.jpg")), "/tmp/a.jpg");
  EXPECT_EQ(platform::localPath(QUrl("https://example.org/a.jpg")), "");
}

TEST(QtPaths, PicturesAreReadByTheirBytes) {
  const fs::path folder = adtest::testDir() / "h\xe9";
  fs::create_directories(folder);
  QImage picture(4, 3, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(picture.save(&buffer, "PNG"));
  adtest::writeFile(folder / "thumb.bmp", png.toStdString());  // the content decides
  const QImage read = platform::readPicture((folder / "thumb.bmp").string());
  ASSERT_FALSE(read.isNull());
  EXPECT_EQ(read.size(), QSize(4, 3));
  EXPECT_EQ(read.pixelColor(1, 1), QColor(Qt::red));
  EXPECT_TRUE(platform::readPicture((folder / "thumb.bmp").string(), "BMP").isNull()) << "as the format given";
  EXPECT_TRUE(platform::readPicture((folder / "none.bmp").string()).isNull());
}
