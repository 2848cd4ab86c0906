/*
 * Exercises RegistryStore, which keeps keys and typed values in one REGEDIT4 text file at a given
 * path. open finds an existing key, create makes one, and the key handle they return reads, writes
 * and deletes DWORD and string values. Key paths and value names match without regard to case, and
 * a slash or a backslash separates the parts of a path. A change takes a lock file beside the
 * store, sees what other writers have written, rewrites only the lines it touches, and leaves the
 * file as it was when reading, locking or writing fails.
 */
#include "platform/registry_store.h"
#include "platform/testsupport/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

using platform::RegistryStore;
using platform::RegRoot;
namespace fs = std::filesystem;

namespace {
// Each test keeps its store in a subfolder of its own test folder; that subfolder exists only once
// the store's first change or the test itself has made it.
std::string storeFile() { return (adtest::testDir() / "reg" / "registry.reg").string(); }
}  // namespace

// Without ZEB_REGISTRY_FILE the path is .config/ZEB/registry.reg under the test folder; once the
// variable is set, its value is taken as it stands.
TEST(RegistryStore, DefaultPathFollowsEnvironment) {
  EXPECT_EQ(RegistryStore::defaultPath(), (adtest::testDir() / ".config/ZEB/registry.reg").string());
  ::setenv("ZEB_REGISTRY_FILE", "/x/y.reg", 1);
  EXPECT_EQ(RegistryStore::defaultPath(), "/x/y.reg");
}

TEST(RegistryStore, OpenNeverCreatesAndCreateMakesAKeyWithoutValues) {
  RegistryStore store(storeFile());
  // Opening a key in a store file that does not exist fails and writes nothing, so reads never
  // create the file.
  EXPECT_FALSE(store.open(RegRoot::LocalMachine, "Software\\ZEB\\RLM"));
  EXPECT_FALSE(fs::exists(storeFile())) << "a failed open must not write the store";

  ASSERT_TRUE(store.create(RegRoot::LocalMachine, "Software\\ZEB\\RLM"));
  // The key was created with another case, and it is still found.
  auto key = store.open(RegRoot::LocalMachine, "software\\zeb\\rlm");
  ASSERT_TRUE(key);
  EXPECT_FALSE(key->readDword("TIMES"));
  // A key without values is written as only its header line, after the REGEDIT4 line and a blank
  // line, with LF line endings.
  EXPECT_EQ(adtest::readFile(storeFile()), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\ZEB\\RLM]\n");
  // The same path under another root is another key.
  EXPECT_FALSE(store.open(RegRoot::ClassesRoot, "Software\\ZEB\\RLM"));
}

TEST(RegistryStore, TypedValuesRoundTripWithCaseInsensitiveNames) {
  RegistryStore store(storeFile());
  auto key = store.create(RegRoot::LocalMachine, "Software\\ZEB\\VARN\\INIT");
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->writeDword("COM", 3));
  // 0xFFFFFFFF, the top of the 32-bit range, must come back unchanged.
  EXPECT_TRUE(key->writeDword("BaudRate", 0xFFFFFFFFu));
  // The backslash, the quotes and the newline must be escaped in the file and read back exactly as
  // written.
  EXPECT_TRUE(key->writeString("Path", "C:\\a \"quoted\"\nline"));
  // Another spelling of an existing name overwrites that value; the line keeps the spelling COM,
  // as the text checks below confirm.
  EXPECT_TRUE(key->writeDword("com", 4));  // the same value, first spelling kept

  RegistryStore again(storeFile());
  // A fresh store reads the file the first one wrote; forward slashes, another case and a trailing
  // separator still name the same key.
  auto k = again.open(RegRoot::LocalMachine, "SOFTWARE/zeb/varn/init/");
  ASSERT_TRUE(k);
  EXPECT_EQ(k->readDword("COM"), 4u);
  EXPECT_EQ(k->readDword("baudrate"), 0xFFFFFFFFu);
  EXPECT_EQ(k->readString("PATH"), "C:\\a \"quoted\"\nline");
  // A value of the other type reads as missing.
  EXPECT_FALSE(k->readString("COM"));
  EXPECT_FALSE(k->readDword("Path"));
  std::string text = adtest::readFile(storeFile());
  // The DWORD is stored as eight hex digits under the name's first spelling.
  EXPECT_NE(text.find("\"COM\"=dword:00000004\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"com\""), std::string::npos) << text;

  // Delete reports true only when a value was removed, so the second call finds nothing and fails.
  EXPECT_TRUE(k->deleteValue("Com"));
  EXPECT_FALSE(k->deleteValue("Com"));
  EXPECT_FALSE(k->readDword("COM"));
}

TEST(RegistryStore, DeleteKeyRemovesSubkeysOnly) {
  RegistryStore store(storeFile());
  ASSERT_TRUE(store.create(RegRoot::ClassesRoot, ".qla")->writeString("", "albumdesk.album"));
  store.create(RegRoot::ClassesRoot, "albumdesk.album\\shell\\open\\command");
  store.create(RegRoot::ClassesRoot, "albumdesk.albumX");
  // Removing albumdesk.album also removes its subkeys down to shell\open\command. It keeps
  // albumdesk.albumX, whose name only begins the same way, and the separate .qla key. A second
  // delete finds no key and fails.
  EXPECT_TRUE(store.deleteKey(RegRoot::ClassesRoot, "ALBUMDESK.album"));
  EXPECT_FALSE(store.open(RegRoot::ClassesRoot, "albumdesk.album\\shell\\open\\command"));
  EXPECT_TRUE(store.open(RegRoot::ClassesRoot, "albumdesk.albumX"));
  EXPECT_TRUE(store.open(RegRoot::ClassesRoot, ".qla"));
  EXPECT_FALSE(store.deleteKey(RegRoot::ClassesRoot, "albumdesk.album"));
}

TEST(RegistryStore, ReadsHandWrittenFilesAndSkipsBrokenLines) {
  fs::create_directories(fs::path(storeFile()).parent_path());
  // The file begins with a UTF-8 byte order mark and uses CR LF; both must be accepted when it is
  // read.
  adtest::writeFile(storeFile(),
                    "\xEF\xBB\xBFREGEDIT4\r\n\r\n"
                    "; comment\r\n"
                    "\"orphan\"=dword:1\r\n"            // before any key: ignored
                    "[HKEY_LOCAL_MACHINE\\Software\\ZEB\\RLM]\r\n"
                    "\"TIMES\"=dword:0000000A\r\n"
                    "\"bad1\"=dword:123456789\r\n"      // more than 32 bits
                    "\"bad2\"=dword:xyz\r\n"
                    "\"bad3\"=\"unterminated\r\n"
                    "\"bad4\"=hex:00,01\r\n"
                    "[broken\r\n"
                    "\"Name\"=\"v\"\r\n");              // after a broken header: ignored
  RegistryStore store(storeFile());
  auto key = store.open(RegRoot::LocalMachine, "Software\\ZEB\\RLM");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->readDword("TIMES"), 10u);
  // Each broken line is dropped on its own without losing TIMES; the hex value, a type neither
  // reader returns, reads as missing through both.
  for (const char* name : {"bad1", "bad2", "bad3", "bad4", "Name", "orphan"}) {
    EXPECT_FALSE(key->readDword(name)) << name;
    EXPECT_FALSE(key->readString(name)) << name;
  }
}

TEST(RegistryStore, ChangesRewriteOnlyTheirOwnLines) {
  // A store another program wrote: a byte order mark, CR LF, comments, a default value,
  // values of other types (some continued over lines), lines under a broken header.
  const std::string before =
      "\xEF\xBB\xBFREGEDIT4\r\n"
      "\r\n"
      "; written by hand\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\ZEB\\RLM]\r\n"
      "@=\"default\"\r\n"
      "\"TIMES\"=dword:0000000A\r\n"
      "\"Blob\"=hex:00,01,02,\\\r\n"
      "  03,04\r\n"
      "\"Big\"=qword:0000000000000001\r\n"
      "\r\n"
      "[broken\r\n"
      "\"Name\"=\"v\"\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\ZEB\\Other]\r\n"
      "\"Keep\"=\"x\"  ; note\r\n";
  // Builds an expected file by replacing the first match in before; when there is no match it
  // returns a marker string, so the case fails visibly instead of comparing against the unchanged
  // text.
  auto replaced = [&](const std::string& what, const std::string& with) {
    std::string text = before;
    const size_t at = text.find(what);
    return at == std::string::npos ? std::string("(no ") + what + ")" : text.replace(at, what.size(), with);
  };
  const std::string rlm = "Software\\ZEB\\RLM";
  // Each case starts from the same hand-written file. For example, TIMES going from 10 to 11
  // rewrites only that line, to dword:0000000b. A new value goes after the key's last line, a new
  // key is appended after a blank line, and writing an equal value leaves every byte as it was.
  struct Case {
    const char* name;
    std::function<bool(RegistryStore&)> change;
    std::string after;
  } cases[] = {
      {"a value rewritten", [&](RegistryStore& s) { return s.open(RegRoot::LocalMachine, rlm)->writeDword("times", 11); },
       replaced("\"TIMES\"=dword:0000000A", "\"TIMES\"=dword:0000000b")},
      {"a value added", [&](RegistryStore& s) { return s.open(RegRoot::LocalMachine, rlm)->writeString("New", "n"); },
       replaced("0000000000000001\r\n", "0000000000000001\r\n\"New\"=\"n\"\r\n")},
      {"a value of another type replaced",
       [&](RegistryStore& s) { return s.open(RegRoot::LocalMachine, rlm)->writeDword("blob", 1); },
       replaced("\"Blob\"=hex:00,01,02,\\\r\n  03,04", "\"Blob\"=dword:00000001")},
      {"a value deleted", [&](RegistryStore& s) { return s.open(RegRoot::LocalMachine, rlm)->deleteValue("Big"); },
       replaced("\"Big\"=qword:0000000000000001\r\n", "")},
      {"a key added", [](RegistryStore& s) { return s.create(RegRoot::LocalMachine, "Software\\ZEB\\New").has_value(); },
       before + "\r\n[HKEY_LOCAL_MACHINE\\Software\\ZEB\\New]\r\n"},
      {"a key deleted", [](RegistryStore& s) { return s.deleteKey(RegRoot::LocalMachine, "Software\\ZEB\\Other"); },
       replaced("[HKEY_LOCAL_MACHINE\\Software\\ZEB\\Other]\r\n\"Keep\"=\"x\"  ; note\r\n", "")},
      {"the same value again", [&](RegistryStore& s) { return s.open(RegRoot::LocalMachine, rlm)->writeDword("TIMES", 10); },
       before},
  };
  fs::create_directories(fs::path(storeFile()).parent_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is rewritten before each case, so no case sees another's change.
    adtest::writeFile(storeFile(), before);
    RegistryStore store(storeFile());
    ASSERT_TRUE(c.change(store));
    EXPECT_EQ(adtest::readFile(storeFile()), c.after);
  }
  adtest::writeFile(storeFile(), before);
  RegistryStore store(storeFile());
  // The trailing comment after Keep is not part of its value, and the hex Blob does not read as a
  // string.
  EXPECT_EQ(store.open(RegRoot::LocalMachine, "Software\\ZEB\\Other")->readString("Keep"), "x");
  EXPECT_FALSE(store.open(RegRoot::LocalMachine, rlm)->readString("Blob"));
}

TEST(RegistryStore, ConcurrentWritersLoseNoValue) {
  RegistryStore store(storeFile());
  // The key exists before the threads start, so each thread only opens it and writes values.
  store.create(RegRoot::LocalMachine, "Software\\ZEB\\T");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread opens its own store on the same file and writes ten distinct names: thread t
    // writes v(t*10) to v(t*10+9), with values 0 to 9.
    threads.emplace_back([t] {
      RegistryStore s(storeFile());
      auto key = s.open(RegRoot::LocalMachine, "Software\\ZEB\\T");
      for (int i = 0; i < 10; ++i) EXPECT_TRUE(key->writeDword("v" + std::to_string(t * 10 + i), i));
    });
  }
  for (auto& th : threads) th.join();
  auto key = store.open(RegRoot::LocalMachine, "Software\\ZEB\\T");
  // All 40 values must survive the concurrent writes: vN holds N mod 10, so v23 holds 3.
  for (int n = 0; n < 40; ++n) EXPECT_EQ(key->readDword("v" + std::to_string(n)), uint32_t(n % 10)) << n;
}

TEST(RegistryStore, UnwritableStoreFailsCleanly) {
  // A folder under /proc/no-such cannot be made, so create fails and open finds nothing.
  RegistryStore store("/proc/no-such/registry.reg");
  EXPECT_FALSE(store.create(RegRoot::LocalMachine, "Software\\ZEB"));
  EXPECT_FALSE(store.open(RegRoot::LocalMachine, "Software\\ZEB"));
}

// On a full disk a change fails and the store stays whole, with nothing beside it.
TEST(RegistryStore, AFullDiskLeavesTheStoreAsItWas) {
  const fs::path folder = adtest::testDir() / "full";
  // The folder is given 1 << 20 bytes (1 MiB) of room; after leave(0) below, none is left.
  adtest::FullDisk disk(folder, 1 << 20);
  RegistryStore store((folder / "registry.reg").string());
  auto key = store.create(RegRoot::LocalMachine, "Software\\ZEB\\RLM");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->writeDword("TIMES", 2));
  const std::string before = adtest::readFile(folder / "registry.reg");
  disk.leave(0);
  SCOPED_TRACE(disk.how());
  // A small change and a 5000-byte string both fail, and the value read afterwards is still 2.
  EXPECT_FALSE(key->writeDword("TIMES", 0));
  EXPECT_FALSE(key->writeString("Owner", std::string(5000, 'x')));
  EXPECT_EQ(adtest::readFile(folder / "registry.reg"), before);
  EXPECT_EQ(key->readDword("TIMES"), 2u);
  // Only the store, its lock file and .filler may remain, so a failed write leaves nothing else
  // beside the store.
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename();
    EXPECT_TRUE(name == "registry.reg" || name == "registry.reg.lock" || name == ".filler") << name;
  }
}

TEST(RegistryStore, AStoreThatCannotBeReadOrWrittenIsLeftAsItWas) {
  RegistryStore store(storeFile());
  auto key = store.create(RegRoot::LocalMachine, "Software\\ZEB\\RLM");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->writeDword("TIMES", 2));
  ASSERT_TRUE(key->writeString("Owner", "x"));
  const std::string before = adtest::readFile(storeFile());
  fs::path folder = fs::path(storeFile()).parent_path();
  ::chmod(adtest::testDir().c_str(), 0755);

  // The file cannot be read, the folder can be written: a rewrite from an empty
  // store would replace every key. (The lock file is the other user's own.)
  ::chmod(folder.c_str(), 0777);
  // The lock file is removed so that the other user can create its own in the open folder, and the
  // check reaches the unreadable store rather than stopping at the lock.
  fs::remove(folder / "registry.reg.lock");
  ::chmod(storeFile().c_str(), 0);
  // As the other user the file cannot be read, so every change and every open must fail instead of
  // writing a store built from nothing.
  EXPECT_TRUE(adtest::asOtherUser([&] {
    return !key->writeDword("TIMES", 0) && !key->deleteValue("Owner") &&
           !store.create(RegRoot::LocalMachine, "Software\\ZEB\\Other") && !store.open(RegRoot::LocalMachine, "Software\\ZEB\\RLM");
  }));
  ::chmod(storeFile().c_str(), 0644);
  // With its permissions restored, the file must match its earlier content byte for byte.
  EXPECT_EQ(adtest::readFile(storeFile()), before);

  // The file can be read, the folder cannot be written: nothing reports success.
  ::chmod(folder.c_str(), 0555);
  // Now the file can be read but the folder cannot be written: reads succeed and both changes
  // fail.
  EXPECT_TRUE(adtest::asOtherUser([&] {
    return key->readDword("TIMES") == 2u && !key->writeDword("TIMES", 0) && !key->deleteValue("Owner") &&
           key->readString("Owner") == "x";
  }));
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(adtest::readFile(storeFile()), before);
}

// What is not a store the program can keep stands at its name: a pipe, socket or folder
// (opened without waiting on it), a file far past any store's size. No key reads, no
// change is made, and the thing is left as it was, not replaced by a file.
TEST(RegistryStore, WhatIsNotAKeptFileIsNeitherReadNorReplaced) {
  // Each kind in kNotKeptFiles is planted afresh in an emptied folder.
  for (adtest::NotAKeptFile what : adtest::kNotKeptFiles) {
    SCOPED_TRACE(adtest::describe(what));
    fs::remove_all(fs::path(storeFile()).parent_path());
    fs::create_directories(fs::path(storeFile()).parent_path());
    // The oversized store begins as a store does.
    adtest::plant(storeFile(), what, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\ZEB\\VARN]\n");
    RegistryStore store(storeFile());
    // check reports what stands at the path: TooLarge for the oversized file, NotAFile for the
    // pipe, socket and folder.
    const platform::WholeFile found = store.check();
    EXPECT_EQ(found.status, what == adtest::NotAKeptFile::Oversized ? platform::WholeFile::Status::TooLarge
                                                                     : platform::WholeFile::Status::NotAFile);
    EXPECT_FALSE(store.open(RegRoot::LocalMachine, "Software\\ZEB\\VARN"));
    EXPECT_FALSE(store.create(RegRoot::LocalMachine, "Software\\ZEB\\VARN"));
    EXPECT_FALSE(store.deleteKey(RegRoot::LocalMachine, "Software"));
    // After every attempt the same kind of thing must still stand at the path.
    EXPECT_TRUE(adtest::stillPlanted(storeFile(), what));
  }
}

// The store's lock is taken by the rule of every lock file: a pipe planted in its place
// is replaced and the change made; a lock that cannot be taken fails the change, and the
// store stays as it was.
TEST(RegistryStore, AChangeIsNeverMadeWithoutItsLock) {
  RegistryStore store(storeFile());
  const fs::path lock = storeFile() + ".lock";
  fs::create_directories(lock.parent_path());
  // A FIFO stands where the lock file goes; the change must replace it with a regular file instead
  // of waiting on it.
  ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
  auto key = store.create(RegRoot::LocalMachine, "Software\\ZEB\\RLM");
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->writeDword("TIMES", 1));
  // symlink_status is used, so a link to a regular file would not pass.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock)));

  const std::string before = adtest::readFile(storeFile());
  fs::remove(lock);
  // A folder with content at the lock path cannot be replaced, so every change fails, and the
  // store, its value and that folder stay as they were.
  fs::create_directories(lock / "kept");
  EXPECT_FALSE(key->writeDword("TIMES", 2));
  EXPECT_FALSE(store.create(RegRoot::LocalMachine, "Software\\ZEB\\Other"));
  EXPECT_FALSE(store.deleteKey(RegRoot::LocalMachine, "Software\\ZEB\\RLM"));
  EXPECT_EQ(adtest::readFile(storeFile()), before);
  EXPECT_EQ(key->readDword("TIMES"), 1u);
  EXPECT_TRUE(fs::is_directory(lock / "kept"));
}
