// The work folder's session files: which names they are, and the clean-up of what an
// ended copy left, over a real folder.
#include "engine/work_folder.h"

#include <filesystem>
#include <set>
#include <string>

#include "platform/atomic_file.h"
#include "platform/testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

// Names the program gives its own files in the work folder, one or more of each form.
const char* const kSessionFiles[] = {
    "zbm1000.jpg",  "zbm1999.bmp",   "zbm1042.DVF",   "zbm1007.Ab9",   "zbm1000TN.bmp", "zbm1999TN.bmp",
    "zbmt.",        "zbmt.j",        "zbmt.jp",       "zbmt.jpg",      "zbmt.Q1z",      "zbmt0000.dvf",
    "zbmt9999.dvf", "zbmA1b2C3.bmp", "zbm000000.jpg", "zbmzzzzzz.jpg", "zbmview.bmp",   "MVTMP000.BMP",
    "MVTMP999.BMP", "tmp.bmp",       "tn.jpg",        "temp.jpg",      "temp.dvf",      "temp.yuv",
};

// Names alike that are none of them: the user's files, which stay. A digit's place takes
// no letter, a letter or digit's place nothing else (nor a byte of a non-ASCII letter),
// the letters keep their case, and every form has its own length.
const char* const kOtherFiles[] = {
    "zbm1abc.jpg",     "zbm1a00.jpg",     "zbm100a.jpg",    "zbm12.jpg",       "zbm1.jpg",       "zbm1000.jpeg",
    "zbm10000.jpg",    "zbm1000.jp",      "zbm1002.j-g",    "zbm1002.jp_",     "zbm1002.jpg.bak", "zbm1000 .jpg",
    "ZBM1002.JPG",     "Zbm1002.jpg",     "zbm1000TN.png",  "zbm1000TN.BMP",   "zbm1000TN.bm",   "zbm1a0TN.bmp",
    "zbm1000TN.bmp~",  "zbmt",            "zbmt.jpeg",      "zbmt.\xc3\xa9",   "zbmt.j\xc3\xa9", "zbmt007.dvf",
    "zbmt00007.dvf",   "zbmtabcd.dvf",    "zbmt0007.DVF",   "zbmA1b2C.bmp",    "zbmA1b2C3D.bmp", "zbmA1b2_3.bmp",
    "zbmA1b2C3.BMP",   "zbmA1b2C3.png",   "zbmview.png",    "Zbmview.bmp",     "zbmview1.bmp",   "MVTMP1.BMP",
    "MVTMP12.BMP",     "MVTMP0001.BMP",   "MVTMP12345.BMP", "MVTMP00A.BMP",    "mvtmp001.bmp",   "MVTMP001.bmp",
    "MVTMP001.BMP.txt", "tmp.BMP",        "tmp1.bmp",       "tn.jpeg",         "temp.jpeg",      "Temp.dvf",
    "temp.dvf.old",    "temp.yuv0",       "kbx40.ini",      "IMG_LIST.DAT",    "WRO_TI.DAT",     "notes.txt",
};

}  // namespace

TEST(WorkFolder, SessionFileNamesAndTheirLookAlikes) {
  for (const char* name : kSessionFiles) EXPECT_TRUE(engine::IsSessionFileName(name)) << name;
  for (const char* name : kOtherFiles) EXPECT_FALSE(engine::IsSessionFileName(name)) << name;
}

// What an ended copy left goes: its files and links of a session file's name (never what a
// link names) and the temporaries of its killed saves. Everything else stays as it was:
// the user's files of names alike, and folders, whatever their names.
TEST(WorkFolder, WhatEndedCopiesLeftGoesAndNothingElse) {
  const fs::path work = adtest::testDir() / "Documents/ZEB";
  fs::create_directories(work);
  for (const char* name : kSessionFiles) adtest::writeFile(work / name, "left");
  for (const char* name : kOtherFiles) adtest::writeFile(work / name, "the user's");
  const fs::path usersPicture = adtest::testDir() / "picture.jpg";
  adtest::writeFile(usersPicture, "the user's picture");
  fs::create_symlink(usersPicture, work / "zbm1001.jpg");
  fs::create_symlink(adtest::testDir() / "gone", work / "zbm1002TN.bmp");
  fs::create_symlink(usersPicture, work / "zbm1003.jpeg");
  for (const char* folder : {"zbm1004.jpg", "zbmt.dir", "MVTMP001.BMP"}) {
    fs::create_directories(work / folder);
    adtest::writeFile(work / folder / "inside", "kept");
  }
  {
    adtest::ChildSave killed(work / "kbx40.ini", 64 << 10);
    ASSERT_FALSE(killed.temporary().empty());
    killed.kill();
  }

  EXPECT_EQ(engine::RemoveEndedSessionFiles(work.string() + "/"), std::size(kSessionFiles) + 2 + 1);

  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(work)) left.insert(e.path().filename().string());
  std::set<std::string> expected(std::begin(kOtherFiles), std::end(kOtherFiles));
  expected.insert({"zbm1003.jpeg", "zbm1004.jpg", "zbmt.dir", "MVTMP001.BMP"});
  EXPECT_EQ(left, expected);
  for (const char* name : kOtherFiles) EXPECT_EQ(adtest::readFile(work / name), "the user's") << name;
  EXPECT_EQ(adtest::readFile(usersPicture), "the user's picture");
  for (const char* folder : {"zbm1004.jpg", "zbmt.dir", "MVTMP001.BMP"})
    EXPECT_EQ(adtest::readFile(work / folder / "inside"), "kept") << folder;

  // Nothing left of an ended copy: nothing goes; no work folder: nothing to do.
  EXPECT_EQ(engine::RemoveEndedSessionFiles(work.string() + "/"), 0u);
  EXPECT_EQ(engine::RemoveEndedSessionFiles((adtest::testDir() / "none/").string()), 0u);
}
