/*
 * Checks, on path strings alone, where a program's path is cut for its folder and its extension,
 * with slashes and backslashes both taken as delimiters.
 */
#include "engine/program_folder.h"

#include <gtest/gtest.h>

#include "platform/paths.h"

namespace {

TEST(ProgramFolderTest, KeepsEverythingUpToTheLastDelimiter) {
  const std::string delim(1, platform::kPathDelim);
  struct Case {
    std::string program;
    std::string folder;
  };
  // With no delimiter after the drive, "C:" is kept and the platform's own delimiter is added.
  const Case cases[] = {
      {"/opt/vexa/VexaUpdate", "/opt/vexa/"},
      {R"(C:\VEXABASE\VexaUpdate.exe)", R"(C:\VEXABASE\)"},
      {"C:VexaUpdate.exe", "C:" + delim},
      {"/VexaUpdate", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::FolderOfProgram(c.program), c.folder) << c.program;
}

TEST(ProgramFolderTest, ChangeFileExtReplacesOnlyTheFileNamesExtension) {
  EXPECT_EQ(engine::ChangeFileExt(R"(C:\VEXABASE\VexaUpdate.exe)", ".bat"), R"(C:\VEXABASE\VexaUpdate.bat)");
  EXPECT_EQ(engine::ChangeFileExt("/opt/vexa/VexaUpdate", ".bat"), "/opt/vexa/VexaUpdate.bat");
  // The dot belongs to the folder, so ".bat" is appended and nothing is cut.
  EXPECT_EQ(engine::ChangeFileExt("/opt/v.1/VexaUpdate", ".bat"), "/opt/v.1/VexaUpdate.bat");
  EXPECT_EQ(engine::ChangeFileExt("/opt/a.b.exe", ".bat"), "/opt/a.b.bat");
}

}  // namespace
