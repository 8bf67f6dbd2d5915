// A full update by the program as a process: a sample installation, a package published on a
// loopback server, recording stand-ins for the commands and the product's programs, and a running
// copy of the product that the update has to end.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "tests/fixtures/archive_maker.h"
#include "tests/fixtures/launch_record.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/run_program.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::Answer;
using testing_support::Launch;
using testing_support::LoopbackHttpServer;
using testing_support::ReadFile;
using testing_support::RecordedRequest;
using testing_support::TempFolder;
using testing_support::WriteFile;
namespace fs = std::filesystem;

// A program started by the test that keeps running until something ends it; killed and reaped at
// the end whatever happened.
class RunningProgram {
 public:
  RunningProgram(const std::string& path, const std::string& argument) {
    std::vector<char*> argv = {const_cast<char*>(path.c_str()), const_cast<char*>(argument.c_str()), nullptr};
    if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~RunningProgram() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const { return pid_ > 0; }

  // True once the program has ended, within a few seconds.
  bool Ended() {
    for (int turn = 0; turn < 500 && !ended_; ++turn) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return ended_;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

// One file of the sample installation, and whether the backup takes it.
struct InstalledFile {
  std::string path;
  std::string content;
  bool backed_up;
};

const char* const kStages =
    "Parando Serviço...\nFazendo download aguarde...\nExtraindo arquivos aguarde...\n"
    "Criando backup aguarde...\nAtualizando aguarde...\nExecutando script aguarde...\n"
    "Criando File Server aguarde...\nIniciando Serviço...\n"
    "Fim do processo... - Agora é so fechar esta tela no X e Re-Abrir o Sistema Vexa \n";

class FullUpdateProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists("/bin/sleep"));
    testing_support::ArchiveMaker archives;
    ASSERT_TRUE(archives.available());
    updater_ = ReadFile(VEXA_UPDATE_EXE);
    stand_in_ = ReadFile(VEXA_RECORD_LAUNCH);
    sleeper_ = ReadFile("/bin/sleep");

    testing_support::CopyExecutable(VEXA_UPDATE_EXE, app_ + "VexaUpdate");
    for (const char* command : {"NET", "TASKKILL"}) testing_support::CopyExecutable(VEXA_RECORD_LAUNCH, bin_ + command);
    testing_support::CopyExecutable("/bin/sleep", app_ + "Vexa.exe");
    WriteFile(app_ + "VexaUpdate.ini", "[Remote]\nUrlDirectory=" + publisher_.Url("/dir/") + "\n");
    for (const InstalledFile& f : Installed()) {
      if (!fs::exists(app_ + f.path)) WriteFile(app_ + f.path, f.content);
    }

    // The package: new versions, a new sub-folder, the updater itself and the service program.
    const std::string top = package_dir_.path() + "Atualiza_Vexa/";
    testing_support::CopyExecutable(VEXA_RECORD_LAUNCH, top + "Vexa.exe");
    testing_support::CopyExecutable(VEXA_RECORD_LAUNCH, top + "VexaUpdatesvc.exe");
    testing_support::CopyExecutable(VEXA_RECORD_LAUNCH, top + "Salva_Center/SALVA.exe");
    WriteFile(top + "VexaUpdate", "updater 2.4.7");
    WriteFile(top + "SALVA.exe", "salva 2.4.7 at the top");
    WriteFile(top + "modulos/fiscal.dll", "fiscal 2.4.7");
    WriteFile(top + "modulos/relatorio.dll", "relatorio 2.4.7");
    ASSERT_EQ(archives.Run(package_dir_.path(), "a -mx1 Atualiza_Vexa.7z Atualiza_Vexa").exit_code, 0);
    package_ = ReadFile(package_dir_.path() + "Atualiza_Vexa.7z");
  }

  // The sample installation before the update (the updater and the running product aside).
  std::vector<InstalledFile> Installed() const {
    return {
        {"Vexa.exe", sleeper_, true},
        {"VexaUpdatesvc.exe", "service 2.4.6", true},
        {"VexaUpdate.ini", ReadFile(app_ + "VexaUpdate.ini"), true},
        {"Salva_Center/SALVA.exe", "salva 2.4.6", false},
        {"modulos/relatorio.dll", "relatorio 2.4.6", true},
        {"dados/VEXA.FDB", "database", true},
        {"dados/cache.db3", "cache", true},
        {"dados/antigo.dbf", "old table", true},
        {"dados/tabela.json", "{}", true},
        {"certificados/empresa.pfx", "certificate", true},
        {"imagens/logo.bmp", "logo", true},
        {"leia-me.txt", "read me", false},
        {"relatorios/modelo.fr3", "report", false},
        {"NFE/assinador.dll", "signer", false},
        {"Email/contas.ini", "accounts", false},
        {"Schemas/nfe.xsd", "schema", false},
        {"Suporte/acesso.exe", "remote help", false},
        {"Transferencias/lote.dat", "batch", false},
        {"VexaFileClient.exe", "obsolete", true},
        {"VexaFileServer.exe", "obsolete", true},
        {"QLM.EXE", "obsolete", true},
        {"cfgmon.exe", "obsolete", true},
        {"VexaQr.exe", "obsolete", true},
        {"SALVA.exe", "obsolete", true},
    };
  }

  // What the program folder holds after a complete update, work folders aside.
  std::map<std::string, std::string> Updated() const {
    std::map<std::string, std::string> files;
    for (const InstalledFile& f : Installed()) files[f.path] = Describe(f.content);
    for (const char* obsolete : {"VexaFileClient.exe", "VexaFileServer.exe", "QLM.EXE", "cfgmon.exe", "VexaQr.exe",
                                 "SALVA.exe"}) {
      files.erase(obsolete);
    }
    files["VexaUpdate"] = "<updater>";
    files["VexaUpdate.bat"] = BatchFile();
    files["Vexa.exe"] = "<stand-in>";
    files["VexaUpdatesvc.exe"] = "<stand-in>";
    files["Salva_Center/SALVA.exe"] = "<stand-in>";
    files["modulos/fiscal.dll"] = "fiscal 2.4.7";
    files["modulos/relatorio.dll"] = "relatorio 2.4.7";
    return files;
  }

  std::string BatchFile() const {
    const std::string source = app_ + "_UPDTMP/Atualiza_Vexa/VexaUpdate";
    const std::string target = app_ + "VexaUpdate";
    return "PING 127.0.0.1 -n 3 > NULL\r\n"
           "TASKKILL /F /IM VexaUpdate /T\r\n"
           "PING 127.0.0.1 -n 3 > NULL\r\n"
           "NET STOP svcVexaUpdate\r\n"
           "PING 127.0.0.1 -n 3 > NULL\r\n"
           "DEL \"" + target + "\" /F /Q\r\n"
           "PING 127.0.0.1 -n 3 > NULL\r\n"
           "COPY \"" + source + "\" \"" + target + "\" /Y\r\n"
           "PING 127.0.0.1 -n 3 > NULL\r\n"
           "NET START svcVexaUpdate\r\n";
  }

  // Executables by their role, so a comparison shows which program sits where.
  std::string Describe(const std::string& content) const {
    if (content == updater_) return "<updater>";
    if (content == stand_in_) return "<stand-in>";
    if (content == sleeper_) return "<running product>";
    return content;
  }

  // Every file below a folder, by its path relative to it, leaving out the folders named.
  std::map<std::string, std::string> Files(const std::string& folder, const std::vector<std::string>& left_out) const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string relative = fs::relative(entry.path(), folder).generic_string();
      const std::string first = relative.substr(0, relative.find('/'));
      if (!entry.is_regular_file() || std::find(left_out.begin(), left_out.end(), first) != left_out.end()) continue;
      files[relative] = Describe(ReadFile(entry.path().string()));
    }
    return files;
  }

  // The program folder, without the work folders and the 7-Zip the extraction writes out.
  std::map<std::string, std::string> Installation() const {
    return Files(app_, {"_UPDNEW", "_UPDTMP", "_UPDBKP", "7zz"});
  }

  testing_support::ProgramResult RunUpdate(std::map<std::string, std::string> env = {}) {
    env["PATH"] = bin_ + ":" + std::getenv("PATH");
    env["VEXA_LAUNCH_RECORD"] = record_;
    return testing_support::RunProgram({app_ + "VexaUpdate", "--run", "full"}, elsewhere_, env);
  }

  int ReportsSent() const {
    int reports = 0;
    for (const RecordedRequest& r : publisher_.Requests()) reports += r.request_line.starts_with("POST ");
    return reports;
  }

  Answer Publish(const RecordedRequest& r) const {
    const std::string target = r.Target();
    const std::map<std::string, std::string> directory = {
        {"/dir/URLDOWNLOAD.json", publisher_.Url("/pub/")},
        {"/dir/URLDOWNLOADVEXA.json", publisher_.Url("/pub/Atualiza_Vexa.7z")},
        {"/dir/URLPOSTERROS.json", publisher_.Url("/erros")},
    };
    if (const auto it = directory.find(target); it != directory.end()) {
      return Answer::Full(200, "OK", {"Content-Type: application/json"}, "\"" + it->second + "\"");
    }
    if (target == "/pub/versao.txt") return Answer::Full(200, "OK", {}, "247\r\n");
    if (target == "/pub/Atualiza_Vexa.7z") return Answer::Full(200, "OK", {}, package_);
    return Answer::Full(200, "OK", {"Content-Type: application/json"}, "null");
  }

  TempFolder root_, package_dir_;
  std::string app_ = root_.path() + "VEXABASE/";
  std::string bin_ = root_.path() + "bin/";
  std::string elsewhere_ = root_.path() + "elsewhere/";
  std::string record_ = root_.path() + "launches.txt";
  std::string updater_, stand_in_, sleeper_, package_;
  LoopbackHttpServer publisher_{[this](const RecordedRequest& r) { return Publish(r); }};
};

TEST_F(FullUpdateProcessTest, UpdatesTheInstallationKeepsABackupAndLaunchesInOrder) {
  fs::create_directories(elsewhere_);
  RunningProgram product(app_ + "Vexa.exe", "600");
  ASSERT_TRUE(product.started());

  const auto result = RunUpdate();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, kStages);
  EXPECT_TRUE(product.Ended()) << "the running product is ended before its file is replaced";

  EXPECT_EQ(Installation(), Updated());
  std::map<std::string, std::string> backup;
  for (const InstalledFile& f : Installed()) {
    if (f.backed_up) backup[f.path] = Describe(f.content);
  }
  EXPECT_EQ(Files(app_ + "_UPDBKP/", {}), backup);
  EXPECT_EQ(ReadFile(app_ + "_UPDNEW/versao.txt"), "247\r\n");

  const std::string cwd = elsewhere_.substr(0, elsewhere_.size() - 1);
  const std::string folder = app_.substr(0, app_.size() - 1);
  const std::vector<Launch> expected = {
      {"NET", cwd, {"STOP", "svcVexaUpdate"}},
      // The package's files in the catalogue's order; none for the updater's own file.
      {"TASKKILL", cwd, {"/F", "/IM", "SALVA.exe", "/T"}},
      {"TASKKILL", cwd, {"/F", "/IM", "Vexa.exe", "/T"}},
      {"NET", cwd, {"STOP", "svcVexaUpdate"}},
      {"TASKKILL", cwd, {"/F", "/IM", "VexaUpdatesvc.exe", "/T"}},
      {"TASKKILL", cwd, {"/F", "/IM", "VexaUpdatesvc.exe", "/T"}},
      {"TASKKILL", cwd, {"/F", "/IM", "SALVA.exe", "/T"}},
      {"TASKKILL", cwd, {"/F", "/IM", "fiscal.dll", "/T"}},
      {"TASKKILL", cwd, {"/F", "/IM", "relatorio.dll", "/T"}},
      {"Vexa.exe", folder, {"/UPDATE"}},
      {"TASKKILL", cwd, {"/F", "/IM", "VexaUpdatesvc.exe", "/T"}},
      {"NET", cwd, {"STOP", "svcVexaUpdate"}},
      {"VexaUpdatesvc.exe", folder, {"/uninstall", "/silent"}},
      {"VexaUpdatesvc.exe", folder, {"--uninstall"}},
      {"VexaUpdatesvc.exe", folder, {"--install"}},
      {"VexaUpdatesvc.exe", folder, {"/install", "/silent"}},
      {"NET", cwd, {"START", "svcVexaUpdate"}},
      {"SALVA.exe", app_ + "Salva_Center", {}},
  };
  EXPECT_EQ(testing_support::WaitForLaunches(record_, expected.size()), expected);
  EXPECT_EQ(ReportsSent(), 0);
  for (const auto& entry : fs::directory_iterator(app_)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("_update")) << "run log written: " << entry.path();
  }
}

TEST_F(FullUpdateProcessTest, AnUpdaterKilledWhileReplacingFilesCompletesTheInstallationWhenStartedAgain) {
  fs::create_directories(elsewhere_);
  const auto before = Installation();

  // Killed as the service program's turn comes: the files before it are in place, the rest not.
  const auto killed = RunUpdate({{"VEXA_LAUNCH_KILL_PARENT_ON", "VexaUpdatesvc.exe"}});
  EXPECT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
  auto halfway = before;
  halfway["SALVA.exe"] = "salva 2.4.7 at the top";
  halfway["Vexa.exe"] = "<stand-in>";
  halfway["VexaUpdate.bat"] = BatchFile();
  EXPECT_EQ(Installation(), halfway) << "nothing half-written, nothing missing";

  fs::remove(record_);
  const auto again = RunUpdate();
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, kStages);
  EXPECT_EQ(Installation(), Updated());
  const auto launches = testing_support::WaitForLaunches(record_, 18);
  ASSERT_EQ(launches.size(), 18u);
  EXPECT_EQ(launches.back(), (Launch{"SALVA.exe", app_ + "Salva_Center", {}}));
  EXPECT_EQ(ReportsSent(), 0);
}

}  // namespace
