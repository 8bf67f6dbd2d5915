// The release a delta rebuilds is the release the package extracts to, byte for byte and mode for
// mode: both published by the maker's own command from the same release folder, one installation
// taking the delta (the real rebuild) and one the package (the real 7-Zip), over random pairs of
// releases and over every shape a release can take from the one before.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dtm_update.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/package_publisher.h"
#include "tests/fixtures/run_program.h"
#include "tests/fixtures/scoped_variable.h"
#include "tests/fixtures/test_bytes.h"

namespace {

using testing_support::Answer;
using testing_support::FileLikeBytes;
using testing_support::ReadFile;
using testing_support::RecordedRequest;
using testing_support::WriteFile;
namespace fs = std::filesystem;

constexpr const char* kDeltaTarget = "/pkg/Atualiza.7z.246-247.delta";

// One entry of a release: a folder, or a file with its bytes; and its permission bits.
struct Entry {
  bool folder = false;
  std::string bytes;
  unsigned mode = 0644;
  bool operator==(const Entry&) const = default;
};
// A release by "/"-separated path below its top folder.
using Release = std::map<std::string, Entry>;

Entry Folder(unsigned mode = 0755) { return {true, {}, mode}; }
Entry File(std::string bytes, unsigned mode = 0644) { return {false, std::move(bytes), mode}; }

void PrintTo(const Entry& e, std::ostream* os) {
  *os << (e.folder ? "<folder>" : std::to_string(e.bytes.size()) + " bytes") << " mode " << std::oct << e.mode
      << std::dec;
}

// Writes the release below `folder` (made when missing), each entry with its mode; a folder's
// mode is set once what it holds is written.
void WriteRelease(const std::string& folder, const Release& release) {
  for (const auto& [path, entry] : release) {
    if (entry.folder) {
      fs::create_directories(folder + path);
    } else {
      fs::create_directories(fs::path(folder + path).parent_path());
      WriteFile(folder + path, entry.bytes);
      fs::permissions(folder + path, static_cast<fs::perms>(entry.mode));
    }
  }
  for (auto it = release.rbegin(); it != release.rend(); ++it) {
    if (it->second.folder) fs::permissions(folder + it->first, static_cast<fs::perms>(it->second.mode));
  }
}

// What lies below a folder, each entry with its permission bits as the system has them.
Release TreeOf(const std::string& folder) {
  Release tree;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    const std::string path = item.path().lexically_relative(folder).string();
    struct stat st {};
    if (::lstat(item.path().c_str(), &st) != 0) ADD_FAILURE() << "cannot look at " << path;
    tree[path] = S_ISDIR(st.st_mode) ? Folder(st.st_mode & 0777) : File(ReadFile(item.path()), st.st_mode & 0777);
  }
  return tree;
}

// What 7-Zip gives a release's entries under a umask: a file its bits less the umask's, a folder
// its bits with its owner's rights, less the umask's.
Release AsExtracted(Release release, unsigned mask) {
  for (auto& [path, entry] : release) entry.mode = (entry.folder ? entry.mode | 0700 : entry.mode) & ~mask & 0777;
  return release;
}

// The process's umask for one test, given back after it.
class ScopedUmask {
 public:
  explicit ScopedUmask(unsigned mask) : before_(::umask(static_cast<mode_t>(mask))) {}
  ~ScopedUmask() { ::umask(before_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t before_;
};

class DeltaAgainstPackageTest : public testing_support::EngineFixture {
 protected:
  // Release 246 installed in the program folder (and recorded as installed), 247 published by
  // publish-release with a delta from 246. The publisher's output.
  std::string Publish(const Release& installed, const Release& published) {
    const std::string old_release = Fresh("release-246/"), new_release = Fresh("release-247/");
    WriteRelease(old_release, installed);
    WriteRelease(new_release, published);
    fs::remove_all(www_);
    const auto run = testing_support::RunProgram({VEXA_PUBLISH_RELEASE, "--version", "247", "--release", new_release,
                                                  "--out", www_, "--previous", "246=" + old_release},
                                                 root_.path());
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    Uninstall();
    WriteRelease(app_, installed);
    installed_ = installed;
    return run.out;
  }

  // The extraction folder's release after a download and extraction, by the delta or the package.
  Release InstallBy(bool delta) {
    fs::remove_all(app_ + "_UPDTMP");
    fs::remove_all(app_ + "_UPDNEW");
    WriteFile(app_ + "_UPDNEW/versao_instalada.txt", "version=246\r\n");
    serve_delta_ = delta;
    config::Settings s;
    s.url_directory = publisher_.url_directory();
    host_ = testing_support::RecordingHost();
    engine::TdtmUpdate& engine = Restart(s);
    engine.SetRunMode(engine::RunMode::kHeadless, nullptr);
    const std::size_t asked = publisher_.PackageRequests().size();
    EXPECT_TRUE(engine.DownloadVEXA() && engine.Extrair7Z()) << testing::PrintToString(host_.notes);
    const bool by_delta = std::any_of(host_.notes.begin(), host_.notes.end(), [](const std::string& n) {
      return n.starts_with("Pacote diferencial da versão 246 para a 247: ");
    });
    EXPECT_EQ(by_delta, delta) << testing::PrintToString(host_.notes);
    EXPECT_EQ(publisher_.PackageRequests().size(), asked + (delta ? 0 : 1));
    return TreeOf(app_ + "_UPDTMP/Atualiza_Vexa/");
  }

  // Installs by the delta and by the package and compares the two: each must be the published
  // release as 7-Zip extracts it under the umask.
  void ExpectTheSameInstallation(const Release& installed, const Release& published, unsigned mask) {
    const ScopedUmask umask(mask);
    Publish(installed, published);
    const Release by_package = InstallBy(false);
    const Release by_delta = InstallBy(true);
    EXPECT_EQ(by_delta, by_package);
    EXPECT_EQ(by_package, AsExtracted(published, mask));
  }

  std::string Fresh(const std::string& name) {
    fs::remove_all(root_.path() + name);
    return root_.path() + name;
  }

  // The release installed before goes, the program folder's own files stay.
  void Uninstall() {
    for (const auto& [path, entry] : installed_) fs::remove_all(app_ + path);
  }

  Answer ServeFile(const std::string& name) {
    const std::string path = www_ + name;
    if (!fs::exists(path)) return Answer::Full(404, "Not Found", {}, "");
    return Answer::Full(200, "OK", {}, ReadFile(path));
  }

  testing_support::ScopedVariable computer_{"COMPUTERNAME", "CAIXA-01"};
  std::string www_ = root_.path() + "www/";
  Release installed_;
  bool serve_delta_ = true;
  testing_support::PackagePublisher publisher_{
      [this](const RecordedRequest&) { return ServeFile("Atualiza_Vexa.7z"); }};
  bool wired_ = [this] {
    publisher_.other = [this](const RecordedRequest& r) -> std::optional<Answer> {
      if (r.Target() != kDeltaTarget || !serve_delta_) return std::nullopt;
      return ServeFile("Atualiza_Vexa.7z.246-247.delta");
    };
    return true;
  }();
};

// Names a Windows installation holds, blanks and letters beyond ASCII among them, none two of
// which differ in letter case only.
const char* const kNames[] = {"Vexa.exe", "lib.dll", "Relat\xc3\xb3rios", "a b.txt",   "A\xc3\xa7\xc3\xa3o",
                              "dados",    "s.sql",   "Leia-me.txt",       "sub pasta", "\xc3\xa7.ini"};
const unsigned kFileModes[] = {0600, 0644, 0640, 0755, 0700, 0444, 0664, 0750, 0400, 0711};
const unsigned kFolderModes[] = {0755, 0700, 0750, 0775, 0555, 0711};
const unsigned kUmasks[] = {022, 077, 027, 002, 0};

// Random releases, the same for the same seed on every machine.
class RandomReleases {
 public:
  explicit RandomReleases(unsigned seed) : random_(seed) {}

  Release First() {
    Release release;
    const int count = Between(3, 10);
    for (int i = 0; i < count; ++i) {
      const std::string folder = Between(0, 2) == 0 ? std::string() : Name() + "/";
      const std::string path = folder + Name();
      if (!folder.empty() && !FitsAsFolder(release, folder.substr(0, folder.size() - 1))) continue;
      if (!FitsAsFile(release, path)) continue;
      if (!folder.empty()) release[folder.substr(0, folder.size() - 1)] = Folder(FolderMode());
      release[path] = File(Bytes(), FileMode());
    }
    if (release.empty()) release["Vexa.exe"] = File(Bytes(), FileMode());
    return release;
  }

  // The next release: files kept, changed, emptied, removed, turned into folders; folders turned
  // into files; new files and empty folders; modes changed.
  Release Next(const Release& before) {
    Release after = before;
    for (const auto& [path, entry] : before) {
      if (!after.contains(path)) continue;  // below a folder that became a file
      const int roll = Between(0, 99);
      if (entry.folder) {
        if (roll < 10) {
          RemoveBelow(after, path);
          after[path] = File(Bytes(), FileMode());
        } else if (roll < 30) {
          after[path].mode = FolderMode();
        }
        continue;
      }
      if (roll < 25) {
        after[path].bytes = Changed(entry.bytes);
      } else if (roll < 35) {
        after.erase(path);
      } else if (roll < 42) {
        after[path].bytes.clear();
      } else if (roll < 48) {
        after[path] = Folder(FolderMode());
        after[path + "/" + Name()] = File(Bytes(), FileMode());
      }
      if (roll >= 60 && roll < 80 && after.contains(path)) after[path].mode = FileMode();
    }
    for (int i = Between(0, 3); i > 0; --i) {
      const std::string path = Name();
      if (FitsAsFile(after, path)) after[path] = Between(0, 3) == 0 ? Folder(FolderMode()) : File(Bytes(), FileMode());
    }
    if (std::none_of(after.begin(), after.end(), [](const auto& e) { return !e.second.folder; })) {
      if (FitsAsFile(after, "novo.txt")) after["novo.txt"] = File(Bytes(), FileMode());
    }
    return after;
  }

  unsigned Umask() { return kUmasks[Between(0, static_cast<int>(std::size(kUmasks)) - 1)]; }

 private:
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::string Name() { return kNames[Between(0, static_cast<int>(std::size(kNames)) - 1)]; }
  unsigned FileMode() { return kFileModes[Between(0, static_cast<int>(std::size(kFileModes)) - 1)]; }
  unsigned FolderMode() { return kFolderModes[Between(0, static_cast<int>(std::size(kFolderModes)) - 1)]; }
  std::string Bytes() {
    const int kind = Between(0, 9);
    const std::size_t size = kind == 0 ? 0 : kind < 7 ? Between(1, 4000) : Between(40'000, 120'000);
    return FileLikeBytes(size, static_cast<unsigned>(random_()));
  }
  // A few bytes rewritten and some added: a patch is worth making.
  std::string Changed(std::string bytes) {
    if (bytes.empty()) return FileLikeBytes(Between(1, 3000), static_cast<unsigned>(random_()));
    bytes.replace(static_cast<std::size_t>(Between(0, static_cast<int>(bytes.size()) - 1)), 8, "changed!");
    return bytes + FileLikeBytes(Between(0, 500), static_cast<unsigned>(random_()));
  }
  static bool FitsAsFile(const Release& release, const std::string& path) {
    if (release.contains(path)) return false;
    const auto below = release.lower_bound(path + "/");
    return below == release.end() || !below->first.starts_with(path + "/");
  }
  static bool FitsAsFolder(const Release& release, const std::string& path) {
    const auto it = release.find(path);
    return it == release.end() || it->second.folder;
  }
  static void RemoveBelow(Release& release, const std::string& path) {
    for (auto it = release.lower_bound(path + "/"); it != release.end() && it->first.starts_with(path + "/");) {
      it = release.erase(it);
    }
  }

  std::mt19937 random_;
};

TEST_F(DeltaAgainstPackageTest, OverRandomReleasePairsTheDeltaInstallsWhatThePackageDoes) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    RandomReleases releases(seed);
    const Release installed = releases.First();
    const Release published = releases.Next(installed);
    const unsigned mask = releases.Umask();
    std::ostringstream trace;
    trace << "seed " << seed << ", umask " << std::oct << mask;
    SCOPED_TRACE(trace.str());
    ExpectTheSameInstallation(installed, published, mask);
  }
}

// Each shape a release can take from the one before is published with a delta, which the maker
// is told of, and the delta rebuilds what the package holds.
TEST_F(DeltaAgainstPackageTest, EveryShapeOfARelease) {
  const std::string library = FileLikeBytes(60'000, 5);
  const Release base = {{"Vexa.exe", File(library, 0755)},
                        {"Relat\xc3\xb3rios", Folder()},
                        {"Relat\xc3\xb3rios/venda.fr3", File("report", 0644)},
                        {"Leia-me.txt", File("notes", 0644)},
                        {"logs", Folder(0700)}};
  struct Case {
    const char* name;
    Release installed, published;
    std::string printed;  // what the maker is told of the delta, beside its counts
  };
  Release file_to_folder = base, folder_to_file = base, emptied = base, empty_folder = base, removes = base,
          names = base;
  file_to_folder.erase("Leia-me.txt");
  file_to_folder["Leia-me.txt"] = Folder();
  file_to_folder["Leia-me.txt/pt.txt"] = File("notas", 0600);
  folder_to_file.erase("Relat\xc3\xb3rios/venda.fr3");
  folder_to_file["Relat\xc3\xb3rios"] = File("now a file", 0640);
  emptied["Leia-me.txt"].bytes.clear();
  empty_folder["Novos relat\xc3\xb3rios"] = Folder(0750);
  removes.erase("Leia-me.txt");
  removes.erase("Relat\xc3\xb3rios/venda.fr3");
  names["A\xc3\xa7\xc3\xa3o e caf\xc3\xa9"] = Folder();
  names["A\xc3\xa7\xc3\xa3o e caf\xc3\xa9/r\xc3\xa9sum\xc3\xa9 final.txt"] = File("texto", 0444);
  const Case cases[] = {
      {"a file that becomes a folder", base, file_to_folder, "1 file becomes a folder (Leia-me.txt)"},
      {"a folder that becomes a file", base, folder_to_file, "1 folder becomes a file (Relat\xc3\xb3rios)"},
      {"a file that becomes empty", base, emptied, "1 file becomes empty (Leia-me.txt)"},
      {"an empty release folder", base, empty_folder, ""},
      {"a release that only removes files", base, removes,
       "2 files removed (Leia-me.txt, Relat\xc3\xb3rios/venda.fr3)"},
      {"names with blanks and letters beyond ASCII", base, names, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedUmask umask(022);
    const std::string printed = Publish(c.installed, c.published);
    EXPECT_NE(printed.find("A client of version 246 downloads "), std::string::npos) << printed;
    if (!c.printed.empty()) {
      EXPECT_NE(printed.find("changes of shape: " + c.printed), std::string::npos) << printed;
    }
    const Release by_delta = InstallBy(true);
    EXPECT_EQ(by_delta, InstallBy(false));
    EXPECT_EQ(by_delta, AsExtracted(c.published, 022));
  }
}

}  // namespace
