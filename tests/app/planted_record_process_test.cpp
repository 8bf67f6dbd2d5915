// The program as a process against a link planted in _UPDNEW at the name of the recorded version
// ("versao.txt") to a file outside holding a number: the number is not read, so the package is
// downloaded, and the record is not written through the link: the link is moved aside, the run
// log says so, and the published number is recorded in a file of the updater's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/planted_names.h"
#include "engine/work_names.h"
#include "platform/own_files.h"
#include "tests/fixtures/run_program.h"
#include "tests/fixtures/sample_update.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/todays_run_log.h"

namespace {

using testing_support::ReadFile;
namespace fs = std::filesystem;

TEST(PlantedRecordProcessTest, ALinkAtTheRecordedVersionIsNeitherReadNorWrittenThrough) {
  testing_support::SampleUpdate sample;
  const testing_support::TempFolder elsewhere;
  const std::string outside = elsewhere.path() + "outside.txt";
  testing_support::WriteFile(outside, "999\r\n");
  ::chmod(outside.c_str(), 0644);
  const std::string record = sample.program_folder() + engine::kNewFolderName + "/" + engine::kVersionFileName;
  fs::create_directories(fs::path(record).parent_path());
  fs::permissions(fs::path(record).parent_path(), fs::perms(0700));
  fs::create_symlink(outside, record);
  const testing_support::ProgramResult result = sample.Run({"--run", "full"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(platform::KindOf(record), platform::PathKind::kRegular);
  EXPECT_EQ(ReadFile(record), "247\r\n") << "the published number";
  const std::string aside = platform::PlantedAsideName(record, 1);
  EXPECT_EQ(platform::KindOf(aside), platform::PathKind::kLink) << "kept for an administrator to see";
  const std::string log = testing_support::TodaysRunLog(sample.program_folder());
  // The run names the folder as it holds it: the entry is found by the names' ends.
  const std::size_t entry = log.find(std::string(">>") + engine::kPlantedHeading + "\r\n\"");
  ASSERT_NE(entry, std::string::npos) << log;
  const std::string line = log.substr(entry, log.find("\r\n", log.find("\r\n", entry) + 2) - entry);
  EXPECT_NE(line.find(std::string("/") + engine::kVersionFileName + "\" was moved aside to \""), std::string::npos)
      << line;
  EXPECT_TRUE(line.ends_with(std::string("/") + engine::kVersionFileName + ".planted-1\": " + platform::kRefusedLink))
      << line;
  EXPECT_NE(log.find("Falha(04) GetVersaoBAIXADA\r\n\"" + record +
                     "\" is not read as the recorded version file: " + platform::kRefusedLink),
            std::string::npos)
      << log;
  for (const char* file : {"modulos/fiscal.dll", "modulos/relatorio.dll"}) {
    EXPECT_EQ(sample.Described(sample.program_folder() + file), sample.Updated().at(file))
        << file << ": the package was downloaded and installed";
  }
  EXPECT_EQ(ReadFile(outside), "999\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace
