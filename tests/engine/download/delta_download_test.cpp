// A run that asks for a delta from the installed version before the package: the release rebuilt
// from it, and every way a delta can be wrong falling back to the package in the same run, the
// installation untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>

#include "engine/dtm_update.h"
#include "tests/fixtures/archive_maker.h"
#include "tests/fixtures/delta_maker.h"
#include "tests/fixtures/engine_doubles.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/minisign_tool.h"
#include "tests/fixtures/package_publisher.h"
#include "tests/fixtures/release_tree.h"
#include "tests/fixtures/scoped_variable.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::Answer;
using testing_support::DeltaMaker;
using testing_support::FileLikeBytes;
using testing_support::ReadFile;
using testing_support::RecordedRequest;
using testing_support::RecordingHost;
using testing_support::WriteFile;
namespace fs = std::filesystem;

constexpr const char* kDeltaTarget = "/pkg/Atualiza.7z.246-247.delta";

// Release 246 is installed; release 247 changes the library, adds a file and drops one.
struct Releases {
  std::string library_246 = FileLikeBytes(200 * 1024, 1);
  std::string library_247 = [this] {
    std::string b = library_246;
    b.replace(1000, 12, "version 247!");
    return b + "a few bytes more";
  }();
  std::string readme = "read me\n";
  std::string added = FileLikeBytes(3000, 7);
  std::string dropped = "only in 246\n";
};

class DeltaDownloadTest : public testing_support::EngineFixture {
 public:
  const std::string& App() const { return app_; }
  void SetUp() override {
    ASSERT_TRUE(maker_.available());
    // The installed release 246, recorded as installed.
    WriteFile(app_ + "bin/lib.so", r_.library_246);
    WriteFile(app_ + "LEIAME.txt", r_.readme);
    WriteFile(app_ + "old.txt", r_.dropped);
    WriteFile(app_ + "_UPDNEW/versao_instalada.txt", "version=246\r\n");
    // The package of release 247, as 7-Zip packs it.
    const std::string tree = root_.path() + "pack/";
    WriteFile(tree + "Atualiza_Vexa/bin/lib.so", r_.library_247);
    WriteFile(tree + "Atualiza_Vexa/LEIAME.txt", r_.readme);
    WriteFile(tree + "Atualiza_Vexa/novo/added.dat", r_.added);
    ASSERT_EQ(maker_.Run(tree, "a -mx1 package.7z Atualiza_Vexa").exit_code, 0);
    package_ = ReadFile(tree + "package.7z");
    delta_ = Good().Text();
  }

  DeltaMaker Good() const {
    DeltaMaker d(246, 247);
    d.Folder("bin").Folder("novo");
    d.Patch("bin/lib.so", r_.library_246, r_.library_247);
    d.Same("LEIAME.txt", r_.readme);
    d.Whole("novo/added.dat", r_.added);
    return d;
  }

  // DownloadVEXA and Extrair7Z of a fresh engine, as a full run has them.
  bool DownloadAndExtract(config::SignatureMode mode = config::SignatureMode::kOff, const std::string& key = "") {
    config::Settings s;
    s.url_directory = publisher_.url_directory();
    s.signature_mode = mode;
    if (!key.empty()) s.signature_keys = {key};
    host_ = RecordingHost();
    engine::TdtmUpdate& engine = Restart(s);
    engine.SetRunMode(engine::RunMode::kHeadless, nullptr);
    return engine.DownloadVEXA() && engine.Extrair7Z();
  }

  bool Noted(const std::string& start) const {
    return std::any_of(host_.notes.begin(), host_.notes.end(),
                       [&](const std::string& n) { return n.starts_with(start); });
  }

  // What the extraction folder holds is release 247 whole, and the installation is as it was.
  void ExpectRelease247AndInstallationUntouched() {
    const std::string top = app_ + "_UPDTMP/Atualiza_Vexa/";
    EXPECT_TRUE(ReadFile(top + "bin/lib.so") == r_.library_247);
    EXPECT_EQ(ReadFile(top + "LEIAME.txt"), r_.readme);
    EXPECT_TRUE(ReadFile(top + "novo/added.dat") == r_.added);
    EXPECT_FALSE(fs::exists(top + "old.txt"));
    EXPECT_EQ(ReadFile(app_ + "_UPDNEW/versao.txt"), "247\r\n");
    EXPECT_TRUE(ReadFile(app_ + "bin/lib.so") == r_.library_246);
    EXPECT_EQ(ReadFile(app_ + "old.txt"), r_.dropped);
    EXPECT_TRUE(fs::is_empty(app_ + "_UPDNEW/reconstrucao")) << "nothing of a rebuild stays behind";
  }

  Answer Serve(const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (r.Target() != kDeltaTarget) {
      if (delta_signature_ && r.Target() == std::string(kDeltaTarget) + ".minisig") {
        return Answer::Full(200, "OK", {}, *delta_signature_);
      }
      return Answer::Full(404, "Not Found", {}, "");
    }
    if (!delta_served_) return Answer::Full(404, "Not Found", {}, "<html>no such file</html>");
    if (while_the_delta_is_asked_for_) while_the_delta_is_asked_for_();
    if (r.Header("If-None-Match") == "\"d1\"") return Answer::Full(304, "Not Modified", {"ETag: \"d1\""}, "");
    return Answer::Full(200, "OK", {"ETag: \"d1\""}, delta_);
  }

  std::size_t Requests(const std::string& target) const {
    const auto targets = publisher_.Targets();
    return static_cast<std::size_t>(std::count(targets.begin(), targets.end(), target));
  }

  testing_support::ScopedVariable computer_{"COMPUTERNAME", "CAIXA-01"};
  testing_support::ArchiveMaker maker_;
  Releases r_;
  std::mutex mutex_;
  std::string package_;
  std::string delta_;
  bool delta_served_ = true;
  // What happens to the program folder while the delta is being fetched (the server's thread).
  std::function<void()> while_the_delta_is_asked_for_;
  std::optional<std::string> delta_signature_;
  testing_support::PackagePublisher publisher_{
      [this](const RecordedRequest&) { return Answer::Full(200, "OK", {"ETag: \"p1\""}, package_); }};
  // Set after the publisher: its other targets are this test's.
  bool wired_ = [this] {
    publisher_.other = [this](const RecordedRequest& r) { return std::optional<Answer>(Serve(r)); };
    return true;
  }();
};

TEST_F(DeltaDownloadTest, TheReleaseIsRebuiltFromTheInstalledFilesAndTheDeltaWithoutThePackage) {
  ASSERT_TRUE(DownloadAndExtract());
  ExpectRelease247AndInstallationUntouched();
  EXPECT_EQ(publisher_.PackageRequests().size(), 0u);
  EXPECT_EQ(Requests(kDeltaTarget), 1u);
  EXPECT_TRUE(Noted("Pacote diferencial da versão 246 para a 247: " + std::to_string(delta_.size()) +
                    " bytes baixados; 3 arquivos refeitos (1 corrigidos, 1 inteiros, 1 iguais)"));

  // A night with nothing new published, once 247 is installed: the delta is asked for with its
  // validator, and the release kept from it is checked again instead of fetching anything.
  WriteFile(app_ + "_UPDNEW/versao_instalada.txt", "version=247\r\n");
  ASSERT_TRUE(DownloadAndExtract());
  EXPECT_TRUE(Noted("Pacote diferencial inalterado no servidor: a versão 247 guardada foi conferida"))
      << testing::PrintToString(host_.notes);
  EXPECT_EQ(publisher_.PackageRequests().size(), 0u);
  EXPECT_EQ(Requests(kDeltaTarget), 2u);
  ExpectRelease247AndInstallationUntouched();
}

// Every way a delta can fail leaves the package to be downloaded in the same run, with no report,
// and the installation as it was.
TEST_F(DeltaDownloadTest, AnyTroubleWithTheDeltaFallsBackToThePackageInTheSameRun) {
  struct Case {
    const char* name;
    std::function<void(DeltaDownloadTest&)> arrange;
  };
  const Case cases[] = {
      {"none published (404)", [](DeltaDownloadTest& t) { t.delta_served_ = false; }},
      {"a page in its place", [](DeltaDownloadTest& t) { t.delta_ = "<html>" + std::string(100000, 'x') + "</html>"; }},
      {"a manifest whose digest is wrong",
       [](DeltaDownloadTest& t) {
         DeltaMaker d(246, 247);
         d.Folder("bin").Folder("novo").Patch("bin/lib.so", t.r_.library_246, t.r_.library_247);
         d.Same("LEIAME.txt", t.r_.readme);
         d.Line("whole 644 3000 " + std::string(64, 'a') + " - 3000 novo/added.dat", t.r_.added);
         t.delta_ = d.Text();
       }},
      {"a patch against another base",
       [](DeltaDownloadTest& t) { WriteFile(t.App() + "bin/lib.so", FileLikeBytes(200 * 1024, 2)); }},
      {"a truncated delta", [](DeltaDownloadTest& t) { t.delta_.resize(t.delta_.size() - 10); }},
      {"a path leaving the package folder",
       [](DeltaDownloadTest& t) { t.delta_ = t.Good().Whole("../../evil.txt", "evil").Text(); }},
      {"a delta from another version",
       [](DeltaDownloadTest& t) {
         DeltaMaker d(245, 247);
         d.Same("LEIAME.txt", t.r_.readme);
         t.delta_ = d.Text();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string installed_library = ReadFile(app_ + "bin/lib.so");
    c.arrange(*this);
    const std::string arranged_library = ReadFile(app_ + "bin/lib.so");
    const std::size_t asked_before = publisher_.PackageRequests().size();
    ASSERT_TRUE(DownloadAndExtract());
    EXPECT_EQ(publisher_.PackageRequests().size(), asked_before + 1);
    EXPECT_TRUE(Noted("Pacote diferencial da versão 246 para a 247 não usado ("));
    EXPECT_TRUE(publisher_.Reports().empty());
    EXPECT_TRUE(ReadFile(app_ + "bin/lib.so") == arranged_library);
    EXPECT_FALSE(fs::exists(app_ + "evil.txt"));
    EXPECT_FALSE(fs::exists(root_.path() + "evil.txt"));
    EXPECT_FALSE(fs::exists(app_ + "_UPDNEW/delta_guardado.txt"));
    WriteFile(app_ + "bin/lib.so", installed_library);
    ExpectRelease247AndInstallationUntouched();
    // The next case starts as this one did.
    fs::remove_all(app_ + "_UPDNEW/Atualiza_Vexa.7z");
    fs::remove_all(app_ + "_UPDNEW/pacote_guardado.txt");
    fs::remove_all(app_ + "_UPDTMP");
    WriteFile(app_ + "_UPDNEW/versao_instalada.txt", "version=246\r\n");
    delta_ = Good().Text();
    delta_served_ = true;
  }
}

// With signing on, a delta is used only under a signature that verifies and names the version it
// applies to; anything else leaves the (signed) package to be downloaded.
TEST_F(DeltaDownloadTest, UnderSigningOnlyADeltaSignedForItsFromVersionIsUsed) {
  testing_support::MinisignKeys maker(root_.path(), "maker");
  WriteFile(root_.path() + "package.7z", package_);
  WriteFile(root_.path() + "delta", delta_);
  const std::string package_size = std::to_string(package_.size());
  const std::string delta_size = std::to_string(delta_.size());
  publisher_.signature =
      maker.Sign(root_.path() + "package.7z", "version=247 size=" + package_size + " expires=2099-12-31");
  struct Case {
    const char* name;
    std::optional<std::string> comment;  // none: no signature published for the delta
    bool used;
  };
  const Case cases[] = {
      {"signed for 246", "from=246 version=247 size=" + delta_size + " expires=2099-12-31", true},
      {"not signed", std::nullopt, false},
      {"signed as a package", "version=247 size=" + delta_size + " expires=2099-12-31", false},
      {"signed from another version", "from=245 version=247 size=" + delta_size + " expires=2099-12-31", false},
      {"signed for another size", "from=246 version=247 size=12 expires=2099-12-31", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delta_signature_ =
        c.comment ? std::optional<std::string>(maker.Sign(root_.path() + "delta", *c.comment)) : std::nullopt;
    const std::size_t asked_before = publisher_.PackageRequests().size();
    ASSERT_TRUE(DownloadAndExtract(config::SignatureMode::kRequire, maker.PublicKeyLine()));
    EXPECT_EQ(publisher_.PackageRequests().size(), asked_before + (c.used ? 0 : 1));
    EXPECT_EQ(Noted("Pacote diferencial da versão 246 para a 247: "), c.used);
    ExpectRelease247AndInstallationUntouched();
    fs::remove_all(app_ + "_UPDNEW/Atualiza_Vexa.7z");
    fs::remove_all(app_ + "_UPDNEW/pacote_guardado.txt");
    fs::remove_all(app_ + "_UPDNEW/delta_guardado.txt");
    fs::remove_all(app_ + "_UPDTMP");
  }
}

}  // namespace

// Where a signature is looked for but not required, an unsigned delta stands in for the package
// only when the package is unsigned too: a signature taken off the delta gets nothing past a
// signed package.
TEST_F(DeltaDownloadTest, UnderWarnAnUnsignedDeltaIsUsedOnlyWhenThePackageIsUnsignedToo) {
  testing_support::MinisignKeys maker(root_.path(), "maker");
  WriteFile(root_.path() + "package.7z", package_);
  for (const bool package_signed : {false, true}) {
    SCOPED_TRACE(package_signed ? "the package signed" : "the package unsigned");
    publisher_.signature = package_signed
                               ? std::optional<std::string>(maker.Sign(
                                     root_.path() + "package.7z",
                                     "version=247 size=" + std::to_string(package_.size()) + " expires=2099-12-31"))
                               : std::nullopt;
    const std::size_t asked_before = publisher_.PackageRequests().size();
    ASSERT_TRUE(DownloadAndExtract(config::SignatureMode::kWarn, maker.PublicKeyLine()));
    EXPECT_EQ(publisher_.PackageRequests().size(), asked_before + (package_signed ? 1 : 0));
    EXPECT_EQ(Noted("Pacote diferencial da versão 246 para a 247: "), !package_signed);
    ExpectRelease247AndInstallationUntouched();
    fs::remove_all(app_ + "_UPDNEW/Atualiza_Vexa.7z");
    fs::remove_all(app_ + "_UPDNEW/pacote_guardado.txt");
    fs::remove_all(app_ + "_UPDNEW/delta_guardado.txt");
    fs::remove_all(app_ + "_UPDTMP");
  }
}

// A folder on the rebuild's way swapped for a link while the delta downloads (long after the run's
// start check) is neither emptied, filled nor read: the delta is not used, and the package follows.
TEST_F(DeltaDownloadTest, AFolderSwappedForALinkDuringTheDownloadIsNeitherFilledNorRead) {
  const std::string outside = root_.path() + "outside/";
  const auto swap_for_link = [this, outside](const std::string& folder) {
    fs::create_directories(app_ + folder);
    fs::rename(app_ + folder, app_ + folder + ".moved");
    fs::create_directory_symlink(outside, app_ + folder);
  };
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      // Before, the release was rebuilt into the folder the link led to.
      {"the rebuild folder", [&] { swap_for_link("_UPDNEW/reconstrucao"); }},
      // Before, the earlier release's file was read there as the patch's base.
      {"the kept copy of the earlier release", [&] { swap_for_link("_UPDTMP/Atualiza_Vexa"); }},
      {"a folder of the installed release", [&] { swap_for_link("bin"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(outside);
    // What lies outside could pass for the earlier release; the installed base does not.
    testing_support::PutFile(outside, "bin/lib.so", r_.library_246);
    testing_support::PutFile(outside, "left alone.txt", "not the updater's");
    const auto outside_before = testing_support::ReleaseTree(outside);
    const std::string installed_library = ReadFile(app_ + "bin/lib.so");
    WriteFile(app_ + "bin/lib.so", "no base of a patch");
    while_the_delta_is_asked_for_ = c.plant;
    const std::size_t asked_before = publisher_.PackageRequests().size();

    config::Settings s;
    s.url_directory = publisher_.url_directory();
    host_ = RecordingHost();
    engine::TdtmUpdate& engine = Restart(s);
    engine.SetRunMode(engine::RunMode::kHeadless, nullptr);
    EXPECT_TRUE(engine.DownloadVEXA());
    EXPECT_TRUE(Noted("Pacote diferencial da versão 246 para a 247 não usado ("))
        << testing::PrintToString(host_.notes);
    EXPECT_EQ(publisher_.PackageRequests().size(), asked_before + 1);
    EXPECT_EQ(testing_support::ReleaseTree(outside), outside_before);
    EXPECT_TRUE(publisher_.Reports().empty());

    // The next case starts as this one did.
    while_the_delta_is_asked_for_ = nullptr;
    for (const char* folder : {"_UPDNEW/reconstrucao", "_UPDTMP/Atualiza_Vexa", "bin"}) {
      if (fs::is_symlink(app_ + folder)) {
        fs::remove(app_ + folder);
        fs::rename(app_ + folder + ".moved", app_ + folder);
      }
    }
    WriteFile(app_ + "bin/lib.so", installed_library);
    fs::remove_all(app_ + "_UPDNEW/Atualiza_Vexa.7z");
    fs::remove_all(app_ + "_UPDNEW/pacote_guardado.txt");
    fs::remove_all(app_ + "_UPDTMP");
  }
}

// The rebuilt release swapped for a link between the download and the extraction is not taken:
// the extraction fails, and nothing of what the link leads to becomes the release.
TEST_F(DeltaDownloadTest, ARebuiltReleaseSwappedForALinkBeforeTheExtractionIsNotTaken) {
  const std::string outside = root_.path() + "outside/";
  testing_support::PutFile(outside, "Atualiza_Vexa/bin/lib.so", "not release 247");
  config::Settings s;
  s.url_directory = publisher_.url_directory();
  engine::TdtmUpdate& engine = Restart(s);
  engine.SetRunMode(engine::RunMode::kHeadless, nullptr);
  ASSERT_TRUE(engine.DownloadVEXA());
  ASSERT_TRUE(Noted("Pacote diferencial da versão 246 para a 247: ")) << testing::PrintToString(host_.notes);
  fs::rename(app_ + "_UPDNEW/reconstrucao", root_.path() + "moved");
  fs::create_directory_symlink(outside, app_ + "_UPDNEW/reconstrucao");

  EXPECT_FALSE(engine.Extrair7Z());
  EXPECT_FALSE(fs::exists(app_ + "_UPDTMP/Atualiza_Vexa/bin/lib.so"));
  EXPECT_EQ(ReadFile(outside + "Atualiza_Vexa/bin/lib.so"), "not release 247");
  const std::string log = RunLog();
  EXPECT_NE(log.find("Falha(03) Extrair7Z"), std::string::npos) << log;
  EXPECT_NE(log.find("it is a link or junction on its way"), std::string::npos) << log;
}
