// Every installed file gets the same tries and pauses before its replacement is given up, tolerated
// or not; tolerance only decides what happens after the last try. The holder is a folder made
// immutable, which no rename into it gets past.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/immutable_file.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ImmutableFile;
using testing_support::ReadFile;
using testing_support::WriteFile;

struct HeldFile {
  const char* name;
  const char* path;  // below the program folder
  bool tolerated;
};

// CTest names a case by how GoogleTest prints it: by its name, not its bytes.
void PrintTo(const HeldFile& c, std::ostream* os) { *os << c.name; }

class ReplacementTriesTest : public testing_support::EngineFixture, public ::testing::WithParamInterface<HeldFile> {
 protected:
  ReplacementTriesTest() {
    WriteFile(source_, "new");
    WriteFile(installed_, "old");
  }

  std::string source_ = root_.path() + "new/file";
  std::string installed_ = app_ + GetParam().path;
  std::string holder_ = installed_.substr(0, installed_.find_last_of('/'));
};

TEST_P(ReplacementTriesTest, AFileLetGoDuringThePausesIsReplaced) {
  auto lock = std::make_unique<ImmutableFile>(holder_);
  if (!lock->set()) GTEST_SKIP() << "this file system cannot make a folder immutable (chattr +i failed)";
  engine_.services().pause = [&](std::chrono::milliseconds w) {
    pauses_.push_back(w);
    if (pauses_.size() == 3) lock.reset();
  };
  EXPECT_NO_THROW(engine_.ReplaceFileRetrying(source_, installed_));
  EXPECT_EQ(ReadFile(installed_), "new");
  EXPECT_EQ(pauses_, (std::vector<std::chrono::milliseconds>{50ms, 100ms, 150ms}));
}

TEST_P(ReplacementTriesTest, AFileNeverLetGoCostsTheDeletionsPausesAndKeepsItsOldVersion) {
  ImmutableFile lock(holder_);
  if (!lock.set()) GTEST_SKIP() << "this file system cannot make a folder immutable (chattr +i failed)";
  if (GetParam().tolerated) {
    EXPECT_NO_THROW(engine_.ReplaceFileRetrying(source_, installed_));
    // Left old without an error, but named in the run log.
    const std::vector<std::string> log = RunLogMessages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("Falha(23) Atualizar05\r\n\"" + installed_ +
                                   "\" keeps its old version: it could be neither replaced nor renamed\r\n"
                                   "Falha CopyFileAux\r\nUnable to copy \"" +
                                   source_ + "\" to \"" + installed_ + "\": "))
        << log[0];
  } else {
    EXPECT_THROW(engine_.ReplaceFileRetrying(source_, installed_), std::runtime_error);
    EXPECT_TRUE(RunLogMessages().empty()) << "the caller logs a failure that stops the replacement";
  }
  EXPECT_EQ(ReadFile(installed_), "old");
  EXPECT_EQ(pauses_, (std::vector<std::chrono::milliseconds>{50ms, 100ms, 150ms, 200ms, 250ms, 300ms, 350ms, 400ms,
                                                             450ms, 500ms}));
  EXPECT_EQ(std::accumulate(pauses_.begin(), pauses_.end(), 0ms), 2750ms);
}

INSTANTIATE_TEST_SUITE_P(Files, ReplacementTriesTest,
                         ::testing::Values(HeldFile{"Program", "bin/Vexa.exe", false},
                                           HeldFile{"Library", "bin/fbclient.dll", true},
                                           HeldFile{"ScriptProgram", "bin/VexaScript.exe", true},
                                           HeldFile{"BackupToolsFolder", "Salva_Center/SALVA.exe", true}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
