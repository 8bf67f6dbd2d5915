// A full update by the Windows program as a process: the package is published by the test's
// publishing server (a fixture of the test run), the system's own NET and TASKKILL are used, and
// the product's programs are recording stand-ins.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/file_placement.h"
#include "platform/system_info.h"
#include "tests/fixtures/archive_maker.h"
#include "tests/fixtures/batch_file_text.h"
#include "tests/fixtures/installed_updater.h"
#include "tests/fixtures/launch_record.h"
#include "tests/fixtures/library_holder_win32.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/todays_run_log.h"
#include "tests/fixtures/wine_path.h"

namespace {

using testing_support::InstalledUpdater;
using testing_support::Launch;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WinePath;
using testing_support::WriteFile;
namespace fs = std::filesystem;

// Every file below a folder, by its path relative to it.
std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).generic_string());
  }
  return files;
}

class FullUpdateWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string fixture = platform::EnvironmentVariable("VEXA_PUBLISHER_DIR");
    if (fixture.empty()) GTEST_SKIP() << "needs the publishing test server (VEXA_PUBLISHER_DIR)";
    published_ = WinePath(fixture + "/published/");
    publisher_log_ = WinePath(fixture + "/publisher.log");
    const std::string port = ReadFile(WinePath(fixture + "/port"));
    ASSERT_FALSE(port.empty());

    stand_in_ = ReadFile(VEXA_RECORD_LAUNCH);
    updater_ = ReadFile(VEXA_UPDATE_EXE);
    WriteFile(installed_.settings_file(), "[Remote]\r\nUrlDirectory=http://127.0.0.1:" + port + "/dir/\r\n");
    for (const auto& [path, content] : Installed()) WriteFile(app_ + path, content);

    const std::string top = package_.path() + "Atualiza_Vexa\\";
    for (const char* program : {"Vexa.exe", "VexaUpdatesvc.exe", "Salva_Center\\SALVA.exe"}) {
      testing_support::CopyExecutable(VEXA_RECORD_LAUNCH, top + program);
    }
    WriteFile(top + "VexaUpdate.exe", "updater 2.4.7");
    WriteFile(top + "modulos\\relatorio.dll", "relatorio 2.4.7");
    WriteFile(top + "modulos\\fiscal.dll", "fiscal 2.4.7");
    testing_support::ArchiveMaker archives;
    ASSERT_TRUE(archives.available());
    ASSERT_EQ(archives.Run(package_.path(), "a -mx1 Atualiza_Vexa.7z Atualiza_Vexa").exit_code, 0);
    fs::copy_file(package_.path() + "Atualiza_Vexa.7z", published_ + "Atualiza_Vexa.7z",
                  fs::copy_options::overwrite_existing);
    WriteFile(published_ + "versao.txt", "247\r\n");
  }

  static std::map<std::string, std::string> Installed() {
    return {
        {"Vexa.exe", "Vexa 2.4.6"},
        {"VexaUpdatesvc.exe", "service 2.4.6"},
        {"Salva_Center\\SALVA.exe", "salva 2.4.6"},
        {"modulos\\relatorio.dll", "relatorio 2.4.6"},
        {"dados\\VEXA.FDB", "database"},
        {"NFE\\assinador.dll", "signer"},
        {"leia-me.txt", "read me"},
        {"QLM.EXE", "obsolete"},
        {"SALVA.exe", "obsolete"},
    };
  }

  InstalledUpdater installed_;
  TempFolder package_;
  const std::string app_ = installed_.program_folder();
  std::string published_, publisher_log_, stand_in_, updater_;
};

TEST_F(FullUpdateWin32Test, UpdatesTheInstallationKeepsABackupAndHandsTheUpdaterToTheBatchFile) {
  // The publishing server serves every test of the run: only what it logs from here on is this one's.
  const std::size_t log_before = ReadFile(publisher_log_).size();
  const auto result = installed_.Run({"--run", "full"});
  // Every step did its work; only the service is missing, as Wine's service manager has none.
  EXPECT_EQ(result.exit_code, 3) << result.err;
  EXPECT_NE(result.err.find("these steps failed: service (see the run log)"), std::string::npos) << result.err;
  EXPECT_EQ(result.out,
            "Parando Serviço...\r\nFazendo download aguarde...\r\n"
            "Aviso: o pacote não tem assinatura publicada (ResultCode:404 LastError:0); o download segue sem "
            "verificação\r\nExtraindo arquivos aguarde...\r\n"
            "Criando backup aguarde...\r\nAtualizando aguarde...\r\nExecutando script aguarde...\r\n"
            "Criando File Server aguarde...\r\nIniciando Serviço...\r\n"
            "Fim do processo... - Agora é so fechar esta tela no X e Re-Abrir o Sistema Vexa \r\n");

  EXPECT_TRUE(ReadFile(app_ + "Vexa.exe") == stand_in_);
  EXPECT_TRUE(ReadFile(app_ + "VexaUpdatesvc.exe") == stand_in_);
  EXPECT_TRUE(ReadFile(app_ + "Salva_Center\\SALVA.exe") == stand_in_);
  EXPECT_TRUE(ReadFile(app_ + "VexaUpdate.exe") == updater_) << "the running updater is left alone";
  EXPECT_EQ(ReadFile(app_ + "modulos\\relatorio.dll"), "relatorio 2.4.7");
  EXPECT_EQ(ReadFile(app_ + "modulos\\fiscal.dll"), "fiscal 2.4.7");
  EXPECT_EQ(ReadFile(app_ + "dados\\VEXA.FDB"), "database");
  EXPECT_FALSE(fs::exists(app_ + "QLM.EXE"));
  EXPECT_FALSE(fs::exists(app_ + "SALVA.exe"));
  EXPECT_EQ(ReadFile(app_ + "VexaUpdate.bat"),
            testing_support::BatchFileText("VexaUpdate.exe", app_ + "_UPDTMP\\Atualiza_Vexa\\VexaUpdate.exe",
                                           app_ + "VexaUpdate.exe"));

  // The backup holds the installation as it was, and the 7-Zip files the extraction wrote out.
  EXPECT_EQ(FilesBelow(app_ + "_UPDBKP"),
            (std::set<std::string>{"7z.dll", "7z.exe", "QLM.EXE", "SALVA.exe", "Vexa.exe", "VexaUpdate.exe",
                                   "VexaUpdate.ini", "VexaUpdatesvc.exe", "dados/VEXA.FDB", "modulos/relatorio.dll"}));
  EXPECT_EQ(ReadFile(app_ + "_UPDBKP\\Vexa.exe"), "Vexa 2.4.6");
  EXPECT_EQ(ReadFile(app_ + "_UPDBKP\\modulos\\relatorio.dll"), "relatorio 2.4.6");
  EXPECT_EQ(ReadFile(app_ + "_UPDNEW\\versao.txt"), "247\r\n");

  const std::string folder = InstalledUpdater::Recorded(app_);
  const std::vector<Launch> expected = {
      {"Vexa.exe", folder, {"/UPDATE"}},
      {"VexaUpdatesvc.exe", folder, {"/uninstall", "/silent"}},
      {"VexaUpdatesvc.exe", folder, {"--uninstall"}},
      {"VexaUpdatesvc.exe", folder, {"--install"}},
      {"VexaUpdatesvc.exe", folder, {"/install", "/silent"}},
      {"SALVA.exe", app_ + "Salva_Center", {}},
  };
  EXPECT_EQ(testing_support::WaitForLaunches(installed_.launch_record(), expected.size()), expected);
  // The one report is the service check's: Wine's service manager has no svcVexaUpdate, so the
  // run reports it not running (and ends with 3); no step of the update itself reported anything.
  const std::string log = ReadFile(publisher_log_);
  const std::size_t report = log.find("collector received", log_before);
  ASSERT_NE(report, std::string::npos) << log;
  EXPECT_NE(log.find("operacao=VerificaServico", report), std::string::npos) << log;
  EXPECT_EQ(log.find("collector received", report + 1), std::string::npos) << log;
}

// The service program is held open without delete sharing after the program and the updater's
// batch file have had their turn: the update is rolled back.
TEST_F(FullUpdateWin32Test, AFileHeldWithoutDeleteSharingRollsTheUpdateBackAndExitsWithFour) {
  const std::size_t log_before = ReadFile(publisher_log_).size();
  HANDLE held = CreateFileW(fs::path(app_ + "VexaUpdatesvc.exe").wstring().c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto result = installed_.Run({"--run", "full"});
  CloseHandle(held);
  EXPECT_EQ(result.exit_code, 4) << result.err;
  EXPECT_NE(result.err.find("the file replacement failed and the installation was put back as it was"),
            std::string::npos)
      << result.err;
  for (const auto& [path, content] : Installed()) EXPECT_EQ(ReadFile(app_ + path), content) << path;
  EXPECT_TRUE(ReadFile(app_ + "VexaUpdate.exe") == updater_);
  EXPECT_FALSE(fs::exists(app_ + "VexaUpdate.bat"));
  EXPECT_FALSE(fs::exists(app_ + "modulos\\fiscal.dll"));
  const std::string log = testing_support::TodaysRunLog(app_);
  EXPECT_NE(log.find(">>Falha(09) Atualizar03\r\nFalha CopyFileAux\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(">>Falha(18) Atualizar04\r\nA instalação foi reposta na versão anterior: "), std::string::npos)
      << log;
  EXPECT_NE(ReadFile(publisher_log_).find("operacao=Atualizar02", log_before), std::string::npos)
      << ReadFile(publisher_log_);
}

// A library that a running program keeps loaded is renamed aside into the journal and replaced; a
// read-only program is replaced and stays read-only. The next run deletes what was set aside once
// nothing holds it any more.
TEST_F(FullUpdateWin32Test, ALoadedLibraryAndAReadOnlyProgramAreReplaced) {
  const std::string library = app_ + "modulos\\relatorio.dll";
  fs::copy_file(testing_support::WinePath(VEXA_TINY_LIBRARY), library, fs::copy_options::overwrite_existing);
  const std::string old_library = ReadFile(library);
  const std::wstring program = fs::path(app_ + "Vexa.exe").wstring();
  ASSERT_TRUE(SetFileAttributesW(program.c_str(), FILE_ATTRIBUTE_READONLY));
  const std::string aside = app_ + "_UPDJRN\\deslocados";
  {
    testing_support::LibraryHolder holder(library, installed_.root() + "loaded.txt");
    ASSERT_TRUE(holder.loaded());
    const auto result = installed_.Run({"--run", "full"});
    EXPECT_EQ(result.exit_code, 3) << result.err;  // the service only, as Wine has none
    EXPECT_EQ(ReadFile(library), "relatorio 2.4.7");
    EXPECT_TRUE(ReadFile(app_ + "Vexa.exe") == stand_in_);
    EXPECT_TRUE(platform::IsReadOnly(app_ + "Vexa.exe"));
    const std::set<std::string> set_aside = FilesBelow(aside);
    ASSERT_EQ(set_aside.size(), 1u);
    EXPECT_TRUE(ReadFile(aside + "\\" + *set_aside.begin()) == old_library);
  }
  const auto next = installed_.Run({"--run", "quick"});
  EXPECT_EQ(next.exit_code, 3) << next.err;
  EXPECT_TRUE(!fs::exists(aside) || FilesBelow(aside).empty());
  SetFileAttributesW(program.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
