#include "engine/run_log.h"

#include <gtest/gtest.h>

#include <ctime>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/paths.h"
#include "platform/system_info.h"

#include "engine/planted_names.h"
#include "platform/own_files.h"
#include "tests/fixtures/temp_folder.h"
#ifdef _WIN32
#include <windows.h>

#include "tests/fixtures/folder_pin_win32.h"
#else
#include <locale.h>

#include "tests/fixtures/immutable_file.h"
#include "tests/fixtures/scoped_variable.h"
#endif

namespace {

using testing_support::ReadFile;
using testing_support::TempFolder;

std::chrono::system_clock::time_point LocalMoment(int y, int mo, int d, int h, int mi, int s, int ms) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

// Holds a folder so that it cannot be renamed while this lives: immutable on Linux (root
// included), open without delete sharing on Windows.
class UnmovableFolder {
 public:
  explicit UnmovableFolder(const std::string& path) {
#ifdef _WIN32
    folder_ =
        CreateFileW(std::filesystem::u8path(path).wstring().c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    set_ = folder_ != INVALID_HANDLE_VALUE &&
           testing_support::HeldFoldersStayInPlace(path.substr(0, path.find_last_of("\\/")));
#else
    immutable_ = std::make_unique<testing_support::ImmutableFile>(path);
    set_ = immutable_->set();
#endif
  }
  ~UnmovableFolder() {
#ifdef _WIN32
    if (set_) CloseHandle(folder_);
#endif
  }
  UnmovableFolder(const UnmovableFolder&) = delete;
  UnmovableFolder& operator=(const UnmovableFolder&) = delete;
  bool set() const { return set_; }

 private:
  bool set_ = false;
#ifdef _WIN32
  HANDLE folder_ = INVALID_HANDLE_VALUE;
#else
  std::unique_ptr<testing_support::ImmutableFile> immutable_;
#endif
};

// Moments are made from local calendar fields and read back in local time, so any time zone works.
class RunLogTest : public ::testing::Test {
 protected:
  TempFolder dir_;
};

TEST_F(RunLogTest, EntriesHaveTheStampTheMarkerTheMessageAndCrLf) {
  struct Case {
    std::string message;
    std::string line;
  };
  const Case cases[] = {
      {"", "07/03/2024 14:05:09:042>>\r\n"},
      {"Falha(03) Extrair7Z\r\nERROR: CRC Failed : a.dll",
       "07/03/2024 14:05:09:042>>Falha(03) Extrair7Z\r\nERROR: CRC Failed : a.dll\r\n"},
      {"Falha(02) DownloadVEXA05\r\nArquivo não encontrado: ação",
       "07/03/2024 14:05:09:042>>Falha(02) DownloadVEXA05\r\nArquivo não encontrado: ação\r\n"},
  };
  std::string expected;
  for (const Case& c : cases) {
    ASSERT_TRUE(engine::AppendRunLogEntry(dir_.path(), LocalMoment(2024, 3, 7, 14, 5, 9, 42), c.message));
    expected += c.line;
  }
  // Every entry goes to the same file, appended, never truncated.
  EXPECT_EQ(ReadFile(dir_.path() + "_update2024-03-07.log"), expected);
}

TEST_F(RunLogTest, TheStampTakesTheSeparatorsOfTheSystem) {
  // A time separator other than ":" exists in some locales; the default one shows in the milliseconds.
  const platform::DateSeparators dotted{".", "."};
  EXPECT_EQ(engine::RunLogEntry({2024, 3, 7, 14, 5, 9, 42}, "x", dotted), "07.03.2024 14.05.09.042>>x\r\n");
  EXPECT_EQ(engine::RunLogEntry({2024, 3, 7, 14, 5, 9, 42}, "x"), "07/03/2024 14:05:09:042>>x\r\n");
}

#ifndef _WIN32
// The user's locale decides, as the environment names it: German dates are written with full stops.
TEST_F(RunLogTest, TheStampUsesTheDateSeparatorOfTheUsersLocale) {
  const locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
  ASSERT_NE(german, static_cast<locale_t>(0)) << "the locale de_DE.UTF-8 is missing (scripts/setup makes it)";
  freelocale(german);
  struct Case {
    const char* locale;
    const char* line;
  };
  const Case cases[] = {{"C", "07/03/2024 14:05:09:042>>x\r\n"}, {"de_DE.UTF-8", "07.03.2024 14:05:09:042>>x\r\n"}};
  for (const Case& c : cases) {
    const testing_support::ScopedVariable lc_all("LC_ALL", c.locale);
    const std::string folder = dir_.path() + c.locale + platform::kPathDelim;
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(engine::AppendRunLogEntry(folder, LocalMoment(2024, 3, 7, 14, 5, 9, 42), "x"));
    EXPECT_EQ(ReadFile(folder + "_update2024-03-07.log"), c.line) << c.locale;
  }
}
#else
// Wine takes the user's locale from the environment it starts with; the test run starts this case
// again with a German one (LC_ALL=de_DE.UTF-8) and names the separator to expect.
TEST_F(RunLogTest, TheStampUsesTheDateSeparatorOfTheUsersLocale) {
  const std::string expected = platform::EnvironmentVariable("VEXA_EXPECT_DATE_SEPARATOR");
  if (expected.empty()) GTEST_SKIP() << "run with a locale named (VEXA_EXPECT_DATE_SEPARATOR)";
  EXPECT_EQ(platform::UserDateSeparators().date, expected);
  ASSERT_TRUE(engine::AppendRunLogEntry(dir_.path(), LocalMoment(2024, 3, 7, 14, 5, 9, 42), "x"));
  EXPECT_EQ(ReadFile(dir_.path() + "_update2024-03-07.log"),
            "07" + expected + "03" + expected + "2024 14:05:09:042>>x\r\n");
}
#endif

TEST_F(RunLogTest, TheFirstEntryAfterMidnightStartsTheNewDaysFile) {
  ASSERT_TRUE(engine::AppendRunLogEntry(dir_.path(), LocalMoment(2024, 12, 31, 23, 59, 59, 999), "old"));
  ASSERT_TRUE(engine::AppendRunLogEntry(dir_.path(), LocalMoment(2025, 1, 1, 0, 0, 0, 0), "new"));
  EXPECT_EQ(ReadFile(dir_.path() + "_update2024-12-31.log"), "31/12/2024 23:59:59:999>>old\r\n");
  EXPECT_EQ(ReadFile(dir_.path() + "_update2025-01-01.log"), "01/01/2025 00:00:00:000>>new\r\n");
}

TEST_F(RunLogTest, AnUnwritableLogLosesTheEntryAndTheNextOneIsWritten) {
  const auto moment = LocalMoment(2024, 3, 7, 8, 0, 0, 5);
  const std::string log = dir_.path() + "_update2024-03-07.log";
  // A folder in the log's place refuses every write, whoever the user is; one that cannot be moved
  // aside either (held so, even from root) leaves no log to write to.
  std::filesystem::create_directory(log);
  {
    const UnmovableFolder held(log);
    if (!held.set()) GTEST_SKIP() << "this file system cannot hold a folder against a rename";
    EXPECT_FALSE(engine::AppendRunLogEntry(dir_.path(), moment, "lost"));
  }
  std::filesystem::remove(log);
  EXPECT_TRUE(engine::AppendRunLogEntry(dir_.path(), moment, "kept"));
  EXPECT_EQ(ReadFile(log), "07/03/2024 08:00:00:005>>kept\r\n");
}

// What was planted at the log's name is moved aside, and the log made in its place says so first.
TEST_F(RunLogTest, APlantAtTheLogsNameIsMovedAsideAndSaidFirst) {
  const auto moment = LocalMoment(2024, 3, 7, 8, 0, 0, 5);
  const std::string log = dir_.path() + "_update2024-03-07.log";
  std::filesystem::create_directory(log);
  ASSERT_TRUE(engine::AppendRunLogEntry(dir_.path(), moment, "kept"));
  EXPECT_EQ(ReadFile(log), "07/03/2024 08:00:00:005>>" + std::string(engine::kPlantedHeading) + "\r\n\"" + log +
                               "\" was moved aside to \"" + log + ".planted-1\": " + platform::kRefusedNotRegular +
                               "\r\n07/03/2024 08:00:00:005>>kept\r\n");
  EXPECT_TRUE(std::filesystem::is_directory(log + ".planted-1"));
}

TEST_F(RunLogTest, TheProgramFolderMayHaveAnyName) {
  const std::string folder = dir_.path() + "Vexa Ação 日本" + platform::kPathDelim;
  std::filesystem::create_directories(platform::PathFromUtf8(folder));
  ASSERT_TRUE(engine::AppendRunLogEntry(folder, LocalMoment(2024, 3, 7, 8, 0, 0, 5), "x"));
  std::ifstream log(platform::PathFromUtf8(folder + "_update2024-03-07.log"), std::ios::binary);
  std::string line;
  std::getline(log, line);
  EXPECT_EQ(line, "07/03/2024 08:00:00:005>>x\r");
}

}  // namespace
