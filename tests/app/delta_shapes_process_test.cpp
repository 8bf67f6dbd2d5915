// Every shape a release may take, installed by the program as a process from what the maker's
// publish-release wrote: one installation of the earlier release takes the delta, another the
// package, and both end alike, byte for byte and mode for mode.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "tests/fixtures/installed_updater.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/release_tree.h"
#include "tests/fixtures/run_program.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/url_directory.h"

namespace {

using testing_support::Answer;
using testing_support::RecordedRequest;
namespace fs = std::filesystem;

// A path and a file's bytes with its mode, or a path ending with "/" for a folder.
using Tree = std::map<std::string, std::pair<std::string, unsigned>>;

// What the run brings and what it leaves besides the product's files: never compared.
const char* const kNotTheProducts[] = {"VexaUpdate", "VexaUpdate.ini", "VexaUpdate.lock", "VexaUpdate.bat",
                                       "7zz",        "Vexa.exe",       "Salva_Center"};

void Lay(const std::string& folder, const Tree& tree) {
  for (const auto& [path, file] : tree) {
    if (path.ends_with('/')) {
      fs::create_directories(folder + path);
    } else {
      testing_support::PutFile(folder, path, file.first);
      fs::permissions(folder + path, static_cast<fs::perms>(file.second));
    }
  }
}

// The earlier release installed (and recorded as installed), and the next published by
// publish-release in `www`, the delta served only when `by_delta`.
class PublishedUpdate {
 public:
  PublishedUpdate(const std::string& www, const Tree& before, bool by_delta)
      : www_(www),
        by_delta_(by_delta),
        publisher_([this](const RecordedRequest& r) { return Publish(r); }),
        directory_([this](const std::string& key) { return Entry(key); }) {
    testing_support::WriteFile(installed_.settings_file(), "[Remote]\nUrlDirectory=" + directory_.url() + "\n");
    Lay(installed_.program_folder(), before);
    testing_support::WriteFile(installed_.program_folder() + "_UPDNEW/versao_instalada.txt", "version=246\r\n");
  }

  testing_support::ProgramResult Run() const { return installed_.Run({"--run", "full"}); }

  // The product's files and folders as they are now, with their modes, the updater's own aside.
  Tree Installed() const {
    Tree tree;
    const std::string folder = installed_.program_folder();
    for (const auto& [path, content] : testing_support::ReleaseTree(folder)) {
      const std::string first = path.substr(0, path.find('/'));
      if (first.starts_with("_UPD") || first.starts_with("_update")) continue;
      bool theirs = false;
      for (const char* name : kNotTheProducts) theirs = theirs || first == name;
      if (theirs) continue;
      struct stat st {};
      EXPECT_EQ(::lstat((folder + path).c_str(), &st), 0) << path;
      if (content == "<folder>") {
        tree[path + "/"] = {"", 0};  // made by the replacement, not extracted
      } else {
        tree[path] = {content, st.st_mode & 0777};
      }
    }
    return tree;
  }

 private:
  Answer Publish(const RecordedRequest& request) const {
    const std::string target = request.Target();
    const bool delta = target.ends_with(".delta");
    if (!target.starts_with("/pub/") || (delta && !by_delta_)) return Answer::Full(404, "Not Found", {}, "");
    const std::string path = www_ + target.substr(5);
    if (!fs::is_regular_file(path)) return Answer::Full(404, "Not Found", {}, "");
    return Answer::Full(200, "OK", {}, testing_support::ReadFile(path));
  }
  std::string Entry(const std::string& key) const {
    if (key == "URLDOWNLOAD") return testing_support::UrlDirectory::Quoted(publisher_.Url("/pub/"));
    if (key == "URLDOWNLOADVEXA") return testing_support::UrlDirectory::Quoted(publisher_.Url("/pub/Atualiza_Vexa.7z"));
    if (key == "URLPOSTERROS") return testing_support::UrlDirectory::Quoted(publisher_.Url("/erros"));
    return "";
  }

  std::string www_;
  bool by_delta_;
  testing_support::InstalledUpdater installed_{{"Vexa.exe", "Salva_Center/SALVA.exe"}};
  testing_support::LoopbackHttpServer publisher_;
  testing_support::UrlDirectory directory_;
};

struct Shape {
  const char* name;
  Tree before;     // the installation, release 246
  Tree release;    // release 247
  Tree installed;  // the installation once 247 is in place
};

std::vector<Shape> Shapes() {
  const std::pair<std::string, unsigned> table{"table", 0644};
  return {
      {"a file that becomes a folder",
       {{"dados/relatorios", {"a file of the earlier release", 0644}}, {"dados/tabela.txt", table}},
       {{"dados/relatorios/mensal/modelo.fr3", {"monthly report", 0600}}, {"dados/tabela.txt", table}},
       {{"dados/", {}},
        {"dados/relatorios/", {}},
        {"dados/relatorios/mensal/", {}},
        {"dados/relatorios/mensal/modelo.fr3", {"monthly report", 0600}},
        {"dados/tabela.txt", table}}},
      {"a folder that becomes a file",
       {{"modulos/fiscal/nfe.dll", {"nfe 1", 0755}}, {"modulos/outro.dll", {"other 1", 0755}}},
       {{"modulos/fiscal", {"now a file", 0640}}, {"modulos/outro.dll", {"other 2", 0700}}},
       {{"modulos/", {}}, {"modulos/fiscal", {"now a file", 0640}}, {"modulos/outro.dll", {"other 2", 0700}}}},
      {"a file that becomes empty",
       {{"config.txt", {"settings of the earlier release", 0600}}},
       {{"config.txt", {"", 0644}}},
       {{"config.txt", {"", 0644}}}},
      {"an empty release folder",
       {{"leia-me.txt", {"read me 1", 0644}}},
       {{"leia-me.txt", {"read me 2", 0444}}, {"vazia/", {}}},
       {{"leia-me.txt", {"read me 2", 0444}}, {"vazia/", {}}}},
      // The package holds only the release's files: one it no longer has stays as it was.
      {"a release that only drops files",
       {{"a.txt", {"kept", 0644}}, {"b.txt", {"dropped", 0600}}},
       {{"a.txt", {"kept", 0644}}},
       {{"a.txt", {"kept", 0644}}, {"b.txt", {"dropped", 0600}}}},
      {"names with blanks and accented letters",
       {{"Relatórios/modelo ação.fr3", {"model 1", 0644}}},
       {{"Relatórios/modelo ação.fr3", {"model 2", 0600}}, {"Pasta com espaço/São Paulo ç.txt", {"sp", 0640}}},
       {{"Relatórios/", {}},
        {"Relatórios/modelo ação.fr3", {"model 2", 0600}},
        {"Pasta com espaço/", {}},
        {"Pasta com espaço/São Paulo ç.txt", {"sp", 0640}}}},
  };
}

TEST(DeltaShapesProcessTest, EveryShapeInstallsByTheDeltaAsByThePackage) {
  for (const Shape& s : Shapes()) {
    SCOPED_TRACE(s.name);
    testing_support::TempFolder work;
    Lay(work.path() + "246/", s.before);
    Lay(work.path() + "247/", s.release);
    const std::string www = work.path() + "www/";
    const auto published =
        testing_support::RunProgram({VEXA_PUBLISH_RELEASE, "--version", "247", "--release", work.path() + "247/",
                                     "--out", www, "--previous", "246=" + work.path() + "246/"},
                                    work.path());
    ASSERT_EQ(published.exit_code, 0) << published.out << published.err;

    PublishedUpdate by_delta(www, s.before, true), by_package(www, s.before, false);
    const auto delta_run = by_delta.Run();
    EXPECT_EQ(delta_run.exit_code, 0) << delta_run.out << delta_run.err;
    EXPECT_NE(delta_run.out.find("Pacote diferencial da versão 246 para a 247: "), std::string::npos) << delta_run.out;
    const auto package_run = by_package.Run();
    EXPECT_EQ(package_run.exit_code, 0) << package_run.out << package_run.err;
    EXPECT_NE(package_run.out.find("o pacote completo será baixado"), std::string::npos) << package_run.out;

    EXPECT_EQ(by_delta.Installed(), by_package.Installed());
    EXPECT_EQ(by_delta.Installed(), s.installed);
  }
}

}  // namespace
