// Every shape a release may take, installed by the program as a process from a published package:
// a file that becomes a folder, a folder that becomes a file, a file that becomes empty, empty
// folders, a release that only drops files, names with blanks and accented letters. Each is then
// put back by an administrator's --rollback and by the rollback of a run that fails; and a folder
// of the extracted release swapped for a link in the middle of the replacement fails the run
// (exit 4), which installs nothing and records no version, as does a file of it taken away.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/installed_version.h"
#include "platform/paths.h"
#include "tests/fixtures/archive_maker.h"
#include "tests/fixtures/installed_updater.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/release_tree.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/todays_run_log.h"
#include "tests/fixtures/url_directory.h"

namespace {

using testing_support::Answer;
using testing_support::RecordedRequest;
namespace fs = std::filesystem;

// A tree as the tests write it: a path and a file's bytes, or a path ending with "/" for a folder.
using Tree = std::map<std::string, std::string>;

// What the run brings and what it leaves besides the product's files: never compared.
const char* const kNotTheProducts[] = {"VexaUpdate", "VexaUpdate.ini", "VexaUpdate.lock",   "VexaUpdate.bat",
                                       "7zz",        "Vexa.exe",       "VexaUpdatesvc.exe", "Salva_Center"};

// The "NET" command the run starts: at its second start of a run (the service program's stop, as
// that file's turn comes in the replacement) it swaps the release's file or folder VEXA_TEST_SWAP
// for a link to VEXA_TEST_SWAP_TO (or, without one, takes it away), as someone who may write the
// program folder could.
constexpr const char* kSwappingNet =
    "#!/bin/sh\n"
    "n=$(( $(cat \"$VEXA_TEST_NET_COUNT\" 2>/dev/null || echo 0) + 1 ))\n"
    "echo \"$n\" > \"$VEXA_TEST_NET_COUNT\"\n"
    "if [ \"$n\" = 2 ] && [ -n \"$VEXA_TEST_SWAP\" ]; then\n"
    "  mv \"$VEXA_TEST_SWAP\" \"$VEXA_TEST_SWAP.listed\"\n"
    "  if [ -n \"$VEXA_TEST_SWAP_TO\" ]; then ln -s \"$VEXA_TEST_SWAP_TO\" \"$VEXA_TEST_SWAP\"; fi\n"
    "fi\n";

void Lay(const std::string& folder, const Tree& tree) {
  for (const auto& [path, content] : tree) {
    if (path.ends_with('/')) {
      fs::create_directories(platform::PathFromUtf8(folder + path));
    } else {
      testing_support::PutFile(folder, path, content);
    }
  }
}

// An installation of release `before` and the package of the next release, published on loopback.
class ShapedUpdate {
 public:
  ShapedUpdate(const Tree& before, const Tree& release)
      : publisher_([this](const RecordedRequest& r) { return Publish(r); }),
        directory_([this](const std::string& key) { return Entry(key); }) {
    testing_support::WriteFile(installed_.settings_file(), "[Remote]\nUrlDirectory=" + directory_.url() + "\n");
    testing_support::WriteFile(installed_.commands_folder() + "NET", kSwappingNet);
    fs::permissions(installed_.commands_folder() + "NET", fs::perms(0755));
    Lay(installed_.program_folder(), before);
    const std::string top = package_folder_.path() + "Atualiza_Vexa/";
    fs::create_directories(top);
    Lay(top, release);
    testing_support::CopyExecutable(VEXA_RECORD_LAUNCH, top + "VexaUpdatesvc.exe");
    testing_support::ArchiveMaker archives;
    if (!archives.available() ||
        archives.Run(package_folder_.path(), "a -mx1 Atualiza_Vexa.7z Atualiza_Vexa").exit_code != 0) {
      throw std::runtime_error("cannot make the package with the carried 7-Zip");
    }
    package_ = testing_support::ReadFile(package_folder_.path() + "Atualiza_Vexa.7z");
  }

  const std::string& program_folder() const { return installed_.program_folder(); }
  const std::string& root() const { return installed_.root(); }

  // A run; `swap`, below the extracted release, is swapped for a link to `swap_to` as the
  // replacement reaches the service program.
  testing_support::ProgramResult Run(const std::vector<std::string>& args, const std::string& swap = {},
                                     const std::string& swap_to = {}) const {
    fs::remove(root() + "net-count");
    std::map<std::string, std::string> env = {{"VEXA_TEST_NET_COUNT", root() + "net-count"}};
    if (!swap.empty()) {
      env["VEXA_TEST_SWAP"] = program_folder() + "_UPDTMP/Atualiza_Vexa/" + swap;
      env["VEXA_TEST_SWAP_TO"] = swap_to;
    }
    return installed_.Run(args, env);
  }

  // The product's files and folders as they are now, the updater's own aside.
  Tree Installed() const {
    Tree tree;
    for (const auto& [path, content] : testing_support::ReleaseTree(program_folder())) {
      const std::string first = path.substr(0, path.find('/'));
      if (first.starts_with("_UPD") || first.starts_with("_update")) continue;
      bool theirs = false;
      for (const char* name : kNotTheProducts) theirs = theirs || first == name;
      if (!theirs) tree[content == "<folder>" ? path + "/" : path] = content == "<folder>" ? "" : content;
    }
    return tree;
  }
  // A tree with every folder its files lie in, as Installed() gives it.
  Tree Whole(const Tree& tree) const {
    testing_support::TempFolder scratch;
    Lay(scratch.path(), tree);
    Tree whole;
    for (const auto& [path, content] : testing_support::ReleaseTree(scratch.path())) {
      whole[content == "<folder>" ? path + "/" : path] = content == "<folder>" ? "" : content;
    }
    return whole;
  }

  std::string RunLog() const { return testing_support::TodaysRunLog(program_folder()); }

 private:
  Answer Publish(const RecordedRequest& request) const {
    if (request.Target() == "/pub/versao.txt") return Answer::Full(200, "OK", {}, "247\r\n");
    if (request.Target() == "/pub/Atualiza_Vexa.7z") return Answer::Full(200, "OK", {}, package_);
    return Answer::Full(200, "OK", {"Content-Type: application/json"}, "null");
  }
  std::string Entry(const std::string& key) const {
    if (key == "URLDOWNLOAD") return testing_support::UrlDirectory::Quoted(publisher_.Url("/pub/"));
    if (key == "URLDOWNLOADVEXA") return testing_support::UrlDirectory::Quoted(publisher_.Url("/pub/Atualiza_Vexa.7z"));
    if (key == "URLPOSTERROS") return testing_support::UrlDirectory::Quoted(publisher_.Url("/erros"));
    return "";
  }

  testing_support::InstalledUpdater installed_{{"Vexa.exe", "Salva_Center/SALVA.exe", "VexaUpdatesvc.exe"}};
  testing_support::TempFolder package_folder_;
  std::string package_;
  testing_support::LoopbackHttpServer publisher_;
  testing_support::UrlDirectory directory_;
};

struct Shape {
  const char* name;
  Tree before;     // the installation
  Tree release;    // the next release
  Tree installed;  // the installation once the release is in place
};

// The release's last file, in a folder of its own that comes after every other: the failing run
// swaps that folder for a link, so its replacement stops there, with every shape already in place.
const Tree kLast = {{"zz_fim/ultimo.txt", "last file"}};

Tree With(Tree tree, const Tree& more) {
  tree.insert(more.begin(), more.end());
  return tree;
}

std::vector<Shape> Shapes() {
  return {
      {"a file that becomes a folder",
       {{"dados/relatorios", "a file of the earlier release"}, {"dados/tabela.txt", "table"}},
       {{"dados/relatorios/mensal/modelo.fr3", "monthly report"}, {"dados/tabela.txt", "table 2"}},
       {{"dados/relatorios/mensal/modelo.fr3", "monthly report"}, {"dados/tabela.txt", "table 2"}}},
      {"a folder that becomes a file",
       {{"modulos/fiscal/nfe.dll", "nfe 1"},
        {"modulos/fiscal/sub/deep.txt", "deep"},
        {"modulos/fiscal/vazia/", ""},
        {"modulos/outro.dll", "other 1"}},
       {{"modulos/fiscal", "now a file"}, {"modulos/outro.dll", "other 2"}},
       {{"modulos/fiscal", "now a file"}, {"modulos/outro.dll", "other 2"}}},
      {"a file that becomes empty",
       {{"config.txt", "settings of the earlier release"}},
       {{"config.txt", ""}},
       {{"config.txt", ""}}},
      {"empty folders in the release",
       {{"leia-me.txt", "read me 1"}},
       {{"leia-me.txt", "read me 2"}, {"vazia/", ""}, {"cheia/vazia dentro/", ""}},
       {{"leia-me.txt", "read me 2"}, {"vazia/", ""}, {"cheia/vazia dentro/", ""}}},
      // The package holds only the release's files: one it no longer has stays as it was.
      {"a release that only drops files",
       {{"a.txt", "kept"}, {"b.txt", "dropped"}},
       {{"a.txt", "kept"}},
       {{"a.txt", "kept"}, {"b.txt", "dropped"}}},
      {"names with blanks and accented letters",
       {{"Relatórios/modelo ação.fr3", "model 1"}},
       {{"Relatórios/modelo ação.fr3", "model 2"}, {"Pasta com espaço/São Paulo ç.txt", "sp"}},
       {{"Relatórios/modelo ação.fr3", "model 2"}, {"Pasta com espaço/São Paulo ç.txt", "sp"}}},
  };
}

TEST(ReleaseShapesProcessTest, EveryShapeInstallsAndBothRollbacksPutTheEarlierShapeBack) {
  for (const Shape& s : Shapes()) {
    SCOPED_TRACE(s.name);
    ShapedUpdate update(s.before, With(s.release, kLast));
    const Tree before = update.Installed();
    ASSERT_EQ(before, update.Whole(s.before));

    const auto installed = update.Run({"--run", "full"});
    EXPECT_EQ(installed.exit_code, 0) << installed.err << update.RunLog();
    EXPECT_EQ(update.Installed(), update.Whole(With(s.installed, kLast)));
    EXPECT_EQ(engine::InstalledVersion(update.program_folder() + "_UPDNEW/"), 247);

    const auto rolled_back = update.Run({"--rollback"});
    EXPECT_EQ(rolled_back.exit_code, 0) << rolled_back.err;
    EXPECT_EQ(update.Installed(), before) << "put back by --rollback";

    // The release's last folder swapped for a link once every shape is in place: the run fails,
    // and its rollback gives the earlier shape back.
    fs::create_directories(update.root() + "outside");
    const auto failed = update.Run({"--run", "full"}, "zz_fim", update.root() + "outside");
    EXPECT_EQ(failed.exit_code, 4) << failed.err << update.RunLog();
    EXPECT_EQ(update.Installed(), before) << "put back by the failed run's rollback";
    EXPECT_EQ(engine::InstalledVersion(update.program_folder() + "_UPDNEW/"), std::nullopt);
  }
}

// A folder of the extracted release swapped for a link to one outside (which holds a file of that
// name) as the replacement runs, or a file of it taken away: no file is read through the link or
// left out, the run fails and is rolled back, and no version is recorded.
TEST(ReleaseShapesProcessTest, WhatChangesInTheExtractedReleaseDuringTheReplacementFailsItAndIsRolledBack) {
  struct Case {
    const char* what;
    const char* swapped;  // below the release's top folder
    bool to_link;
    const char* why;
  };
  const Case cases[] = {
      {"a folder swapped for a link", "sub", true, "it is a link or junction"},
      {"a file taken away", "leia-me.txt", false, "the release's file is gone since it was listed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Tree before = {{"sub/lib.dll", "lib 1"}, {"leia-me.txt", "read me 1"}};
    ShapedUpdate update(before, {{"sub/lib.dll", "lib 2"}, {"leia-me.txt", "read me 2"}});
    const std::string outside = update.root() + "outside/";
    testing_support::WriteFile(outside + "lib.dll", "outside bytes");

    const auto result = update.Run({"--run", "full"}, c.swapped, c.to_link ? outside : "");

    EXPECT_EQ(result.exit_code, 4) << result.err;
    EXPECT_TRUE(
        result.err.ends_with("VexaUpdate: the file replacement failed and the installation was put back as it was\n"))
        << result.err;
    EXPECT_EQ(update.Installed(), update.Whole(before)) << "no file of the release half installed";
    EXPECT_EQ(engine::InstalledVersion(update.program_folder() + "_UPDNEW/"), std::nullopt) << "no version recorded";
    EXPECT_EQ(testing_support::ReadFile(outside + "lib.dll"), "outside bytes");
    const std::string log = update.RunLog();
    EXPECT_NE(log.find(">>Falha(09) Atualizar03\r\nRefused \"" + update.program_folder() + "_UPDTMP/Atualiza_Vexa/" +
                       c.swapped + "\": " + c.why + "\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(">>Falha(18) Atualizar04\r\nA instalação foi reposta na versão anterior: "), std::string::npos)
        << log;
  }
}

}  // namespace
