// A release whose extracted tree holds a link (a folder or file of it swapped for one after the
// extraction, while the backup ran) or a FIFO when the replacement lists it: refused before any
// installed file is touched, named in the run log, and told as a replacement rolled back.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/work_names.h"
#include "platform/paths.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/links.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;
namespace fs = std::filesystem;

class ReleaseLinksTest : public testing_support::EngineFixture {
 protected:
  std::string Top() const { return engine_.sPastaTemp + engine::kPackageTopFolder + platform::kPathDelim; }
  // The path as the run log names it.
  std::string Named(const std::string& below_top) const {
    return app_ + engine::kTempFolderName + platform::kPathDelim + engine::kPackageTopFolder + platform::kPathDelim +
           below_top;
  }
};

TEST_F(ReleaseLinksTest, WhatIsNotTheReleasesOwnIsRefusedBeforeAnyInstalledFileIsTouched) {
  struct Case {
    const char* what;
    const char* planted;  // below the release's top folder
    std::function<bool(const std::string& at)> plant;
    const char* why;
  };
  const std::string outside = root_.path() + "outside" + platform::kPathDelim;
  WriteFile(outside + "lib.dll", "outside bytes");
  const std::vector<Case> cases = {
      {"a folder swapped for a link to one outside", "sub",
       [&](const std::string& at) { return testing_support::Link(outside, at, true); }, "it is a link or junction"},
      {"a file swapped for a link to another of the release", "sub2.dll",
       [&](const std::string& at) { return testing_support::Link(Top() + "leia-me.txt", at, false); },
       "it is a link or junction"},
#ifndef _WIN32
      {"a FIFO", "fila", [](const std::string& at) { return ::mkfifo(at.c_str(), 0600) == 0; },
       "it is not a regular file (a folder, FIFO, device or socket)"},
#endif
  };
  WriteFile(app_ + "sub/lib.dll", "lib 1");
  WriteFile(app_ + "leia-me.txt", "read me 1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Top());
    WriteFile(Top() + "leia-me.txt", "read me 2");
    if (!c.plant(Top() + c.planted)) GTEST_SKIP() << "cannot make a link here";
    const std::size_t log_before = RunLogMessages().size();

    EXPECT_FALSE(engine_.Atualizar());

    EXPECT_EQ(engine_.Rollbacks(), engine::RollbackResult::kDone) << "told as a replacement rolled back: exit 4";
    EXPECT_EQ(ReadFile(app_ + "leia-me.txt"), "read me 1");
    EXPECT_EQ(ReadFile(app_ + "sub/lib.dll"), "lib 1");
    EXPECT_EQ(ReadFile(outside + "lib.dll"), "outside bytes");
    EXPECT_FALSE(fs::exists(app_ + "_UPDJRN/diario.txt")) << "no journal begun: the last update's stays";
    const std::vector<std::string> log = RunLogMessages();
    ASSERT_EQ(log.size(), log_before + 2);
    EXPECT_EQ(log[log_before],
              "Falha(09) Atualizar03\r\nThe extracted update holds what is not its own; no installed file was "
              "replaced:\r\nRefused \"" +
                  Named(c.planted) + "\": " + c.why);
    EXPECT_EQ(log[log_before + 1],
              "Falha(18) Atualizar04\r\nA instalação foi reposta na versão anterior: 0 arquivo(s) de volta, 0 "
              "arquivo(s) novo(s) removido(s)");
  }
}

}  // namespace
