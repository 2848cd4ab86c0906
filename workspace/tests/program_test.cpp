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
  ASSERT_NE(engine::Profile, nullptr);
  ASSERT_NE(engine::Lang, nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(platform::workDir()));
  EXPECT_EQ(engine::Lang->Language(), engine::MLang().GetLanguage());
  EXPECT_GT(engine::Lang->StyleCount(), 1);  // the tables beside the program were read
  EXPECT_FALSE(engine::Lang->GetMsg("TI_MAIN").isEmpty());
  delete engine::Profile;
  delete engine::Lang;
  engine::Profile = nullptr;
  engine::Lang = nullptr;
}

}  // namespace
