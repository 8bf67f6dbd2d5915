// The installation backup over a real program folder: which files it takes and where they go.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <set>

#include "engine/dtm_update.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/pump_watchdog.h"

namespace {

using testing_support::ReadFile;
using testing_support::RecordingBar;
using testing_support::WriteFile;
namespace fs = std::filesystem;

struct BackupCase {
  const char* path;  // below the program folder
  bool copied;
};

// Every kind of file the extension and folder rules separate.
const BackupCase kCases[] = {
    {"VEXA.CFG", true},
    {"Vexa.exe", true},
    {"fbclient.dll", true},
    {"config.json", true},
    {"foto.Bmp", true},
    {"leiame.txt", false},
    {"SEMEXTENSAO", false},
    {"dados/ESTOQUE.FDB", true},
    {"dados/sub/tabela.db3", true},
    {"dados/antigo.DBF", true},
    {"dados/notas.txt", false},
    {"Relatorios/modelo.dat", true},
    {"NFE/esquema.xsd", false},
    {"Xml_Nfe/lib.dll", false},
    {"Updates/velho.exe", false},
    {"_UPDNEW/Vexa.exe", false},
    {"_UPDTMP/Atualiza_Vexa/Vexa.exe", false},
    {"Salva_Center/SALVA.exe", false},
    {"locales/pt-BR.pak", false},
    {"pdfs/relatorio.ini", false},
    {"Suporte/acesso.ini", false},
    {"Email/conta.cfg", false},
    {"Contratos/modelo.db", false},
};

// One file of each kind the backup takes, in varied letter case, each taken only for its own kind
// (the kind rule matches a part of the extension: "x.db" is taken for ".DB" alone). ".DB3" is
// listed twice among the kinds, and so has two files here.
const char* const kBackedUpKinds[] = {
    "Vexa.exe",        "midas.DLL",         "Vexa.Ini",        "tela.vex",    "VEXA.CFG",
    "dados/VELHO.GDB", "dados/ESTOQUE.fdb", "nfe.pfx",         "leiaute.XSD", "dados/local.db",
    "logo.bmp",        "dados/tabela.DB3",  "dados/sub/x.db3", "rotinas.lib", "recursos.PAK",
    "modelo.abr",      "firmware.BIN",      "tabelas.Dat",     "config.json",
};

class InstallationBackupTest : public testing_support::EngineFixture {
 protected:
  std::string Native(std::string path) const {
    for (char& c : path) {
      if (c == '/' || c == '\\') c = platform::kPathDelim;
    }
    return path;
  }
  std::string App(const std::string& relative) const { return Native(app_ + relative); }
  std::string Backup(const std::string& relative) const { return Native(engine_.sPastaBackup + relative); }

  // Every file below the backup folder, relative to it, with "/".
  std::set<std::string> BackedUp() const {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(engine_.sPastaBackup)) {
      if (e.is_regular_file()) {
        out.insert(fs::relative(e.path(), engine_.sPastaBackup).generic_string());
      }
    }
    return out;
  }
};

TEST_F(InstallationBackupTest, TheRulesTakeEachFileOrLeaveItOut) {
  std::set<std::string> expected;
  for (const BackupCase& c : kCases) {
    WriteFile(App(c.path), std::string("content of ") + c.path);
    if (c.copied) expected.insert(c.path);
  }
  EXPECT_EQ(engine_.sPastaBackup, App("_UPDBKP/"));

  EXPECT_TRUE(engine_.BackupVEXA());

  EXPECT_EQ(BackedUp(), expected);
  for (const BackupCase& c : kCases) {
    if (c.copied) {
      EXPECT_EQ(ReadFile(Backup(c.path)), std::string("content of ") + c.path) << c.path;
    }
  }
}

TEST_F(InstallationBackupTest, EveryListedKindIsTaken) {
  for (const char* path : kBackedUpKinds) WriteFile(App(path), std::string("content of ") + path);
  EXPECT_TRUE(engine_.BackupVEXA());
  for (const char* path : kBackedUpKinds) {
    EXPECT_EQ(ReadFile(Backup(path)), std::string("content of ") + path) << path << " was not backed up";
  }
  EXPECT_EQ(BackedUp().size(), std::size(kBackedUpKinds));
}

TEST_F(InstallationBackupTest, TheBackupIsCumulative) {
  WriteFile(App("Vexa.exe"), "old program");
  WriteFile(App("dados/removido.fdb"), "old data");
  ASSERT_TRUE(engine_.BackupVEXA());
  WriteFile(App("Vexa.exe"), "new program");
  fs::remove(App("dados/removido.fdb"));

  EXPECT_TRUE(engine_.BackupVEXA());

  EXPECT_EQ(ReadFile(Backup("Vexa.exe")), "new program");
  EXPECT_EQ(ReadFile(Backup("dados/removido.fdb")), "old data") << "a copy of a file now gone stays";
  EXPECT_EQ(BackedUp(), (std::set<std::string>{"Vexa.exe", "dados/removido.fdb"}));
}

TEST_F(InstallationBackupTest, TheLentBarCountsTheCopiesFromOne) {
  for (const char* f : {"a.exe", "b.dll", "c.txt", "sub/d.ini"}) WriteFile(App(f), f);
  RecordingBar bar;
  engine_.SetRunMode(engine::RunMode::kWindow, &bar);
  EXPECT_TRUE(engine_.BackupVEXA());
  EXPECT_EQ(bar.max, 3);
  ASSERT_GE(bar.positions.size(), 3u);
  EXPECT_EQ(std::vector<int>(bar.positions.end() - 3, bar.positions.end()), (std::vector<int>{1, 2, 3}));
  EXPECT_GT(host_.messages, 0);
}

// A database of many blocks: the window is handled after every step of its copy, not only once the
// file is done (a multi-gigabyte .FDB takes minutes). A watchdog thread measures the longest gap.
TEST_F(InstallationBackupTest, TheWindowIsHandledThroughTheCopyOfALargeFile) {
  constexpr std::uint64_t kSteps = 4;
  WriteFile(App("dados/ESTOQUE.FDB"), "");
  fs::resize_file(platform::PathFromUtf8(App("dados/ESTOQUE.FDB")), kSteps * platform::kCopyStepBytes + 1);
  RecordingBar bar;
  engine_.SetRunMode(engine::RunMode::kWindow, &bar);
  testing_support::PumpWatchdog watchdog;
  host_.on_pump = [&watchdog] { watchdog.Pump(); };
  EXPECT_TRUE(engine_.BackupVEXA());
  const auto longest = watchdog.Stop();
  EXPECT_GE(host_.messages, static_cast<int>(kSteps) + 1) << "after each step of the copy, and after the file";
  EXPECT_LT(longest, std::chrono::milliseconds(1000)) << "the longest time the window went unanswered";
  EXPECT_EQ(fs::file_size(platform::PathFromUtf8(Backup("dados/ESTOQUE.FDB"))), kSteps * platform::kCopyStepBytes + 1);
  std::cout << "[ measured ] " << host_.messages << " calls, longest gap " << longest.count() << " ms\n";
}

TEST_F(InstallationBackupTest, HeadlessTheBarIsLeftAlone) {
  WriteFile(App("a.exe"), "a");
  RecordingBar bar;
  engine_.SetRunMode(engine::RunMode::kHeadless, &bar);
  EXPECT_TRUE(engine_.BackupVEXA());
  EXPECT_TRUE(bar.positions.empty());
  EXPECT_TRUE(bar.maxima.empty());
  EXPECT_EQ(host_.messages, 0);
  EXPECT_EQ(ReadFile(Backup("a.exe")), "a");
}

}  // namespace
