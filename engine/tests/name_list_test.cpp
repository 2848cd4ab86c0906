// Messages that name files: a failed save names its file and why, in the user's language;
// files refused because the JPEG module is missing are told so, naming the module.
#include "engine/name_list.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "platform/testsupport/testsupport.h"
#include "toolkit/file/qm6file.h"
#include "engine/lang.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

MLang shippedCaptions(int languageId) {
  MLang lang;
  lang.SetLanguage(languageId);
  EXPECT_TRUE(lang.LoadCaptions(AD_BIN_DIR "/kbx40.cpt"));
  return lang;
}

TEST(SaveFailedMessage, NamesTheFileAndTheReasonInTheUsersLanguage) {
  const std::string path = "/home/user/Albums/trip.qla";
  struct Case {
    int languageId;
    int error;
    std::string reason;  // empty: as the system words it
  } cases[] = {
      {0x0409, EACCES, "permission denied"},
      {0x0409, EPERM, "permission denied"},
      {0x0409, ENOSPC, "no space left on the disk"},
      {0x0409, EDQUOT, "no space left on the disk"},
      {0x0409, EROFS, "the disk is read-only"},
      {0x0409, ENAMETOOLONG, "the name is too long"},
      {0x0409, EIO, ""},
      {0x040C, EACCES, "permission refusée"},
      {0x040C, ENOSPC, "plus de place sur le disque"},
      {0x040C, EROFS, "le disque est en lecture seule"},
      {0x040C, ENAMETOOLONG, "le nom est trop long"},
      {0x040C, EIO, ""},
      {0x0411, EACCES, "アクセス権がありません"},
      {0x0411, ENOSPC, "ディスクの空き容量がありません"},
      {0x0411, EROFS, "ディスクは読み取り専用です"},
      {0x0411, ENAMETOOLONG, "名前が長すぎます"},
      {0x0411, EIO, ""},
  };
  const std::string heading[] = {"The file could not be saved.", "Le fichier n'a pas pu être enregistré.",
                                 "ファイルを保存できませんでした。"};
  const std::string separator[] = {": ", " : ", ": "};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.languageId) + " " + std::strerror(c.error));
    const MLang lang = shippedCaptions(c.languageId);
    const size_t l = c.languageId == 0x0409 ? 0 : c.languageId == 0x040C ? 1 : 2;
    platform::noteWriteFailure(path, c.error);
    const std::string reason = c.reason.empty() ? std::string(std::strerror(c.error)) : c.reason;
    EXPECT_EQ(SaveFailedMessage(lang), heading[l] + "\n" + path + separator[l] + reason);
    // Told once: a failure that recorded nothing (a picture that could not be read) shows
    // the heading alone.
    EXPECT_EQ(SaveFailedMessage(lang), heading[l]);
  }
}

constexpr const char* kChildVariable = "AD_WITHOUT_JPEG_MODULE";
const fs::path kJpeg = fs::path(AD_SOURCE_DIR) / "../jpegmodule/tests/data/seeds/comment.jpg";

// The import's message where the JPEG module cannot be loaded: run by the test below, in a
// copy of the program's folder without the module.
TEST(NotAddedMessages, WithoutTheJpegModule) {
  if (!std::getenv(kChildVariable)) GTEST_SKIP() << "run by NotAddedMessages.NameTheMissingJpegModule";
  const char* missing = ImageFileMissingModule(kJpeg.c_str());
  ASSERT_NE(missing, nullptr);
  EXPECT_STREQ(missing, "libQm6Jpeg.so.1");
  ImageFileInfoRecord info;
  EXPECT_FALSE(ImageFileInfo(kJpeg.c_str(), &info));
  const std::string other = (adtest::testDir() / "notes.txt").string();
  adtest::writeFile(other, "not a picture");
  EXPECT_EQ(ImageFileMissingModule(other.c_str()), nullptr);
  for (const int languageId : {0x0409, 0x040C, 0x0411}) {
    const MLang lang = shippedCaptions(languageId);
    const std::string module = lang.GetMsg("MSG_NOJPEG1").toStdString() + "\nlibQm6Jpeg.so.1\n" +
                               lang.GetMsg("MSG_NOJPEG2").toStdString() + "\n" + kJpeg.string();
    EXPECT_EQ(NotAddedMessages(lang, {kJpeg.string(), other}),
              (std::vector<std::string>{module, lang.GetMsg("MSG_NOTADDED").toStdString() + "\n" + other}));
  }
}

TEST(NotAddedMessages, NameTheMissingJpegModule) {
  // With the module, a JPEG that could not be added is told as any other file.
  const MLang lang = shippedCaptions(0x0409);
  EXPECT_EQ(ImageFileMissingModule(kJpeg.c_str()), nullptr);
  EXPECT_EQ(NotAddedMessages(lang, {kJpeg.string()}),
            std::vector<std::string>{lang.GetMsg("MSG_NOTADDED").toStdString() + "\n" + kJpeg.string()});

  // A copy of the program's folder (this test with the libraries, which it finds along its
  // run path, its own folder) that lacks the module, as a package installed without it;
  // unless the system's loader knows a module of its own (an install in a system folder).
  std::string known;
  if (adtest::runProgram({"ldconfig", "-p"}, &known) == 0 && known.find("libQm6Jpeg.so.1 ") != std::string::npos) {
    GTEST_SKIP() << "the system's loader finds a JPEG module of its own";
  }
  const fs::path folder = adtest::testDir() / "program";
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(AD_BIN_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".so") != std::string::npos && name.rfind("libQm6Jpeg", 0) != 0) {
      fs::copy_file(entry.path(), folder / name);
    }
  }
  const fs::path self = fs::read_symlink("/proc/self/exe");
  fs::copy_file(self, folder / self.filename());
  std::string out, err;
  EXPECT_EQ(adtest::runProgram({"env", "-u", "LD_LIBRARY_PATH", std::string(kChildVariable) + "=1",
                                (folder / self.filename()).string(), "--gtest_filter=NotAddedMessages.WithoutTheJpegModule"},
                               &out, &err),
            0)
      << out << err;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out << err;
}

}  // namespace
