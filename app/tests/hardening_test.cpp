// The program, its mail program and every library that ships, as built, read back with
// readelf: the hardening of a distribution's packages is in each of them. Relocations
// are all made at start and then made read-only (BIND_NOW, GNU_RELRO), the programs are
// position-independent, functions with buffers on the stack check their guard, and
// where the build is optimised without sanitizers the calls that FORTIFY can check go
// through its checking versions. Each shared library needs no more libraries than its
// code uses.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testsupport/testsupport.h"

namespace {

struct Binary {
  const char* file;
  bool program;
  // Whether its code makes calls that FORTIFY checks (copies into buffers of a known
  // size, formatted output, the JPEG library's jumps back out of an error).
  bool checkedCalls;
};
const Binary kBinaries[] = {
    {"albumdesk", true, true},          {"ZEB_RLM.EXE", true, true},       {"libQm6Com.so.1", false, false},
    {"libQm6Jpeg.so.1", false, true},   {"libzeb_dv32.so.1", false, true}, {"libQm6File.so", false, true},
    {"libQm6Effect.so", false, false},
};

std::string readelf(const std::vector<std::string>& options, const std::string& file) {
  std::vector<std::string> argv{"readelf", "-W"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(std::string(AD_BIN_DIR) + "/" + file);
  std::string out, err;
  EXPECT_EQ(adtest::runProgram(argv, &out, &err), 0) << err;
  return out;
}

// The functions a binary takes from other objects (its undefined dynamic symbols),
// without their version.
std::set<std::string> imports(const std::string& file) {
  std::set<std::string> names;
  std::istringstream lines(readelf({"--dyn-syms"}, file));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    // Num: Value Size Type Bind Vis Ndx Name
    if (f.size() < 8 || f[6] != "UND") continue;
    names.insert(f[7].substr(0, f[7].find('@')));
  }
  return names;
}

TEST(Hardening, EveryShippedBinaryIsBuiltAsADistributionBuildsItsPackages) {
  if (!AD_HARDENED) GTEST_SKIP() << "built with ALBUMDESK_HARDENING off: the packager's own flags decide";
  AD_REQUIRE_TOOL("readelf");
  for (const Binary& b : kBinaries) {
    SCOPED_TRACE(b.file);
    const std::string header = readelf({"-h"}, b.file), dynamic = readelf({"-d"}, b.file);
    EXPECT_NE(header.find("DYN ("), std::string::npos) << header;
    std::set<std::string> flags;  // the words of the FLAGS and FLAGS_1 entries
    std::istringstream lines(dynamic);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("(FLAGS)") == std::string::npos && line.find("(FLAGS_1)") == std::string::npos) continue;
      std::istringstream words(line.substr(line.find(')') + 1));
      for (std::string w; words >> w;) flags.insert(w);
    }
    EXPECT_TRUE(flags.count("BIND_NOW") && flags.count("NOW")) << dynamic;
    EXPECT_EQ(flags.count("PIE"), b.program ? 1u : 0u) << dynamic;
    EXPECT_NE(readelf({"-l"}, b.file).find("GNU_RELRO"), std::string::npos);

    const std::set<std::string> used = imports(b.file);
    EXPECT_TRUE(used.count("__stack_chk_fail")) << "no stack protector";
    std::set<std::string> checked;
    for (const std::string& name : used) {
      if (name != "__stack_chk_fail" && name.size() > 6 && name.rfind("__", 0) == 0 &&
          name.compare(name.size() - 4, 4, "_chk") == 0) {
        checked.insert(name);
      }
    }
    if (!AD_FORTIFIED) {
      EXPECT_TRUE(checked.empty()) << *checked.begin() << " in a build FORTIFY is not for";
    } else if (b.checkedCalls) {
      EXPECT_FALSE(checked.empty()) << "no call goes through FORTIFY's checks";
    }
  }
}

// The libraries of ours each shared library needs (its NEEDED entries of ours).
struct Needs {
  const char* file;
  std::set<std::string> ours;
};
const Needs kLibraryNeeds[] = {
    {"libQm6Com.so.1", {}},
    {"libzeb_dv32.so.1", {}},
    {"libQm6Jpeg.so.1", {"libQm6Com.so.1"}},
    {"libQm6File.so", {"libQm6Com.so.1"}},
    {"libQm6Effect.so", {"libQm6Com.so.1"}},
};

// The libraries for other programs and the toolkit's own need nothing of Qt and, of ours,
// the common library at most: loading one brings in no more than its code uses. Builds
// with the sanitizers link without --as-needed, so there a library merely linked with more
// than it uses shows it as well.
TEST(Hardening, SharedLibrariesNeedNoQtAndOfOursOnlyTheCommonLibrary) {
  AD_REQUIRE_TOOL("readelf");
  for (const Needs& library : kLibraryNeeds) {
    SCOPED_TRACE(library.file);
    const std::string dynamic = readelf({"-d"}, library.file);
    std::set<std::string> ours;
    std::istringstream lines(dynamic);
    for (std::string line; std::getline(lines, line);) {
      const size_t open = line.find('[');
      if (line.find("(NEEDED)") == std::string::npos || open == std::string::npos) continue;
      const std::string name = line.substr(open + 1, line.find(']', open) - open - 1);
      EXPECT_NE(name.rfind("libQt", 0), 0u) << name;
      if (name.rfind("libQm6", 0) == 0 || name.rfind("libzeb_", 0) == 0) ours.insert(name);
    }
    EXPECT_EQ(ours, library.ours) << dynamic;
  }
}

}  // namespace
