// The program's shared objects made at start-up.
#include "workspace/program.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "engine/lang.h"
#include "engine/profile.h"
#include "platform/folders.h"

using namespace workspace;

namespace {

TEST(Program, MakesSettingsAndTextsFromTheProgramFolder) {
  CreateProfileAndLang();
  ASSERT_NE(Profile, nullptr);
  ASSERT_NE(Lang, nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(platform::workDir()));
  EXPECT_EQ(Lang->Language(), MLang().GetLanguage());
  EXPECT_GT(Lang->StyleCount(), 1);  // the tables beside the program were read
  EXPECT_FALSE(Lang->GetMsg("TI_MAIN").isEmpty());
  delete Profile;
  delete Lang;
  Profile = nullptr;
  Lang = nullptr;
}

}  // namespace
