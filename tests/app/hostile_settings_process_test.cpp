// The program as a process with broken or unsafe settings and against servers that send without
// end: what it refuses, what it tells, and that its memory stays bounded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/clock.h"
#include "tests/fixtures/launch_record.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/run_program.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/todays_run_log.h"

namespace {

using testing_support::Answer;
using testing_support::Launch;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using testing_support::TempFolder;
namespace fs = std::filesystem;

class HostileSettingsProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_folder_ = root_.path() + "VEXABASE/";
    commands_ = root_.path() + "bin/";
    elsewhere_ = root_.path() + "elsewhere/";
    record_ = root_.path() + "launches.txt";
    fs::create_directories(elsewhere_);
    testing_support::CopyExecutable(VEXA_UPDATE_EXE, program_folder_ + "VexaUpdate");
    for (const std::string& stand_in :
         {commands_ + "NET", commands_ + "TASKKILL", program_folder_ + "VexaUpdatesvc.exe",
          program_folder_ + "Salva_Center/SALVA.exe"}) {
      testing_support::CopyExecutable(VEXA_RECORD_LAUNCH, stand_in);
    }
  }

  testing_support::ProgramResult Run(std::vector<std::string> args, std::vector<std::string> before = {}) {
    args.insert(args.begin(), program_folder_ + "VexaUpdate");
    args.insert(args.begin(), before.begin(), before.end());
    return testing_support::RunProgram(
        args, elsewhere_,
        {{"PATH", commands_ + ":" + std::getenv("PATH")}, {"VEXA_LAUNCH_RECORD", record_}, {"COMPUTERNAME", "CAIXA-01"}});
  }

  void WriteSettings(const std::string& text, mode_t mode = 0600) {
    testing_support::WriteFile(Ini(), text);
    ASSERT_EQ(chmod(Ini().c_str(), mode), 0);
  }

  std::string Ini() const { return program_folder_ + "VexaUpdate.ini"; }
  std::string RunLog() const { return testing_support::TodaysRunLog(program_folder_); }
  std::string Folder(const std::string& path) const { return path.substr(0, path.size() - 1); }

  TempFolder root_;
  std::string program_folder_, commands_, elsewhere_, record_;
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
  EXPECT_EQ(testing_support::ReadLaunches(record_),
            (std::vector<Launch>{{"NET", Folder(elsewhere_), {"STOP", "svcVexaUpdate"}}}));

  fs::remove(record_);
  const auto quick = Run({"--run", "quick"});
  EXPECT_EQ(quick.exit_code, 0) << quick.err;
  EXPECT_GE(testing_support::WaitForLaunches(record_, 2).size(), 2u) << "the service sequence ran";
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
  EXPECT_FALSE(fs::exists(record_)) << "nothing was started";
}

// Servers that never end their answers: a package whose head goes on for ever and an error
// collector whose answer does. The run fails as for a broken package and stays small.
TEST_F(HostileSettingsProcessTest, EndlessAnswersKeepTheRunSmall) {
  if (!fs::exists("/usr/bin/time")) GTEST_SKIP() << "needs /usr/bin/time";
  LoopbackHttpServer endless([](const RecordedRequest& r) {
    if (r.Target() == "/pub/versao.txt") return Answer::Full(404, "Not Found", {}, "");
    Answer a;
    a.pieces.push_back({"HTTP/1.1 200 OK\r\n"});
    a.repeat = r.Target() == "/erros" ? std::string(64 * 1024, 'e') : "X-Filler: " + std::string(4000, 'h') + "\r\n";
    if (r.Target() == "/erros") a.pieces[0].bytes += "\r\n";
    return a;
  });
  LoopbackHttpServer directory([&](const RecordedRequest& r) {
    if (r.Target() == "/dir/URLDOWNLOAD.json") return Answer::Full(200, "OK", {}, "\"" + endless.Url("/pub/") + "\"");
    if (r.Target() == "/dir/URLDOWNLOADVEXA.json") return Answer::Full(200, "OK", {}, "\"" + endless.Url("/pkg") + "\"");
    if (r.Target() == "/dir/URLPOSTERROS.json") return Answer::Full(200, "OK", {}, "\"" + endless.Url("/erros") + "\"");
    return Answer::Full(200, "OK", {}, "null");
  });
  WriteSettings("[Remote]\nUrlDirectory=" + directory.Url("/dir/") + "\n");
  const std::string peak_file = root_.path() + "peak.txt";
  const auto run = Run({"--run", "full"}, {"/usr/bin/time", "-f", "%M", "-o", peak_file});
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
