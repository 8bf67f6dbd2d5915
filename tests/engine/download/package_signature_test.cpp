// The package's signature, checked during the download against keys and signatures made here by
// the real minisign tool, with loopback servers for the directory, the package and the collector.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/dtm_update.h"
#include "platform/local_calendar.h"
#include "tests/fixtures/engine_doubles.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/minisign_tool.h"
#include "tests/fixtures/package_publisher.h"
#include "tests/fixtures/scoped_variable.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/todays_run_log.h"

namespace {

using config::SignatureMode;
using testing_support::Answer;
using testing_support::MinisignKeys;
using testing_support::PackagePublisher;
using testing_support::ReadFile;
using testing_support::RecordedRequest;
using testing_support::RecordingHost;
using testing_support::WriteFile;
namespace fs = std::filesystem;

// Steps from now in blocks of 24 hours and formats the local date as YYYY-MM-DD, the form the
// expires= term uses. Zero gives today, -1 yesterday and 30 the expiry that Terms() puts in.
std::string DateFromToday(int days) {
  const platform::LocalDateTime d = platform::ToLocal(std::chrono::system_clock::now() + std::chrono::hours(24 * days));
  // Ten characters and the terminator fit in 16 bytes for a four-digit year.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

// Each test arranges what is served through Publish, publisher_.signature and
// served_package_override_, runs Download, then checks the traces of that run with ExpectSuccess
// or ExpectFailure. The folder, the run log and the publisher's reports carry over between runs
// within one test, so a test that runs several downloads clears or counts them itself; only host_
// starts afresh each time.
class PackageSignatureTest : public testing_support::EngineFixture {
 protected:
  // The body runs after every member is built, so package_ can be filled here. The copy on disk is
  // what Publish signs, while the server answers from memory.
  PackageSignatureTest() {
    // 204807 bytes, so the package does not end on a 1024-byte boundary.
    package_ = std::string(200 * 1024 + 7, '\0');
    // A fixed pattern that is the same on every run: byte 0 is 0 and byte 1 is 0xEF, the low byte
    // of 2654435761 >> 11.
    for (std::size_t i = 0; i < package_.size(); ++i) package_[i] = static_cast<char>((i * 2654435761u) >> 11);
    WriteFile(root_.path() + "published.7z", package_);
  }

  // The trusted comment that passes all the checks: the published version, the real size and an
  // expiry 30 days ahead. The extra text is appended directly, so it has to bring its own leading
  // space.
  std::string Terms(const std::string& extra = "") const {
    return "version=247 size=" + std::to_string(package_.size()) + " expires=" + DateFromToday(30) + extra;
  }

  // Signs the published package as the maker would.
  void Publish(const MinisignKeys& keys, const std::string& comment, bool legacy = false) {
    // Signs the file on disk, never served_package_override_. That lets a test serve other bytes
    // under a signature that is good for the original ones.
    publisher_.signature = keys.Sign(root_.path() + "published.7z", comment, legacy);
  }

  // A run of the download in a fresh engine, as a new start of the program would make it.
  bool Download(config::SignatureMode mode, std::vector<std::string> keys = {}) {
    // Settings not named here keep their defaults.
    config::Settings s;
    s.url_directory = publisher_.url_directory();
    s.signature_mode = mode;
    // An empty list stands for the maker's key, so a test cannot ask for a run without keys
    // through this helper.
    s.signature_keys = keys.empty() ? std::vector<std::string>{maker_.PublicKeyLine()} : std::move(keys);
    // Cleared before the run so that the boxes and notes checked afterwards come from this run
    // alone.
    host_ = RecordingHost();
    return Restart(s).DownloadVEXA();
  }

  // Ends with a slash, so file names are appended to it as they are.
  std::string NewFolder() { return app_ + "_UPDNEW/"; }
  std::string PackagePath() { return NewFolder() + "Atualiza_Vexa.7z"; }
  std::string RunLog() const { return testing_support::TodaysRunLog(app_); }

  // The download's own failure road; gives the message.
  std::string ExpectFailure() {
    // This method returns a value, and gtest's ASSERT macros only work in void functions; hence
    // EXPECT here and an explicit return before boxes[0] is read.
    EXPECT_EQ(host_.boxes.size(), 1u);
    if (host_.boxes.size() != 1u) return {};
    // The box joins its heading and the message without a separator: "Falha ao fazer
    // downloadERRO-011..." becomes "ERRO-011...".
    const std::string message = host_.boxes[0].substr(std::string("Falha ao fazer download").size());
    const auto reports = publisher_.Reports();
    EXPECT_FALSE(reports.empty());
    // back() on an empty vector is undefined, and the EXPECT above does not stop the method.
    if (!reports.empty()) {
      EXPECT_EQ(reports.back().at("operacao"), "DownloadVEXA04");
      // Only the start is compared, because the report may carry more lines after the message.
      EXPECT_TRUE(reports.back().at("erro").starts_with(message + "\r\n"));
    }
    EXPECT_NE(RunLog().find(">>Falha(02) DownloadVEXA05\r\n" + message + "\r\n"), std::string::npos) << RunLog();
    // The version file must read 100, not the published 247, or a failed download would pass for a
    // finished one.
    EXPECT_EQ(ReadFile(NewFolder() + "versao.txt"), "100\r\n");
    EXPECT_FALSE(fs::exists(PackagePath()));
    EXPECT_FALSE(fs::exists(PackagePath() + ".part"));
    // Holds for failures over the signature, whose message closes with the signature's address
    // rather than the package's.
    EXPECT_TRUE(message.ends_with("\r\nUrl:" + publisher_.signature_url())) << message;
    return message;
  }

  // Requires that no earlier run in the same test has failed: reports pile up in the publisher,
  // and a failure also leaves text in the run log.
  void ExpectSuccess() {
    // boxes[0] is evaluated only when the expectation fails, which is when there is a box to read.
    EXPECT_TRUE(host_.boxes.empty()) << host_.boxes[0];
    // Compared inside EXPECT_TRUE so that a mismatch does not print two packages of 200 KB.
    EXPECT_TRUE(ReadFile(PackagePath()) == package_);
    EXPECT_EQ(ReadFile(NewFolder() + "versao.txt"), "247\r\n");
    EXPECT_TRUE(publisher_.Reports().empty());
    EXPECT_EQ(RunLog(), "");
  }

  testing_support::ScopedVariable computer_{"COMPUTERNAME", "CAIXA-01"};
  // Uses root_, which belongs to the base class and so exists before this member is built.
  MinisignKeys maker_{root_.path(), "maker"};
  std::string package_;
  // Empty means package_ is served, so an empty package cannot be served this way.
  std::string served_package_override_;
  // The handler reads the members when a request arrives, so a test can change them between runs
  // with the same server. Being declared last, the publisher is built after the members the
  // handler reads and destroyed before them.
  PackagePublisher publisher_{[this](const RecordedRequest&) {
    return Answer::Full(200, "OK", {}, served_package_override_.empty() ? package_ : served_package_override_);
  }};
};

TEST_F(PackageSignatureTest, AGoodSignatureOfEitherAlgorithmIsVerifiedBeforeThePackageIsKept) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
    Publish(maker_, Terms(), legacy);
    // Requests accumulate over both passes; this count marks where the current pass begins.
    const std::size_t before = publisher_.Requests().size();
    ASSERT_TRUE(Download(config::SignatureMode::kWarn));
    ExpectSuccess();
    const std::vector<std::string> targets = publisher_.Targets();
    // Compares the exact list from this pass on, which proves the order of the three requests and
    // that there was no fourth.
    EXPECT_EQ(std::vector<std::string>(targets.begin() + static_cast<std::ptrdiff_t>(before), targets.end()),
              (std::vector<std::string>{"/pub/versao.txt", PackagePublisher::kSignatureTarget,
                                        PackagePublisher::kPackageTarget}))
        << "the signature is fetched before the package";
    ASSERT_EQ(host_.notes.size(), 1u);
    EXPECT_EQ(host_.notes[0], "Assinatura verificada: chave " + maker_.KeyId() + ", \"" + Terms() + "\"");
    // Terms() without a policy term must not pin the requirement.
    EXPECT_FALSE(fs::exists(NewFolder() + "assinatura_exigida.txt"));
    // Otherwise the second pass could find the package left by the first and take it for its own.
    fs::remove(PackagePath());
  }
}

// The trusted comment is the publisher's text: on the terminal it is shown escaped.
TEST_F(PackageSignatureTest, TheTrustedCommentIsShownEscaped) {
  // An escape sequence that would clear a terminal, followed by the bell character.
  Publish(maker_, Terms(" note=\x1b[2J\x07"));
  ASSERT_TRUE(Download(config::SignatureMode::kWarn)) << (host_.boxes.empty() ? "" : host_.boxes[0]);
  ASSERT_EQ(host_.notes.size(), 1u);
  // The doubled backslashes stand for literal text: the note shows \x1B and \x07 as four printable
  // characters each.
  EXPECT_EQ(host_.notes[0],
            "Assinatura verificada: chave " + maker_.KeyId() + ", \"" + Terms(" note=\\x1B[2J\\x07") + "\"");
}

// Each case publishes something wrong beside the package; the download must fail on its own road
// with the message that names what was wrong.
TEST_F(PackageSignatureTest, WhateverIsWrongWithThePublishedSignatureFailsTheDownload) {
  // A valid key pair that Download is never given, so its signatures are well formed but come from
  // an unknown key.
  MinisignKeys stranger(root_.path(), "stranger");
  const std::string size = std::to_string(package_.size());
  // expected_start is computed when the table is built, arrange only when its case runs. The
  // expected text can therefore use only values known beforehand, not what arrange publishes.
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string expected_start;
  };
  // Each case is wrong in one respect so that its own error is the one reported. In the last, the
  // signed size is 67108865, one byte over the limit, while the served package has 204807 bytes:
  // the refusal must come from the signed size, not from what was received.
  const std::vector<Case> cases = {
      {"tampered package (one byte)",
       [&] {
         // Signed first, then one bit of the middle byte is flipped in the served copy. The size
         // still agrees, so only the signature can catch the change.
         Publish(maker_, Terms());
         served_package_override_ = package_;
         served_package_override_[package_.size() / 2] ^= 0x01;
       },
       "ERRO-011\r\nSignature does not verify: the package's bytes do not match\r\nKey id:" + maker_.KeyId() + "\r\n"},
      {"signature by another key", [&] { Publish(stranger, Terms()); },
       "ERRO-012\r\nUnknown key id:" + stranger.KeyId() + "\r\n"},
      {"another published version",
       [&] { Publish(maker_, "version=246 size=" + size + " expires=" + DateFromToday(30)); },
       "ERRO-013\r\nSigned version:246\r\nPublished version:247\r\n"},
      {"another size",
       [&] {
         // Signs 204808 for a package of 204807 bytes; the signature itself verifies and only the
         // size term disagrees.
         Publish(maker_, "version=247 size=" + std::to_string(package_.size() + 1) + " expires=" + DateFromToday(30));
       },
       "ERRO-014\r\nSigned size:" + std::to_string(package_.size() + 1) + "\r\nReceived size:" + size + "\r\n"},
      {"expired yesterday", [&] { Publish(maker_, "version=247 size=" + size + " expires=" + DateFromToday(-1)); },
       "ERRO-015\r\nExpires:" + DateFromToday(-1) + "\r\nToday:" + DateFromToday(0) + "\r\n"},
      {"a comment without the terms", [&] { Publish(maker_, "timestamp:1 file:Atualiza_Vexa.7z"); },
       "ERRO-013\r\nSigned version:\r\nPublished version:247\r\n"},
      {"trusted comment edited after signing",
       [&] {
         // The edited version 999 also differs from the published 247, yet ERRO-011 is expected
         // and not ERRO-013: the comment must be proved genuine before its terms are read.
         Publish(maker_, Terms());
         const std::size_t at = publisher_.signature->find("version=247");
         publisher_.signature->replace(at, 11, "version=999");
       },
       "ERRO-011\r\nSignature does not verify: trusted comment not signed by the key\r\n"},
      {"half a signature", [&] { publisher_.signature = "untrusted comment: signature from minisign secret key\n"; },
       "ERRO-011\r\nSignature does not verify: malformed, fewer than four lines\r\n"},
      {"a legacy signature of a package too large to hold whole",
       [&] { Publish(maker_, "version=247 size=67108865 expires=" + DateFromToday(30), true); },
       "ERRO-011\r\nSignature does not verify: a legacy signature (not prehashed) covers the package's bytes "
       "themselves, which would have to be read whole into memory; a package of more than 67108864 bytes must "
       "be signed prehashed (minisign's default, without -l)\r\nSigned size:67108865\r\nKey id:" +
           maker_.KeyId() + "\r\n"},
  };
  // The real secret key made for this test, read so that the messages can be searched for it.
  const std::string secret = ReadFile(root_.path() + "maker/key.sec");
  // Skips the first line of the key file and takes 40 characters of the second, enough to
  // recognise a leak.
  const std::string secret_line = secret.substr(secret.find('\n') + 1, 40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Everything the previous case left is cleared before arrange, which may set the override
    // again.
    served_package_override_.clear();
    fs::remove_all(NewFolder());
    fs::remove(app_ + testing_support::TodaysRunLogName());
    c.arrange();
    // Reports cannot be cleared like the files, so the case checks that exactly one was added.
    const std::size_t reports_before = publisher_.Reports().size();
    EXPECT_FALSE(Download(config::SignatureMode::kWarn));
    // Stops the test here, since the next line reads boxes[0].
    ASSERT_EQ(host_.boxes.size(), 1u);
    const std::string message = host_.boxes[0].substr(std::string("Falha ao fazer download").size());
    EXPECT_TRUE(message.starts_with(c.expected_start)) << message;
    EXPECT_TRUE(message.ends_with("\r\nUrl:" + publisher_.signature_url())) << message;
    EXPECT_EQ(message.find(secret_line), std::string::npos) << "no part of a secret key";
    EXPECT_EQ(publisher_.Reports().size(), reports_before + 1);
    EXPECT_EQ(publisher_.Reports().back().at("operacao"), "DownloadVEXA04");
    EXPECT_NE(RunLog().find(">>Falha(02) DownloadVEXA05\r\n" + message + "\r\n"), std::string::npos);
    EXPECT_EQ(ReadFile(NewFolder() + "versao.txt"), "100\r\n");
    EXPECT_FALSE(fs::exists(PackagePath()));
    EXPECT_FALSE(fs::exists(PackagePath() + ".part"));
    EXPECT_FALSE(fs::exists(NewFolder() + "assinatura_exigida.txt"));
  }
}

// A signature is good through its expiry day, in the local zone: the day after, it is not.
TEST_F(PackageSignatureTest, ASignatureExpiresAfterItsLastDayNotOnIt) {
  struct Case {
    int expires_in_days;
    bool accepted;
  };
  // The refused case has to stay last: ExpectSuccess demands that no report was ever sent in this
  // test.
  for (const Case& c : {Case{0, true}, Case{1, true}, Case{-1, false}}) {  // (a failure sends a report)
    SCOPED_TRACE("expires in " + std::to_string(c.expires_in_days) + " day(s)");
    fs::remove_all(NewFolder());
    fs::remove(app_ + testing_support::TodaysRunLogName());
    const std::string expires = DateFromToday(c.expires_in_days);
    Publish(maker_, "version=247 size=" + std::to_string(package_.size()) + " expires=" + expires);
    EXPECT_EQ(Download(config::SignatureMode::kWarn), c.accepted);
    if (c.accepted) {
      ExpectSuccess();
    } else {
      EXPECT_TRUE(ExpectFailure().starts_with("ERRO-015\r\nExpires:" + expires + "\r\nToday:" + DateFromToday(0)));
    }
  }
}

// The steps share one publisher and build on each other. All the runs that must succeed come
// before the first failing one, because ExpectSuccess accepts no earlier report or log text.
TEST_F(PackageSignatureTest, WithoutASignatureEachModeDoesWhatItSays) {
  // off: nothing is asked for and nothing said.
  ASSERT_TRUE(Download(config::SignatureMode::kOff));
  ExpectSuccess();
  // The full list since the test began, so it must be checked before any other run.
  EXPECT_EQ(publisher_.Targets(), (std::vector<std::string>{"/pub/versao.txt", PackagePublisher::kPackageTarget}));
  EXPECT_TRUE(host_.notes.empty());

  // warn: asked for, missing, the update goes on; only a note, no log line and no report.
  fs::remove(PackagePath());
  ASSERT_TRUE(Download(config::SignatureMode::kWarn));
  ExpectSuccess();
  ASSERT_EQ(host_.notes.size(), 1u);
  EXPECT_EQ(host_.notes[0],
            "Aviso: o pacote não tem assinatura publicada (ResultCode:404 LastError:0); "
            "o download segue sem verificação");

  // A server that answers any address with a page of its own has published no signature either.
  fs::remove(PackagePath());
  // A status of 200 whose body is not a signature. Warn mode treats it as nothing published and
  // goes on, while require mode reports it as malformed, ERRO-011, rather than missing, ERRO-010.
  publisher_.signature = "<html>Page not found</html>";
  ASSERT_TRUE(Download(config::SignatureMode::kWarn));
  ExpectSuccess();
  ASSERT_EQ(host_.notes.size(), 1u);
  EXPECT_TRUE(host_.notes[0].starts_with("Aviso: o pacote não tem assinatura publicada (ResultCode:200 "));
  EXPECT_FALSE(Download(config::SignatureMode::kRequire));
  EXPECT_TRUE(
      host_.boxes.at(0).starts_with("Falha ao fazer downloadERRO-011\r\nSignature does not verify: "
                                    "malformed, fewer than four lines\r\n"))
      << host_.boxes[0];
  // With no signature set, the publisher answers 404 for its address again.
  publisher_.signature.reset();
  // The failed run left its own log and folder; they are removed so that ExpectFailure judges only
  // the next run.
  fs::remove_all(NewFolder());
  fs::remove(app_ + testing_support::TodaysRunLogName());

  // require: missing fails the download, and the package is not even asked for.
  const std::size_t before = publisher_.Requests().size();
  EXPECT_FALSE(Download(config::SignatureMode::kRequire));
  EXPECT_EQ(ExpectFailure(),
            "ERRO-010\r\nSignature missing\r\nResultCode:404\r\nResultString:Not Found\r\n"
            "LastError:0\r\nLastErrorDesc:\r\nUrl:" +
                publisher_.signature_url());
  const auto requests = publisher_.Requests();
  // Two requests, the version file and the signature; the package would have been a third.
  ASSERT_EQ(requests.size(), before + 2);
  EXPECT_EQ(requests.back().Target(), PackagePublisher::kSignatureTarget);
}

TEST_F(PackageSignatureTest, ASignedRequirePolicyIsPinnedForTheNextRuns) {
  // A signature that asks for the policy but does not verify pins nothing.
  Publish(maker_, Terms(" policy=require"));
  // One extra byte makes the package 204808 bytes against the signed 204807, so the download fails
  // although its comment asks for the policy.
  served_package_override_ = package_ + "x";
  EXPECT_FALSE(Download(config::SignatureMode::kWarn));
  EXPECT_FALSE(fs::exists(NewFolder() + "assinatura_exigida.txt"));

  // The signature is unchanged; only the served bytes are right again, so it is verification that
  // creates the pin.
  served_package_override_.clear();
  ASSERT_TRUE(Download(config::SignatureMode::kWarn));
  EXPECT_TRUE(fs::exists(NewFolder() + "assinatura_exigida.txt"));

  // The next start of the program, in warn mode, with the signature gone: required now.
  publisher_.signature.reset();
  // The pin outweighs the warn setting: without it, a missing signature would only leave a note.
  EXPECT_FALSE(Download(config::SignatureMode::kWarn));
  EXPECT_TRUE(host_.boxes.at(0).find("ERRO-010\r\nSignature missing\r\n") != std::string::npos) << host_.boxes[0];

  // Off is the administrator's explicit word: nothing is fetched, the pin stays for later.
  ASSERT_TRUE(Download(config::SignatureMode::kOff));
  EXPECT_TRUE(fs::exists(NewFolder() + "assinatura_exigida.txt"));
}

TEST_F(PackageSignatureTest, TheKeyIdPicksTheKeyAmongSeveral) {
  MinisignKeys second(root_.path(), "second");
  Publish(second, Terms());
  // The signing key is second in the list, so an engine that tried only the first key would fail
  // here.
  ASSERT_TRUE(Download(config::SignatureMode::kRequire, {maker_.PublicKeyLine(), second.PublicKeyLine()}));
  ExpectSuccess();
  ASSERT_EQ(host_.notes.size(), 1u);
  EXPECT_TRUE(host_.notes[0].starts_with("Assinatura verificada: chave " + second.KeyId())) << host_.notes[0];

  // ExpectFailure requires that no package is present, and the successful run above left one.
  fs::remove(PackagePath());
  // A malformed key in the settings fails the download with an error that quotes the entry,
  // instead of being skipped.
  EXPECT_FALSE(Download(config::SignatureMode::kRequire, {"not a key"}));
  EXPECT_TRUE(ExpectFailure().starts_with(
      "ERRO-016\r\n[Signature] PublicKeys: \"not a key\" is not a minisign public key\r\n"));
}

// A signature stays valid until it expires, so a server may replay an older signed package with
// its old version file. Every verified version is recorded; one below the highest recorded fails
// with its own message, the same version again passes.
TEST_F(PackageSignatureTest, AnOlderSignedVersionThanOneVerifiedHereIsRefused) {
  // The folder is kept through the whole test, unlike in the others, because the record under test
  // lives in it.
  Publish(maker_, Terms());
  const std::string floor = NewFolder() + "versao_verificada.txt";
  ASSERT_TRUE(Download(SignatureMode::kWarn));
  ExpectSuccess();
  EXPECT_EQ(ReadFile(floor), "version=247\r\n");
  fs::remove(PackagePath());
  // 247 is not below the recorded 247, so it passes; only a lower version is refused.
  ASSERT_TRUE(Download(SignatureMode::kWarn)) << "the same version again is a run repeated";
  // The refused runs below never fetch a package, so one left here would make ExpectFailure fail.
  fs::remove(PackagePath());

  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string lines;
  };
  // The published version stays 247 and only the record changes. The second case ends in the
  // letter O, not a zero. A record that cannot be read must refuse the download, as treating it as
  // absent would let an older version through.
  const std::vector<Case> cases = {
      {"version 250 was verified before", [&] { WriteFile(floor, "version=250\r\n"); },
       "Signed version:247\r\nHighest version verified here:250\r\n"},
      {"a record that is not one", [&] { WriteFile(floor, "version=25O\r\n"); },
       "Signed version:247\r\nHighest version verified here: unknown (\"" + floor +
           "\" is not a record of the highest version verified)\r\n"},
      {"a folder instead of the record",
       [&] {
         // A directory cannot be created where a file of that name exists, so the file goes first.
         fs::remove(floor);
         fs::create_directory(floor);
       },
       "Signed version:247\r\nHighest version verified here: unknown (\"" + floor +
           "\" is not a record of the highest version verified)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    const std::size_t before = publisher_.PackageRequests().size();
    EXPECT_FALSE(Download(SignatureMode::kWarn));
    // Compared whole, so the message can hold nothing beyond the code, the two version lines and
    // the address.
    EXPECT_EQ(ExpectFailure(), "ERRO-017\r\n" + c.lines + "Url:" + publisher_.signature_url());
    EXPECT_EQ(publisher_.PackageRequests().size(), before) << "refused before any byte of the package";
    // remove_all because the record may be a folder by now; it also clears the place for the next
    // case.
    fs::remove_all(floor);
  }
}

}  // namespace
