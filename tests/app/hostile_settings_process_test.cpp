// The program as a process with broken or unsafe settings and against servers that send without
// end: what it refuses, what it tells, and that its memory stays bounded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "tests/fixtures/address_space_limit.h"
#include "tests/fixtures/installed_updater.h"
#include "tests/fixtures/launch_record.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/run_program.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/todays_run_log.h"
#include "tests/fixtures/url_directory.h"

namespace {

using testing_support::Answer;
using testing_support::InstalledUpdater;
using testing_support::Launch;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using testing_support::UrlDirectory;
namespace fs = std::filesystem;

class HostileSettingsProcessTest : public ::testing::Test {
 protected:
  // The machine's name the reports carry.
  static inline const std::map<std::string, std::string> kComputer = {{"COMPUTERNAME", "CAIXA-01"}};

  testing_support::ProgramResult Run(const std::vector<std::string>& args) { return updater_.Run(args, kComputer); }

  void WriteSettings(const std::string& text, mode_t mode = 0600) {
    testing_support::WriteFile(Ini(), text);
    ASSERT_EQ(chmod(Ini().c_str(), mode), 0);
  }

  std::string Ini() const { return updater_.settings_file(); }
  std::string RunLog() const { return testing_support::TodaysRunLog(updater_.program_folder()); }

  InstalledUpdater updater_{{"VexaUpdatesvc.exe", "Salva_Center/SALVA.exe"}};
};

struct BrokenSettings {
  const char* name;
  std::string text;  // empty: no file at all
};

void PrintTo(const BrokenSettings& c, std::ostream* os) { *os << c.name; }

class UrlDirectoryMissingTest : public HostileSettingsProcessTest,
                                public ::testing::WithParamInterface<BrokenSettings> {};

// The full run stops at its download stage with the file and the key named, asking nobody; the
// quick run needs no URL directory.
TEST_P(UrlDirectoryMissingTest, TheFullRunStopsAndTheQuickRunWorks) {
  if (!GetParam().text.empty()) WriteSettings(GetParam().text);
  const auto full = Run({"--run", "full"});
  EXPECT_EQ(full.exit_code, 2) << full.err;
  EXPECT_EQ(full.out, "Parando Serviço...\nFazendo download aguarde...\n");
  EXPECT_TRUE(full.err.starts_with("VexaUpdate: " + Ini() + ": [Remote] UrlDirectory ")) << full.err;
  EXPECT_NE(RunLog().find(">>Falha(02) DownloadVEXA05\r\n" + Ini() + ": [Remote] UrlDirectory "), std::string::npos)
      << RunLog();
  const std::string cwd = InstalledUpdater::Recorded(updater_.working_folder());
  EXPECT_EQ(testing_support::ReadLaunches(updater_.launch_record()),
            (std::vector<Launch>{{"NET", cwd, {"STOP", "svcVexaUpdate"}}}));

  fs::remove(updater_.launch_record());
  const auto quick = Run({"--run", "quick"});
  EXPECT_EQ(quick.exit_code, 0) << quick.err;
  EXPECT_GE(testing_support::WaitForLaunches(updater_.launch_record(), 2).size(), 2u) << "the service sequence ran";
}

INSTANTIATE_TEST_SUITE_P(
    Files, UrlDirectoryMissingTest,
    ::testing::Values(BrokenSettings{"NoFile", ""}, BrokenSettings{"WithoutTheKey", "[Remote]\nCaFile=\n"},
                      BrokenSettings{"BinaryGarbage", std::string("\x00\xff\xfe[\x01\x02=\x7f\n\x00", 10)},
                      BrokenSettings{"HostWithoutScheme", "[Remote]\nUrlDirectory=updates.example/\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(HostileSettingsProcessTest, ASettingsFileOthersMayWriteIsRefused) {
  WriteSettings("[Remote]\nUrlDirectory=https://dir.example/\n", 0666);
  for (const char* kind : {"full", "quick"}) {
    const auto refused = Run({"--run", kind});
    EXPECT_EQ(refused.exit_code, 2) << kind;
    EXPECT_EQ(refused.err, "VexaUpdate: " + Ini() +
                               " may be changed by other users (group or others may write it); make it writable "
                               "by its owner only (chmod go-w) and start again\n");
    EXPECT_TRUE(refused.out.empty());
  }
  EXPECT_FALSE(fs::exists(updater_.launch_record())) << "nothing was started";
}

// Servers that never end their answers: a package whose head goes on for ever and an error
// collector whose answer does. The run fails as for a broken package and stays small.
TEST_F(HostileSettingsProcessTest, EndlessAnswersKeepTheRunSmall) {
  // An answer cap that no longer holds fails here, not the machine.
  const testing_support::AddressSpaceLimit memory(512ull << 20);
  if (!fs::exists("/usr/bin/time")) GTEST_SKIP() << "needs /usr/bin/time";
  LoopbackHttpServer endless([](const RecordedRequest& r) {
    if (r.Target() == "/pub/versao.txt") return Answer::Full(404, "Not Found", {}, "");
    Answer a;
    a.pieces.push_back({"HTTP/1.1 200 OK\r\n"});
    a.repeat = r.Target() == "/erros" ? std::string(64 * 1024, 'e') : "X-Filler: " + std::string(4000, 'h') + "\r\n";
    if (r.Target() == "/erros") a.pieces[0].bytes += "\r\n";
    return a;
  });
  const UrlDirectory directory(UrlDirectory::Addresses({{"URLDOWNLOAD", endless.Url("/pub/")},
                                                        {"URLDOWNLOADVEXA", endless.Url("/pkg")},
                                                        {"URLPOSTERROS", endless.Url("/erros")}}));
  WriteSettings("[Remote]\nUrlDirectory=" + directory.url() + "\n");
  // Under time(1), which writes the run's peak memory to a file.
  const std::string peak_file = updater_.root() + "peak.txt";
  const auto run =
      testing_support::RunProgram({"/usr/bin/time", "-f", "%M", "-o", peak_file, updater_.updater(), "--run", "full"},
                                  updater_.working_folder(), updater_.RunEnvironment(kComputer));
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(RunLog().find(">>Falha(02) DownloadVEXA05\r\nERRO-002\r\nResultCode:200\r\n"), std::string::npos)
      << RunLog();
  // time writes "Command exited with non-zero status 1" first, then the peak on a line of its own.
  std::string peak_text = testing_support::ReadFile(peak_file);
  while (!peak_text.empty() && peak_text.back() == '\n') peak_text.pop_back();
  const long peak_kib = std::stol(peak_text.substr(peak_text.rfind('\n') + 1));
  EXPECT_LT(peak_kib, 64 * 1024) << "peak memory in KiB";
  int collector_requests = 0;
  for (const RecordedRequest& r : endless.Requests()) collector_requests += r.Target() == "/erros";
  EXPECT_EQ(collector_requests, 2) << "the version's report and the download's";
}

}  // namespace
