// The package kept from an earlier run, asked for again only if it changed: conditional requests
// against loopback servers that answer 304, ignore the validators, or answer 304 unasked.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>

#include "engine/dtm_update.h"
#include "tests/fixtures/engine_doubles.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/minisign_tool.h"
#include "tests/fixtures/package_publisher.h"
#include "tests/fixtures/scoped_variable.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/test_bytes.h"

namespace {

using testing_support::Answer;
using testing_support::RandomBytes;
using testing_support::ReadFile;
using testing_support::RecordedRequest;
using testing_support::RecordingHost;
using testing_support::WriteFile;
namespace fs = std::filesystem;

constexpr const char* kLastModified = "Wed, 16 Dec 2026 21:00:00 GMT";

class PackageReuseTest : public testing_support::EngineFixture {
 protected:
  // A fresh engine for each run, as a new start of the program would make it.
  bool Download(bool reuse = true, config::SignatureMode mode = config::SignatureMode::kWarn,
                const std::string& key = "") {
    config::Settings s;
    s.url_directory = publisher_.url_directory();
    s.signature_mode = mode;
    s.reuse_unchanged_package = reuse;
    if (!key.empty()) s.signature_keys = {key};
    host_ = RecordingHost();
    engine::TdtmUpdate& engine = Restart(s);
    engine.SetRunMode(engine::RunMode::kHeadless, nullptr);
    return engine.DownloadVEXA();
  }

  std::string Package() { return app_ + "_UPDNEW/Atualiza_Vexa.7z"; }
  std::string Record() { return app_ + "_UPDNEW/pacote_guardado.txt"; }

  bool Reused() const {
    return std::any_of(host_.notes.begin(), host_.notes.end(),
                       [](const std::string& n) { return n.starts_with("Pacote inalterado no servidor"); });
  }

  RecordedRequest LastPackageRequest() const {
    const auto requests = publisher_.PackageRequests();
    return requests.empty() ? RecordedRequest{} : requests.back();
  }

  Answer Serve(const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> validators;
    if (send_etag_) validators.push_back("ETag: " + etag_);
    validators.push_back(std::string("Last-Modified: ") + kLastModified);
    const bool etag_matches = send_etag_ && r.Header("If-None-Match") == etag_;
    const bool date_matches = !send_etag_ && r.Header("If-Modified-Since") == kLastModified;
    const bool conditional = !r.Header("If-None-Match").empty() || !r.Header("If-Modified-Since").empty();
    if (failing_) return Answer::Full(500, "Internal Server Error", {}, "down");
    if (always_304_ || (conditional && any_conditional_304_) ||
        (honour_validators_ && (etag_matches || date_matches))) {
      return Answer::Full(304, "Not Modified", validators, "");
    }
    return Answer::Full(200, "OK", validators, package_);
  }

  testing_support::ScopedVariable computer_{"COMPUTERNAME", "CAIXA-01"};
  std::mutex mutex_;
  std::string package_ = RandomBytes(300 * 1024 + 7, 1);
  std::string etag_ = "\"v1\"";
  bool send_etag_ = true;
  bool honour_validators_ = true;
  bool always_304_ = false;
  // A cache that calls anything it holds unchanged, whatever validators it is asked with.
  bool any_conditional_304_ = false;
  bool failing_ = false;
  testing_support::PackagePublisher publisher_{[this](const RecordedRequest& r) { return Serve(r); }};
};

TEST_F(PackageReuseTest, AnUnchangedPackageIsAskedForWithItsValidatorsAndReusedWithoutATransfer) {
  ASSERT_TRUE(Download());
  EXPECT_EQ(LastPackageRequest().Header("If-None-Match"), "");
  EXPECT_FALSE(Reused());
  const std::string record = ReadFile(Record());
  EXPECT_NE(record.find("etag=\"v1\"\r\n"), std::string::npos) << record;
  EXPECT_NE(record.find(std::string("last-modified=") + kLastModified + "\r\n"), std::string::npos) << record;

  WriteFile(app_ + "_UPDNEW/versao.txt", "1\r\n");
  ASSERT_TRUE(Download());
  const RecordedRequest asked = LastPackageRequest();
  EXPECT_EQ(asked.Header("If-None-Match"), etag_);
  EXPECT_EQ(asked.Header("If-Modified-Since"), kLastModified);
  EXPECT_TRUE(Reused());
  EXPECT_TRUE(ReadFile(Package()) == package_);
  EXPECT_EQ(ReadFile(app_ + "_UPDNEW/versao.txt"), "247\r\n");
  EXPECT_EQ(publisher_.PackageRequests().size(), 2u);
  EXPECT_TRUE(fs::exists(Record()));
}

// Whatever the kept package cannot vouch for is fetched whole, and the plain request (no
// validator at all) goes out when reuse is turned off.
TEST_F(PackageReuseTest, WhatTheKeptPackageCannotVouchForIsFetchedWhole) {
  struct Case {
    const char* name;
    std::function<void(const std::string& package, const std::string& record)> between;  // after the first run
    bool reuse;
    bool conditional;  // the second request carries validators
  };
  const Case cases[] = {
      {"bytes of the kept package changed",
       [](const std::string& p, const std::string&) { WriteFile(p, RandomBytes(300 * 1024 + 7, 9)); }, true, false},
      {"the kept package cut short", [](const std::string& p, const std::string&) { fs::resize_file(p, 1000); }, true,
       false},
      {"the record gone", [](const std::string&, const std::string& r) { fs::remove(r); }, true, false},
      {"the record names another address",
       [](const std::string&, const std::string& record) {
         std::string r = ReadFile(record);
         r.replace(r.find("url=") + 4, 4, "hxxp");
         WriteFile(record, r);
       },
       true, false},
      {"a validator that would end its header line",
       [](const std::string&, const std::string& record) {
         std::string r = ReadFile(record);
         r.replace(r.find("etag=") + 5, 0, "\"x\"\rX-Injected: 1\r\n");
         WriteFile(record, r);
       },
       true, false},
      {"the record kept for another version",
       [](const std::string&, const std::string& record) {
         std::string r = ReadFile(record);
         r.replace(r.find("version=247"), 11, "version=246");
         WriteFile(record, r);
       },
       true, false},
      {"reuse turned off", [](const std::string&, const std::string&) {}, false, false},
      {"everything in place", [](const std::string&, const std::string&) {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(app_ + "_UPDNEW");
    ASSERT_TRUE(Download());
    c.between(Package(), Record());
    ASSERT_TRUE(Download(c.reuse));
    const RecordedRequest asked = LastPackageRequest();
    EXPECT_EQ(asked.Header("If-None-Match").empty(), !c.conditional);
    EXPECT_EQ(asked.Header("If-Modified-Since").empty(), !c.conditional);
    EXPECT_EQ(asked.Header("X-Injected"), "");
    EXPECT_EQ(Reused(), c.conditional);
    EXPECT_TRUE(ReadFile(Package()) == package_);
    EXPECT_EQ(fs::exists(Record()), c.reuse);
  }
}

TEST_F(PackageReuseTest, AServerThatIgnoresTheValidatorsSendsThePackageAgainAndItIsTaken) {
  ASSERT_TRUE(Download());
  honour_validators_ = false;
  package_ = RandomBytes(200 * 1024, 5);
  etag_ = "\"v2\"";
  ASSERT_TRUE(Download());
  EXPECT_FALSE(Reused());
  EXPECT_TRUE(ReadFile(Package()) == package_);
  EXPECT_NE(ReadFile(Record()).find("etag=\"v2\""), std::string::npos);
}

// A night the server fails costs the kept package nothing: the next night offers it again.
TEST_F(PackageReuseTest, AFailedExchangeLeavesTheKeptPackageForTheNextRun) {
  ASSERT_TRUE(Download());
  failing_ = true;
  EXPECT_FALSE(Download());
  EXPECT_TRUE(ReadFile(Package()) == package_);
  EXPECT_TRUE(fs::exists(Record()));
  failing_ = false;
  ASSERT_TRUE(Download());
  EXPECT_EQ(LastPackageRequest().Header("If-None-Match"), etag_);
  EXPECT_TRUE(Reused());
}

TEST_F(PackageReuseTest, ALastModifiedDateAloneIsAskedWithIfModifiedSince) {
  send_etag_ = false;
  ASSERT_TRUE(Download());
  ASSERT_TRUE(Download());
  const RecordedRequest asked = LastPackageRequest();
  EXPECT_EQ(asked.Header("If-None-Match"), "");
  EXPECT_EQ(asked.Header("If-Modified-Since"), kLastModified);
  EXPECT_TRUE(Reused());
}

// A 304 for a package this installation does not hold is no package: the download fails as any
// answer that is not a success does, and nothing is installed from it.
TEST_F(PackageReuseTest, ANotModifiedAnswerForAPackageNotHeldFailsTheDownload) {
  always_304_ = true;
  EXPECT_FALSE(Download());
  EXPECT_FALSE(fs::exists(Package()));
  EXPECT_EQ(ReadFile(app_ + "_UPDNEW/versao.txt"), "100\r\n");
  const auto reports = publisher_.Reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_TRUE(reports.back().at("erro").starts_with("ERRO-002\r\nResultCode:304\r\n")) << reports.back().at("erro");
}

// A package kept for 247 is never offered for 248, in any signature mode: a cache that answers
// "not modified" to whatever it is asked gets a plain request, and 248 is downloaded whole.
TEST_F(PackageReuseTest, APackageKeptForOneVersionIsNotOfferedForTheNextInAnySignatureMode) {
  testing_support::MinisignKeys maker(root_.path(), "maker");
  const std::string older = RandomBytes(300 * 1024 + 7, 21);
  const std::string newer = RandomBytes(280 * 1024 + 3, 22);
  // The maker's signature of a release, as the require mode needs it.
  const auto sign = [&](const std::string& bytes, const std::string& version) {
    WriteFile(root_.path() + "published.7z", bytes);
    return maker.Sign(root_.path() + "published.7z",
                      "version=" + version + " size=" + std::to_string(bytes.size()) + " expires=2099-12-31");
  };
  for (const config::SignatureMode mode :
       {config::SignatureMode::kOff, config::SignatureMode::kWarn, config::SignatureMode::kRequire}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const bool signs = mode == config::SignatureMode::kRequire;
    fs::remove_all(app_ + "_UPDNEW");
    publisher_.version = "247";
    package_ = older;
    etag_ = "\"v1\"";
    any_conditional_304_ = false;
    publisher_.signature = signs ? std::optional<std::string>(sign(older, "247")) : std::nullopt;
    ASSERT_TRUE(Download(true, mode, maker.PublicKeyLine()));
    ASSERT_NE(ReadFile(Record()).find("version=247\r\n"), std::string::npos);

    publisher_.version = "248";
    package_ = newer;
    etag_ = "\"v2\"";
    any_conditional_304_ = true;
    publisher_.signature = signs ? std::optional<std::string>(sign(newer, "248")) : std::nullopt;
    ASSERT_TRUE(Download(true, mode, maker.PublicKeyLine()));
    const RecordedRequest asked = LastPackageRequest();
    EXPECT_EQ(asked.Header("If-None-Match"), "");
    EXPECT_EQ(asked.Header("If-Modified-Since"), "");
    EXPECT_FALSE(Reused());
    EXPECT_TRUE(ReadFile(Package()) == newer);
    EXPECT_EQ(ReadFile(app_ + "_UPDNEW/versao.txt"), "248\r\n");
    EXPECT_NE(ReadFile(Record()).find("version=248\r\n"), std::string::npos);
  }
}

// Without a published version nothing can say which one the kept package is: it is not offered,
// not even for a package kept when the version was not known either.
TEST_F(PackageReuseTest, APackageIsNotOfferedWhenThePublishedVersionIsUnknown) {
  publisher_.version = "";
  ASSERT_TRUE(Download());
  ASSERT_NE(ReadFile(Record()).find("version=0\r\n"), std::string::npos);
  any_conditional_304_ = true;
  ASSERT_TRUE(Download());
  EXPECT_EQ(LastPackageRequest().Header("If-None-Match"), "");
  EXPECT_FALSE(Reused());
  EXPECT_TRUE(ReadFile(Package()) == package_);
}

// The signature rules hold for a reused package as for a fresh one: a signature published for
// another version refuses the kept bytes, which then go.
TEST_F(PackageReuseTest, AReusedPackageIsCheckedAgainstTheSignaturePublishedNow) {
  testing_support::MinisignKeys maker(root_.path(), "maker");
  WriteFile(root_.path() + "published.7z", package_);
  const std::string size = std::to_string(package_.size());
  publisher_.signature = maker.Sign(root_.path() + "published.7z", "version=247 size=" + size + " expires=2099-12-31");
  ASSERT_TRUE(Download(true, config::SignatureMode::kRequire, maker.PublicKeyLine()));
  ASSERT_TRUE(Download(true, config::SignatureMode::kRequire, maker.PublicKeyLine()));
  EXPECT_TRUE(Reused());
  EXPECT_TRUE(std::any_of(host_.notes.begin(), host_.notes.end(),
                          [](const std::string& n) { return n.starts_with("Assinatura verificada"); }));

  publisher_.signature = maker.Sign(root_.path() + "published.7z", "version=246 size=" + size + " expires=2099-12-31");
  EXPECT_FALSE(Download(true, config::SignatureMode::kRequire, maker.PublicKeyLine()));
  EXPECT_FALSE(Reused());
  EXPECT_FALSE(fs::exists(Package()));
  EXPECT_FALSE(fs::exists(Record()));
}

}  // namespace
