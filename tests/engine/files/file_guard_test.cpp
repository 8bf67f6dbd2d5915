// Guarded deletion and copy on real files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "engine/dtm_update.h"
#include "tests/fixtures/engine_fixture.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;
namespace fs = std::filesystem;

// Drives CopyFileAux and DeleteFileAux against real files below a temporary folder, then reads
// back what the disk holds. The shared fixture supplies the engine, the root folder and the
// recorded pauses; the sorted listing added here makes a leftover beside a destination show up as
// an extra name. The parameterised half makes the copy itself fail and varies the destination
// path, because that path decides whether the failure is raised or tolerated.
class FileGuardTest : public testing_support::EngineFixture {
 protected:
  std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // directory_iterator yields entries in an unspecified order, so they are sorted to make
    // comparisons with a fixed list stable.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(FileGuardTest, DeletingAMissingFileDoesNothing) {
  EXPECT_NO_THROW(engine_.DeleteFileAux(root_.path() + "none.dat"));
  // An absent file counts as already deleted, so there is nothing to retry and no pause is asked
  // for.
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(FileGuardTest, DeletingAFileThatGivesWayCostsNoPause) {
  WriteFile(root_.path() + "old.7z", "x");
  engine_.DeleteFileAux(root_.path() + "old.7z");
  EXPECT_FALSE(fs::exists(root_.path() + "old.7z"));
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(FileGuardTest, CopyingAMissingSourceDoesNothing) {
  EXPECT_NO_THROW(engine_.CopyFileAux(root_.path() + "none.exe", root_.path() + "out/none.exe"));
  // The absent folder shows that a missing source ends the call before the destination's folders
  // are created.
  EXPECT_FALSE(fs::exists(root_.path() + "out"));
}

TEST_F(FileGuardTest, CopyCreatesMissingFoldersAndReplacesTheDestination) {
  std::string big;
  // The 3 MiB + 17 bytes (3145745) do not end on a MiB boundary, and since 31 is odd the pattern
  // runs through all 256 byte values, zero included, before repeating. A copy that lost its tail
  // or treated the data as text would differ.
  for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) big += static_cast<char>(i * 31);
  WriteFile(root_.path() + "new/Vexa.exe", big);
  engine_.CopyFileAux(root_.path() + "new/Vexa.exe", root_.path() + "a/b/c/Vexa.exe");
  EXPECT_EQ(ReadFile(root_.path() + "a/b/c/Vexa.exe"), big);

  // The second source is far shorter than the file it replaces: overwriting in place without
  // truncating would leave the end of the big one behind.
  WriteFile(root_.path() + "new/Vexa.exe", "smaller");
  engine_.CopyFileAux(root_.path() + "new/Vexa.exe", root_.path() + "a/b/c/Vexa.exe");
  EXPECT_EQ(ReadFile(root_.path() + "a/b/c/Vexa.exe"), "smaller");
  EXPECT_EQ(Names(root_.path() + "a/b/c"), std::vector<std::string>{"Vexa.exe"}) << "no temporary file left";
}

struct FailedCopyCase {
  const char* name;
  std::string destination;  // below the test folder
  bool raises;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const FailedCopyCase& c, std::ostream* os) { *os << c.name; }

class FailedCopyTest : public FileGuardTest, public ::testing::WithParamInterface<FailedCopyCase> {};

// A folder given as the source cannot be read as a file on any system: the copy fails after the
// destination's folder was made, and the destination keeps what it held.
TEST_P(FailedCopyTest, AFailedCopyKeepsTheDestinationAndRaisesUnlessTolerated) {
  fs::create_directories(root_.path() + "source.bin");
  const std::string destination = root_.path() + GetParam().destination;
  fs::create_directories(fs::path(destination).parent_path());
  WriteFile(destination, "old content");
  if (GetParam().raises) {
    try {
      engine_.CopyFileAux(root_.path() + "source.bin", destination);
      // Without this line a copy that returned quietly would pass, as the catch block would simply
      // not run.
      ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("Falha CopyFileAux\r\n")) << e.what();
    }
  } else {
    EXPECT_NO_THROW(engine_.CopyFileAux(root_.path() + "source.bin", destination));
  }
  EXPECT_EQ(ReadFile(destination), "old content");
  EXPECT_EQ(Names(fs::path(destination).parent_path().string()).size(), 1u) << "no half-written file beside it";
}

// The pair app/midas.dll2 and app.dll/Vexa.exe marks the edge of the library rule: ".dll" is found
// inside a longer extension, but in a folder's name it does not count.
INSTANTIATE_TEST_SUITE_P(Destinations, FailedCopyTest,
                         ::testing::Values(FailedCopyCase{"PlainFile", "app/Vexa.exe", true},
                                           FailedCopyCase{"Library", "app/fbclient.dll", false},
                                           FailedCopyCase{"LibraryExtensionPart", "app/midas.dll2", false},
                                           FailedCopyCase{"ScriptProgram", "app/VexaScript.exe", false},
                                           FailedCopyCase{"BackupToolFolder", "app/Salva_Center/SALVA.exe", false},
                                           FailedCopyCase{"DllInFolderNameOnly", "app.dll/Vexa.exe", true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
