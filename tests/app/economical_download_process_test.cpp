// The economical download by the program as a process, from Debian's nginx serving what the
// maker's publishing command wrote: a night with nothing new costs a 304, a new release comes as
// a delta, and a night after it costs a 304 on the delta.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/nginx_publisher.h"
#include "tests/fixtures/run_program.h"
#include "tests/fixtures/sample_update.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::Answer;
using testing_support::LoopbackHttpServer;
using testing_support::NginxPublisher;
using testing_support::ReadFile;
using testing_support::RecordedRequest;
using testing_support::SampleUpdate;
using testing_support::WriteFile;
namespace fs = std::filesystem;

const char* const kPackage = "/Atualiza_Vexa.7z";
const char* const kDelta = "/Atualiza_Vexa.7z.247-248.delta";

bool Says(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

// Release 248 made from the package of 247: one module changed a little, one file added.
void Publish248(const std::string& www, const std::string& work) {
  const std::string old_package = work + "Atualiza_Vexa-247.7z";
  fs::copy_file(www + "Atualiza_Vexa.7z", old_package);
  const auto unpacked = testing_support::RunProgram({"/usr/bin/7zz", "x", "-o" + work + "248", old_package}, work);
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  const std::string release = work + "248/Atualiza_Vexa/";
  WriteFile(release + "modulos/fiscal.dll", ReadFile(release + "modulos/fiscal.dll") + " with the 2.4.8 fix");
  WriteFile(release + "modulos/novo.dll", "novo 2.4.8");
  const auto published = testing_support::RunProgram({VEXA_PUBLISH_RELEASE, "--version", "248", "--release", release,
                                                      "--out", www, "--previous", "247=" + old_package},
                                                     work);
  ASSERT_EQ(published.exit_code, 0) << published.out << published.err;
}

TEST(EconomicalDownloadProcessTest, NightsWithNothingNewCostA304AndANewReleaseComesAsADelta) {
  SampleUpdate sample;
  testing_support::TempFolder www, work;
  NginxPublisher nginx(www.path());
  sample.PublishAsFiles(www.path(), nginx.base_url());

  // The first update takes the package whole.
  const auto first = sample.Run({"--run", "full"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  ASSERT_EQ(nginx.ServedFor(kPackage).size(), 1u);
  EXPECT_EQ(ReadFile(sample.program_folder() + "_UPDNEW/versao_instalada.txt"), "version=247\r\n");

  // Nothing new published: nginx answers the kept package's validators with 304, and the run goes
  // on with the kept package exactly as after a download.
  const auto unchanged = sample.Run({"--run", "full"});
  EXPECT_EQ(unchanged.exit_code, 0) << unchanged.err;
  EXPECT_TRUE(Says(unchanged.out, "Pacote inalterado no servidor")) << unchanged.out;
  EXPECT_EQ(sample.Installation(), sample.Updated());
  auto package = nginx.ServedFor(kPackage);
  ASSERT_EQ(package.size(), 2u);
  EXPECT_EQ(package[1].status, 304);
  EXPECT_EQ(package[1].bytes, 0);
  EXPECT_FALSE(package[1].if_none_match.empty());

  // Release 248 with a delta from 247: only the delta travels, and 248 is what gets installed.
  Publish248(www.path(), work.path());
  const auto delta_run = sample.Run({"--run", "full"});
  EXPECT_EQ(delta_run.exit_code, 0) << delta_run.err;
  EXPECT_TRUE(Says(delta_run.out, "Pacote diferencial da versão 247 para a 248: ")) << delta_run.out;
  EXPECT_FALSE(Says(delta_run.out, "não usado")) << delta_run.out;
  EXPECT_EQ(nginx.ServedFor(kPackage).size(), 2u) << "the package was not asked for";
  ASSERT_EQ(nginx.ServedFor(kDelta).size(), 1u);
  EXPECT_EQ(nginx.ServedFor(kDelta)[0].status, 200);
  EXPECT_LT(nginx.BytesServed(kDelta), static_cast<std::int64_t>(fs::file_size(www.path() + "Atualiza_Vexa.7z")));
  EXPECT_EQ(ReadFile(sample.program_folder() + "modulos/fiscal.dll"), "fiscal 2.4.7 with the 2.4.8 fix");
  EXPECT_EQ(ReadFile(sample.program_folder() + "modulos/novo.dll"), "novo 2.4.8");
  EXPECT_EQ(ReadFile(sample.program_folder() + "_UPDNEW/versao_instalada.txt"), "version=248\r\n");

  // The night after: the delta is asked for with its validator, and the kept release is used.
  const auto after = sample.Run({"--run", "full"});
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_TRUE(Says(after.out, "Pacote diferencial inalterado no servidor")) << after.out;
  ASSERT_EQ(nginx.ServedFor(kDelta).size(), 2u);
  EXPECT_EQ(nginx.ServedFor(kDelta)[1].status, 304);
  EXPECT_EQ(nginx.ServedFor(kPackage).size(), 2u);
  EXPECT_EQ(ReadFile(sample.program_folder() + "modulos/fiscal.dll"), "fiscal 2.4.7 with the 2.4.8 fix");

  // Turned off, the run asks for the package plainly, as it always did.
  std::string settings = ReadFile(sample.program_folder() + "VexaUpdate.ini");
  settings.replace(settings.find("[Remote]"), 8, "[Remote]\nReuseUnchangedPackage=0");
  WriteFile(sample.program_folder() + "VexaUpdate.ini", settings);
  const auto plain = sample.Run({"--run", "full"});
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  package = nginx.ServedFor(kPackage);
  ASSERT_EQ(package.size(), 3u);
  EXPECT_EQ(package[2].status, 200);
  EXPECT_TRUE(package[2].if_none_match.empty());
  EXPECT_EQ(nginx.ServedFor(kDelta).size(), 2u);
  EXPECT_EQ(sample.ReportsReceived(), 0);

  // An administrator's rollback puts the earlier files back: no delta is asked from this version.
  const auto rolled_back = sample.Run({"--rollback"});
  EXPECT_EQ(rolled_back.exit_code, 0) << rolled_back.err;
  EXPECT_FALSE(fs::exists(sample.program_folder() + "_UPDNEW/versao_instalada.txt"));
}

// A cache in front of the published folder that calls anything it is asked for with a validator
// unchanged: the package kept for 247 would pass for 248. Signatures off, as where the fault was
// seen: only the kept package's own record can tell the two releases apart.
TEST(EconomicalDownloadProcessTest, APackageKeptForOneReleaseIsNotOfferedForTheNext) {
  SampleUpdate sample;
  testing_support::TempFolder www, work;
  LoopbackHttpServer cache([&www](const RecordedRequest& r) {
    const std::string file = www.path() + r.Target().substr(1);
    if (r.Target().find("..") != std::string::npos || !fs::is_regular_file(file)) {
      return Answer::Full(404, "Not Found", {}, "");
    }
    const std::vector<std::string> validators{"ETag: \"cached\"", "Last-Modified: Wed, 16 Dec 2026 21:00:00 GMT"};
    if (!r.Header("If-None-Match").empty() || !r.Header("If-Modified-Since").empty()) {
      return Answer::Full(304, "Not Modified", validators, "");
    }
    return Answer::Full(200, "OK", validators, ReadFile(file));
  });
  sample.PublishAsFiles(www.path(), cache.Url("/"));
  const std::string settings = sample.program_folder() + "VexaUpdate.ini";
  WriteFile(settings, ReadFile(settings) + "[Signature]\nMode=off\n");
  const auto package_requests = [&cache] {
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& r : cache.Requests()) {
      if (r.Target() == kPackage) found.push_back(r);
    }
    return found;
  };

  const auto first = sample.Run({"--run", "full"});
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  ASSERT_EQ(ReadFile(sample.program_folder() + "_UPDNEW/versao_instalada.txt"), "version=247\r\n");

  // Release 248, published whole (no delta): one module changed.
  const auto unpacked = testing_support::RunProgram(
      {"/usr/bin/7zz", "x", "-o" + work.path() + "248", www.path() + "Atualiza_Vexa.7z"}, work.path());
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  const std::string module = work.path() + "248/Atualiza_Vexa/modulos/fiscal.dll";
  WriteFile(module, ReadFile(module) + " with the 2.4.8 fix");
  fs::remove(www.path() + "Atualiza_Vexa.7z");
  const auto packed = testing_support::RunProgram(
      {"/usr/bin/7zz", "a", www.path() + "Atualiza_Vexa.7z", "Atualiza_Vexa"}, work.path() + "248");
  ASSERT_EQ(packed.exit_code, 0) << packed.out << packed.err;
  WriteFile(www.path() + "versao.txt", "248\r\n");

  // The kept package is of 247: asked for plainly, 248 comes whole and is what gets installed.
  const auto second = sample.Run({"--run", "full"});
  EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_FALSE(Says(second.out, "Pacote inalterado no servidor")) << second.out;
  const auto asked = package_requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].Header("If-None-Match"), "");
  EXPECT_EQ(asked[1].Header("If-Modified-Since"), "");
  EXPECT_EQ(ReadFile(sample.program_folder() + "modulos/fiscal.dll"), "fiscal 2.4.7 with the 2.4.8 fix");
  EXPECT_EQ(ReadFile(sample.program_folder() + "_UPDNEW/versao_instalada.txt"), "version=248\r\n");
  EXPECT_EQ(sample.ReportsReceived(), 0);
}

}  // namespace
