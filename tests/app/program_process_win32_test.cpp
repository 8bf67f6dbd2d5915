// The Windows program as a process under the system's own NET and TASKKILL, in a fresh program
// folder with recording stand-ins for the product's programs.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "engine/planted_names.h"
#include "engine/run_lock.h"
#include "platform/captured_process.h"
#include "platform/file_access.h"
#include "platform/files.h"
#include "platform/own_files.h"
#include "tests/fixtures/folder_pin_win32.h"
#include "tests/fixtures/installed_updater.h"
#include "tests/fixtures/launch_record.h"
#include "tests/fixtures/links.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/todays_run_log.h"

namespace {

using testing_support::InstalledUpdater;
using testing_support::Launch;
namespace fs = std::filesystem;

class ProgramProcessTest : public ::testing::Test {
 protected:
  testing_support::ProgramResult Run(const std::vector<std::string>& args) { return updater_.Run(args); }

  // A run while the folder planted at the lock's name is held so that it cannot be moved: no lock
  // file to take, so nothing runs, and the run log says why.
  void RefusedWhileHeld(const std::string& lock_path) {
    HANDLE held =
        CreateFileW(fs::u8path(lock_path).wstring().c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto refused = Run({"--run", "quick"});
    CloseHandle(held);
    EXPECT_EQ(refused.exit_code, 2) << refused.err;
    EXPECT_TRUE(refused.err.starts_with("VexaUpdate: the lock file \"" + lock_path + "\" cannot be locked ("))
        << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(testing_support::ReadLaunches(updater_.launch_record()).empty()) << "not even the service is stopped";
    const std::string log = testing_support::TodaysRunLog(program_folder_);
    EXPECT_NE(log.find("Falha(22) TravaPasta\r\nanother update is running in this folder\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Falha(22) TravaPasta\r\nthe lock file"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string(engine::kPlantedHeading) + "\r\n\"" + lock_path + "\" could not be moved aside ("),
              std::string::npos)
        << log;
  }

  InstalledUpdater updater_{{"VexaUpdatesvc.exe", "Salva_Center\\SALVA.exe"}};
  const std::string program_folder_ = updater_.program_folder();
};

TEST_F(ProgramProcessTest, QuickRunGoesThroughTheServiceSequenceWhateverTheCommandsAnswer) {
  testing_support::WriteFile(program_folder_ + "VexaUpdate.bat", "@echo off\r\n");
  // Wine's NET finds no such service and its TASKKILL refuses "/T": the run goes on all the same,
  // and ends saying that the service manager knows no svcVexaUpdate (exit code 3).
  const auto result = Run({"--run", "quick"});
  EXPECT_EQ(result.exit_code, 3) << result.err;
  EXPECT_NE(result.err.find("these steps failed: service (see the run log)"), std::string::npos) << result.err;
  EXPECT_EQ(result.out,
            "Parando Serviço...\r\nIniciando Serviço...\r\n"
            "Fim do processo... - Agora é so fechar esta tela no X e Re-Abrir o Sistema Vexa \r\n");

  const std::string folder = InstalledUpdater::Recorded(program_folder_);
  const std::vector<Launch> expected = {
      {"VexaUpdatesvc.exe", folder, {"/uninstall", "/silent"}},
      {"VexaUpdatesvc.exe", folder, {"--uninstall"}},
      {"VexaUpdatesvc.exe", folder, {"--install"}},
      {"VexaUpdatesvc.exe", folder, {"/install", "/silent"}},
      {"SALVA.exe", program_folder_ + "Salva_Center", {}},
  };
  EXPECT_EQ(testing_support::WaitForLaunches(updater_.launch_record(), expected.size()), expected);
  EXPECT_FALSE(fs::exists(program_folder_ + "VexaUpdate.bat"));
  for (const char* work : {"_UPDNEW", "_UPDBKP", "_UPDTMP"}) {
    EXPECT_TRUE(fs::is_directory(program_folder_ + work)) << work;
  }
}

// One updater per folder, and a lock that cannot be taken is a failure, not a pass: either way
// nothing runs, and the run log says why.
TEST_F(ProgramProcessTest, ARunThatCannotHoldTheFolderDoesNothingAndSaysWhy) {
  const std::string lock_path = program_folder_ + "VexaUpdate.lock";
  {
    const engine::RunLock other(program_folder_);
    ASSERT_TRUE(other.Held());
    const auto held = Run({"--run", "quick"});
    EXPECT_EQ(held.exit_code, 75) << held.err;
    EXPECT_EQ(held.err, "VexaUpdate: another update is running in this folder\r\n");
  }
  fs::remove(lock_path);
  fs::create_directory(lock_path);
  // A folder planted there is moved aside and the run goes on: one held open without delete
  // sharing cannot be moved, and leaves no lock file to take (where the system keeps it so; Wine
  // lets it be moved).
  if (testing_support::HeldFoldersStayInPlace(updater_.root())) RefusedWhileHeld(lock_path);

  const auto moved = Run({"--run", "quick"});
  EXPECT_NE(moved.exit_code, 2) << moved.err;
  EXPECT_EQ(moved.err.find("cannot be locked"), std::string::npos) << moved.err;
  EXPECT_TRUE(fs::is_directory(lock_path + ".planted-1")) << "the folder, moved aside";
  EXPECT_TRUE(fs::is_regular_file(lock_path));
}

// The settings' copy is written through no link: what was planted at its name is moved aside.
TEST_F(ProgramProcessTest, ALinkAtTheSettingsCopyIsMovedAsideAndNotWrittenThrough) {
  const std::string ini = updater_.settings_file();
  testing_support::WriteFile(ini, "[Remote]\r\nUrlDirectory=https://dir.example/\r\nClientControlSecret=TOPSECRET\r\n");
  const std::string outside = updater_.root() + "outside.txt";
  testing_support::WriteFile(outside, "outside bytes");
  if (!testing_support::Link(outside, ini + ".new", false)) GTEST_SKIP() << "no symbolic links for this account";
  const auto protect = Run({"--protect-settings"});
  EXPECT_EQ(protect.exit_code, 0) << protect.err;
  EXPECT_EQ(testing_support::ReadFile(outside), "outside bytes");
  EXPECT_EQ(platform::KindOf(ini + ".new.planted-1"), platform::PathKind::kLink);
  EXPECT_EQ(testing_support::ReadFile(ini).find("TOPSECRET"), std::string::npos);
  const std::string log = testing_support::TodaysRunLog(program_folder_);
  EXPECT_NE(log.find(std::string(engine::kPlantedHeading) + "\r\n\"" + ini + ".new\" was moved aside to \""),
            std::string::npos)
      << log;
}

TEST_F(ProgramProcessTest, VersionAndUsage) {
  const auto version = Run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "VexaUpdate 1205\r\n");
  const auto usage = Run({"/UPDATE"});
  EXPECT_EQ(usage.exit_code, 64);
  EXPECT_NE(usage.err.find("usage:"), std::string::npos);
}

TEST_F(ProgramProcessTest, PlainSecretsAreRefusedUntilProtected) {
  const std::string ini = updater_.settings_file();
  testing_support::WriteFile(ini, "[Remote]\r\nUrlDirectory=https://dir.example/\r\nClientControlSecret=TOPSECRET\r\n");

  const auto refused = Run({"--run", "quick"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("--protect-settings"), std::string::npos) << refused.err;
  EXPECT_EQ((refused.out + refused.err).find("TOPSECRET"), std::string::npos);

  const auto protect = Run({"--protect-settings"});
  EXPECT_EQ(protect.exit_code, 0) << protect.err;
  EXPECT_EQ((protect.out + protect.err).find("TOPSECRET"), std::string::npos);
  EXPECT_NE(protect.out.find("Only SYSTEM and the Administrators may read or change " + ini), std::string::npos)
      << protect.out;
  EXPECT_FALSE(platform::ReadableByOthers(ini)) << "the file's ACL still lets users read it";
  const std::string stored = testing_support::ReadFile(ini);
  EXPECT_EQ(stored.find("TOPSECRET"), std::string::npos);
  EXPECT_NE(stored.find("UrlDirectory=https://dir.example/\r\n"), std::string::npos) << "other settings kept";

  const auto again = Run({"--protect-settings"});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(testing_support::ReadFile(ini), stored) << "protected values are left as they are";

  // Accepted: the run reaches its end (exit code 3 only because Wine has no svcVexaUpdate).
  const auto accepted = Run({"--run", "quick"});
  EXPECT_EQ(accepted.exit_code, 3) << accepted.err;
  EXPECT_NE(accepted.out.find("Fim do processo"), std::string::npos) << accepted.out;
}

// The program folder moved to a new server: its protected values no longer decrypt.
TEST_F(ProgramProcessTest, ASecretProtectedElsewhereIsRefusedByProtectingAndLeftOutByTheRun) {
  const std::string ini = updater_.settings_file();
  const std::string foreign =
      "[Remote]\r\nUrlDirectory=https://dir.example/\r\n"
      "ClientControlSecret=dpapi:bm90IHByb3RlY3RlZA==\r\n[Database]\r\nPassword=masterkey\r\n";
  testing_support::WriteFile(ini, foreign);

  const auto refused = Run({"--protect-settings"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err, "VexaUpdate: [Remote] ClientControlSecret in " + ini +
                             " is protected on another computer: write the plain value again\r\n");
  EXPECT_EQ(testing_support::ReadFile(ini), foreign) << "nothing is written when one value is refused";

  // Only the foreign value left (the file restricted as --protect-settings leaves it): the run goes
  // on without it and the run log says which value was left out.
  testing_support::WriteFile(ini, "[Remote]\r\nClientControlSecret=dpapi:bm90IHByb3RlY3RlZA==\r\n");
  ASSERT_TRUE(platform::RestrictToAdministrators(ini));
  const auto run = Run({"--run", "quick"});
  EXPECT_EQ(run.exit_code, 3) << run.err;
  EXPECT_NE(run.out.find("Fim do processo"), std::string::npos) << run.out;
  const std::string log = testing_support::TodaysRunLog(program_folder_);
  EXPECT_NE(log.find(">>Falha(15) LeConfiguracao\r\n[Remote] ClientControlSecret in " + ini +
                     " is protected on another computer and was left out"),
            std::string::npos)
      << log;
}

// Scripts and scheduled tasks start the console companion: it is waited for, its exit code arrives,
// and the console's output code page is given back.
TEST_F(ProgramProcessTest, TheConsoleCompanionReturnsTheRunsExitCode) {
  testing_support::CopyExecutable(VEXA_UPDATE_COM, program_folder_ + "VexaUpdate.com");
  const auto version =
      platform::RunCaptured(program_folder_ + "VexaUpdate.com", "--version", updater_.working_folder(), {});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "VexaUpdate 1205\r\n");
  const auto usage =
      platform::RunCaptured(program_folder_ + "VexaUpdate.com", "/UPDATE", updater_.working_folder(), {});
  EXPECT_EQ(usage.exit_code, 64);
  // As a batch file or a scheduled task's action starts it: through cmd, whose exit code is the
  // last command's.
  const auto quick = platform::RunCaptured("cmd.exe", "/c VexaUpdate.com --run quick", program_folder_, {});
  EXPECT_EQ(quick.exit_code, 3) << quick.out << quick.err;
  EXPECT_NE(quick.out.find("Fim do processo"), std::string::npos) << quick.out;
}

}  // namespace
