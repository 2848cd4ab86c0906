// The manual page the build makes, as man and groff read it: no warning, the program's
// version in its header, and the page tells the one optional file argument and the files
// and variables the program uses.
#include <string>

#include <gtest/gtest.h>

#include "platform/testsupport/testsupport.h"

namespace {

const std::string kPage = AD_MANUAL_PAGE;

TEST(ManualPage, RendersWithoutWarningsAndNamesWhatTheProgramUses) {
  for (const char* tool : {"man", "groff"}) AD_REQUIRE_TOOL(tool);
  std::string text, err;
  EXPECT_EQ(adtest::runProgram({"env", "MANWIDTH=80", "MAN_KEEP_FORMATTING=", "man", "--warnings", "-l", kPage},
                               &text, &err),
            0);
  EXPECT_EQ(err, "");
  err.clear();
  EXPECT_EQ(adtest::runProgram({"groff", "-man", "-ww", "-z", kPage}, nullptr, &err), 0);
  EXPECT_EQ(err, "");
  // man marks bold and italic text with backspaces when its output is not a terminal.
  std::string plain;
  for (char c : text) {
    if (c == '\b') {
      if (!plain.empty()) plain.pop_back();
    } else {
      plain += c;
    }
  }
  // man shows the header's fourth field in the page's footer.
  EXPECT_NE(plain.find("albumdesk " AD_VERSION), std::string::npos) << plain;
  for (const char* words : {"albumdesk [file]", "~/Documents/ZEB/", "kbx40.ini", "ZEBStillImageApp4",
                            "~/.config/ZEB/registry.reg", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "camsim"}) {
    EXPECT_NE(plain.find(words), std::string::npos) << words << " is not on the page:\n" << plain;
  }
}

}  // namespace
