/*
 * Tests how IniFile looks up and rewrites entries, using tables of cases that give an input text
 * and then the expected Get results or the expected text after Set. It then tests CProfile through
 * its settings file on disk. The profile tests cover the work folder being made on construction,
 * defaults kept when nothing is stored, how integers are parsed, and byte-for-byte round trips.
 * They also check that a write which fails, for any reason, leaves the file and its folder exactly
 * as they were. The exact file contents are checked with adtest::readFile.
 */
#include "engine/profile.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "platform/folders.h"
#include "platform/testsupport/testsupport.h"
#include "engine/ini_file.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Names are compared without case, and blanks are trimmed around keys, values and section names.
// One matching pair of surrounding quotes is removed, so "odd" keeps its lone quote. Only the
// first '=' splits a line. Lines starting with ';', lines without '=' and lines before any section
// give no entry. A CR before LF does not stick to the name, so "[ Auto ]\r\n" is found as "auto".
TEST(IniFile, FindsValuesByTheLookupRules) {
  const std::string file =
      "top=before any section\n"
      "[Init]\n"
      "Album=/home/a\n"
      "  Spaced  =  padded value  \n"
      "dq=\"  kept  \"\n"
      "sq='single'\n"
      "odd=\"half\n"
      "eq=a=b\n"
      "empty=\n"
      "; comment=no\n"
      "novalue\n"
      "album=second\n"
      "[ Auto ]\r\n"
      "Mode=3\r\n"
      "[init]\n"
      "late=never seen\n";
  // Get returns nullopt for an absent entry, and an empty string for a present but empty one.
  IniFile ini(file);
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"INIT", "ALBUM", "/home/a"},  // names ignore case; the first entry wins
      {"Init", "spaced", "padded value"},
      {"Init", "dq", "  kept  "},
      {"Init", "sq", "single"},
      {"Init", "odd", "\"half"},
      {"Init", "eq", "a=b"},
      {"Init", "empty", ""},
      {"Init", "; comment", std::nullopt},
      {"Init", "novalue", std::nullopt},
      {"Init", "late", std::nullopt},  // only the first section of a name counts
      {"Init", "top", std::nullopt},
      {"Init", "Mode", std::nullopt},
      {"auto", "mode", "3"},
      {"Missing", "Album", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ini.Get(c.section, c.key), c.value);
  }
}

// An existing key is rewritten in place, keeping the file's spelling of the key but dropping its
// blanks. A new key goes after the section's last non-blank line, so the blank line before [B]
// stays. A new section is added after a blank line, and a missing final newline is supplied first.
// Each line keeps its own ending.
TEST(IniFile, ChangesOnlyTheEntryItWrites) {
  struct Case {
    const char* name;
    std::string before;
    const char *section, *key, *value;
    std::string after;
  } cases[] = {
      {"new file", "", "INIT", "ALBUM", "/a", "[INIT]\nALBUM=/a\n"},
      {"replaced in place, spelling kept", "; keep\n[init]\n Album = old \nx=1\n", "INIT", "ALBUM", "/b",
       "; keep\n[init]\nAlbum=/b\nx=1\n"},
      {"added after the section's last line", "[A]\nk=1\n\n[B]\nk=2\n", "a", "n", "v",
       "[A]\nk=1\nn=v\n\n[B]\nk=2\n"},
      {"new section at the end", "[A]\nk=1", "B", "k", "2", "[A]\nk=1\n\n[B]\nk=2\n"},
      {"line ends kept", "[A]\r\nk=1\r\n", "A", "k", "2", "[A]\r\nk=2\r\n"},
      {"a CR ending other lines' text kept", "[A]\nk=1\nx=2\r\r\n[B\r\r", "A", "k", "3",
       "[A]\nk=3\nx=2\r\r\n[B\r\r\n"},
      {"blanks at the ends are quoted", "", "S", "k", " x ", "[S]\nk=\" x \"\n"},
      {"surrounding quotes are quoted", "", "S", "k", "'q'", "[S]\nk=\"'q'\"\n"},
      {"key with '=' refused", "[S]\n", "S", "a=b", "v", "[S]\n"},
      {"section with ']' refused", "", "S]", "k", "v", ""},
      {"line break refused", "", "S", "k", "a\nb", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IniFile ini(c.before);
    // Storable predicts Set's result. Refused input ('=' in a key, ']' in a section name, a line
    // break in a value) must change nothing at all.
    bool storable = IniFile::Storable(c.section, c.key, c.value);
    EXPECT_EQ(ini.Set(c.section, c.key, c.value), storable);
    if (storable) {
      EXPECT_EQ(ini.Get(c.section, c.key), c.value);
    }
    // Compared against a reparsed copy rather than the raw text, so only a change made by Set can
    // fail this check.
    EXPECT_EQ(ini.Text(), storable ? c.after : IniFile(c.before).Text());
  }
}

// Building the profile creates the missing work folder. Reads give false and keep the caller's
// defaults until the first write creates kbx40.ini.
TEST(Profile, FreshUserGetsWorkFolderAndDefaultsUntilTheFirstWrite) {
  const std::string work = platform::workDir();
  ASSERT_FALSE(fs::exists(work));
  CProfile profile;
  EXPECT_TRUE(fs::is_directory(work));
  EXPECT_EQ(profile.WorkDir(), work);
  EXPECT_EQ(profile.SettingsPath(), work + "kbx40.ini");
  // ProgramDir has no trailing slash, while appDir has one.
  EXPECT_EQ(profile.ProgramDir() + "/", platform::appDir());

  std::string folder = "desktop";
  int32_t slideShow = 5;
  EXPECT_FALSE(profile.ReadString("INIT", "ALBUM", folder));
  EXPECT_FALSE(profile.ReadInt("INIT", "SLIDESHOW", slideShow));
  EXPECT_EQ(folder, "desktop");
  EXPECT_EQ(slideShow, 5);
  EXPECT_FALSE(fs::exists(profile.SettingsPath()));  // reading writes nothing

  EXPECT_TRUE(profile.WriteInt("frmMain", "Top", 120));
  EXPECT_EQ(adtest::readFile(profile.SettingsPath()), "[frmMain]\nTop=120\n");
}

// Only a decimal number with at most one sign and surrounding blanks is accepted, and it must fit
// in int32_t. 2147483647 is read, but 2147483648 is one past the limit and is refused. On refusal
// the target keeps -99.
TEST(Profile, ReadsIntegersOnlyFromWholeNumbers) {
  CProfile profile;
  struct Case {
    const char* stored;
    std::optional<int32_t> read;
  } cases[] = {
      {"42", 42},
      {"-16777208", -16777208},
      {"+7", 7},
      {"  9  ", 9},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"abc", std::nullopt},
      {"12abc", std::nullopt},
      {"0x10", std::nullopt},
      {"+-1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Every case overwrites the same key, so each read sees only its own text.
    ASSERT_TRUE(profile.WriteString("frmMain", "Top", c.stored));
    int32_t value = -99;
    EXPECT_EQ(profile.ReadInt("frmMain", "Top", value), c.read.has_value());
    EXPECT_EQ(value, c.read.value_or(-99));
  }
}

// An empty stored value counts as missing, so the reader's default survives. Other values come
// back unchanged, even with outer blanks or UTF-8 text.
TEST(Profile, KeepsValuesWholeAndTakesEmptyOnesAsMissing) {
  CProfile profile;
  const std::string longFolder = "/" + std::string(1000, 'd') + "/pictures";
  struct Case {
    const char* key;
    std::string written;
    bool present;
  } cases[] = {
      {"ALBUM", longFolder, true},
      {"HTML_TITLE", "  My Pictures  ", true},
      {"MOVIE", "", false},
      {"LOADIMAGE", "/home/ü/写真", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(profile.WriteString("INIT", c.key, c.written));
    std::string read = "default";
    EXPECT_EQ(profile.ReadString("INIT", c.key, read), c.present);
    EXPECT_EQ(read, c.present ? c.written : "default");
  }
  // Integers are stored in decimal: 0x696969 = 105*65536 + 105*256 + 105 = 6908265.
  EXPECT_TRUE(profile.WriteInt("INIT", "VIEW_BG", 0x696969));
  int32_t colour = 0;
  EXPECT_TRUE(profile.ReadInt("INIT", "VIEW_BG", colour));
  EXPECT_EQ(colour, 6908265);
  EXPECT_NE(adtest::readFile(profile.SettingsPath()).find("VIEW_BG=6908265\n"), std::string::npos);
}

TEST(Profile, FailedWritesLeaveTheFileAsItWas) {
  CProfile profile;
  ASSERT_TRUE(profile.WriteString("INIT", "ALBUM", "/a"));
  const std::string before = adtest::readFile(profile.SettingsPath());

  // Line breaks in a key or value are refused before the file is touched.
  EXPECT_FALSE(profile.WriteString("INIT", "bad\nkey", "v"));
  EXPECT_FALSE(profile.WriteString("INIT", "ALBUM", "two\nlines"));
  EXPECT_EQ(adtest::readFile(profile.SettingsPath()), before);
  // A settings file made read-only stays as it is, whoever runs the program.
  ::chmod(profile.SettingsPath().c_str(), 0444);
  // With mode 0444 the write must fail, even though the folder itself stays writable.
  EXPECT_FALSE(profile.WriteString("INIT", "ALBUM", "/b"));
  ::chmod(profile.SettingsPath().c_str(), 0644);
  EXPECT_EQ(adtest::readFile(profile.SettingsPath()), before);
  for (const auto& entry : fs::directory_iterator(profile.WorkDir())) {
    EXPECT_EQ(entry.path().filename(), "kbx40.ini");  // no temporary file left behind
  }

  // A full disk: the settings written as the program closes fail, and the old ones stay
  // whole, with no temporary beside them.
  {
    const fs::path full = adtest::testDir() / "full";
    adtest::FullDisk disk(full, 1 << 20);
    CProfile onFull(full.string(), "/prog");
    ASSERT_TRUE(onFull.WriteString("INIT", "ALBUM", "/a"));
    const std::string kept = adtest::readFile(onFull.SettingsPath());
    disk.leave(0);
    SCOPED_TRACE(disk.how());
    // Both a small change and one that grows the file by 5000 bytes must fail and leave the
    // earlier bytes in place. The folder may hold only the settings file and the full-disk
    // helper's .filler.
    EXPECT_FALSE(onFull.WriteInt("frmMain", "Top", 10));
    EXPECT_FALSE(onFull.WriteString("INIT", "ALBUM", std::string(5000, 'x')));
    EXPECT_EQ(adtest::readFile(onFull.SettingsPath()), kept);
    for (const auto& entry : fs::directory_iterator(full)) {
      const std::string name = entry.path().filename();
      EXPECT_TRUE(name == "kbx40.ini" || name == ".filler") << name;
    }
  }

  // A settings "file" that cannot be read is never replaced.
  CProfile unreadable((adtest::testDir() / "other/").string(), "/prog");
  // A folder standing at the settings name must survive a failed write.
  fs::create_directory(unreadable.SettingsPath());
  EXPECT_FALSE(unreadable.WriteString("INIT", "ALBUM", "/a"));
  EXPECT_TRUE(fs::is_directory(unreadable.SettingsPath()));

  // What is not a settings file the program can keep stands at its name: a pipe, socket
  // or folder (opened without waiting on it), a file far past any settings file's size.
  // Every key keeps its default, no change is made, and the thing is left as it was.
  for (adtest::NotAKeptFile what : adtest::kNotKeptFiles) {
    SCOPED_TRACE(adtest::describe(what));
    CProfile planted((adtest::testDir() / "planted" / adtest::describe(what)).string(), "/prog");
    adtest::plant(planted.SettingsPath(), what, "[INIT]\r\nALBUM=/a\r\n");
    // Check tells an oversized file (TooLarge) apart from something that is not a regular file
    // (NotAFile).
    EXPECT_EQ(planted.Check().status, what == adtest::NotAKeptFile::Oversized
                                          ? platform::WholeFile::Status::TooLarge
                                          : platform::WholeFile::Status::NotAFile);
    std::string value;
    EXPECT_FALSE(planted.ReadString("INIT", "ALBUM", value));
    EXPECT_FALSE(planted.WriteString("INIT", "ALBUM", "/b"));
    EXPECT_TRUE(adtest::stillPlanted(planted.SettingsPath(), what));
  }

  // A work folder that went away: reads give defaults, writes fail.
  CProfile gone((adtest::testDir() / "gone").string(), "/prog");
  // The folder is removed after construction. A write does not recreate it, and a read falls back
  // to defaults.
  fs::remove_all(adtest::testDir() / "gone");
  EXPECT_FALSE(gone.WriteString("INIT", "ALBUM", "/a"));
  std::string value;
  EXPECT_FALSE(gone.ReadString("INIT", "ALBUM", value));
}

}  // namespace
