// The partial package and its record against what a local user may plant at their names before a
// run: a FIFO, a link to a file outside, a link to an endless device. The download neither hangs
// nor writes or reads through them: it starts from nothing and installs the published package.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engine/dtm_update.h"
#include "tests/fixtures/engine_doubles.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/package_publisher.h"
#include "tests/fixtures/scoped_variable.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::Answer;
using testing_support::ReadFile;
using testing_support::RecordedRequest;
using testing_support::WriteFile;
namespace fs = std::filesystem;

enum class Plant { kFifo, kLinkToOutside, kLinkToDevice };

struct PlantedCase {
  const char* name;  // below _UPDNEW
  Plant plant;
};

class PlantedPartialTest : public testing_support::EngineFixture {
 protected:
  bool Download() {
    config::Settings s;
    s.url_directory = publisher_.url_directory();
    engine::TdtmUpdate& engine = Restart(s);
    engine.SetRunMode(engine::RunMode::kHeadless, nullptr);
    return engine.DownloadVEXA();
  }

  testing_support::ScopedVariable computer_{"COMPUTERNAME", "CAIXA-01"};
  std::string package_ = std::string(64 * 1024, 'p');
  testing_support::PackagePublisher publisher_{
      [this](const RecordedRequest&) { return Answer::Full(200, "OK", {"ETag: \"v1\""}, package_); }};
};

TEST_F(PlantedPartialTest, APlantedPartialFileOrRecordIsNeverFollowedNorWaitedOn) {
  const std::string outside = root_.path() + "outside.txt";
  for (const PlantedCase& c :
       {PlantedCase{"Atualiza_Vexa.7z.part", Plant::kFifo}, PlantedCase{"Atualiza_Vexa.7z.part", Plant::kLinkToOutside},
        PlantedCase{"Atualiza_Vexa.7z.part", Plant::kLinkToDevice},
        PlantedCase{"Atualiza_Vexa.7z.part.info", Plant::kFifo},
        PlantedCase{"Atualiza_Vexa.7z.part.info", Plant::kLinkToOutside},
        PlantedCase{"Atualiza_Vexa.7z.part.info.new", Plant::kLinkToOutside}}) {
    const std::string when = std::string(c.name) + " as " +
                             (c.plant == Plant::kFifo           ? "a FIFO"
                              : c.plant == Plant::kLinkToDevice ? "/dev/zero"
                                                                : "a link");
    fs::remove_all(app_ + "_UPDNEW");
    fs::create_directories(app_ + "_UPDNEW");
    // An outside file that would pass for a record of a half-done transfer.
    WriteFile(outside, "url=" + publisher_.package_url() + "\r\nvalidator=\"v1\"\r\nlength=65536\r\nheld=100\r\n");
    const std::string at = app_ + "_UPDNEW/" + c.name;
    if (c.plant == Plant::kFifo) {
      ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0) << when;
    } else {
      fs::create_symlink(c.plant == Plant::kLinkToDevice ? "/dev/zero" : outside, at);
    }
    EXPECT_TRUE(Download()) << when;
    EXPECT_TRUE(ReadFile(app_ + "_UPDNEW/Atualiza_Vexa.7z") == package_) << when;
    EXPECT_EQ(ReadFile(outside),
              "url=" + publisher_.package_url() + "\r\nvalidator=\"v1\"\r\nlength=65536\r\nheld=100\r\n")
        << when;
    EXPECT_EQ(publisher_.PackageRequests().back().Header("Range"), "") << when << ": started from nothing";
  }
}

}  // namespace
