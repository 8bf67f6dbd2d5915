// A package transfer cut off halfway, finished by the next run with Range and If-Range, against
// loopback servers that cut, resume, ignore ranges or change the package.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "engine/dtm_update.h"
#include "tests/fixtures/engine_doubles.h"
#include "tests/fixtures/engine_fixture.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/minisign_tool.h"
#include "tests/fixtures/package_publisher.h"
#include "tests/fixtures/scoped_variable.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/test_bytes.h"
#include "trust/file_sha256.h"

namespace {

using testing_support::Answer;
using testing_support::RandomBytes;
using testing_support::ReadFile;
using testing_support::RecordedRequest;
using testing_support::RecordingBar;
using testing_support::RecordingHost;
using testing_support::WriteFile;
namespace fs = std::filesystem;

std::string Sha256(const std::string& bytes) {
  trust::RunningSha256 sha;
  sha.Update(bytes.data(), bytes.size());
  return sha.HexSoFar();
}

// A raw chunked answer: the status line, these header lines, the body in one chunk.
Answer Chunked(int code, const std::vector<std::string>& headers, const std::string& body) {
  std::string head = "HTTP/1.1 " + std::to_string(code) + " Partial Content\r\nTransfer-Encoding: chunked\r\n";
  for (const std::string& line : headers) head += line + "\r\n";
  char size[32];
  std::snprintf(size, sizeof size, "%zx", body.size());
  Answer a;
  a.pieces.push_back({head + "\r\n" + size + "\r\n" + body + "\r\n0\r\n\r\n"});
  return a;
}

class PackageResumeTest : public testing_support::EngineFixture {
 protected:
  // A fresh engine for each run, as a new start of the program would make it.
  bool Download(RecordingBar* bar = nullptr, config::SignatureMode mode = config::SignatureMode::kWarn,
                const std::string& key = "") {
    config::Settings s;
    s.url_directory = publisher_.url_directory();
    s.signature_mode = mode;
    if (!key.empty()) s.signature_keys = {key};
    host_ = RecordingHost();
    engine::TdtmUpdate& engine = Restart(s);
    engine.SetRunMode(bar ? engine::RunMode::kWindow : engine::RunMode::kHeadless, bar);
    return engine.DownloadVEXA();
  }

  std::string Partial() { return app_ + "_UPDNEW/Atualiza_Vexa.7z.part"; }
  std::string Package() { return app_ + "_UPDNEW/Atualiza_Vexa.7z"; }

  // Run 1: the server announces the whole package and its validator, sends half and hangs up.
  void CutHalfway() {
    cut_next_ = true;
    EXPECT_FALSE(Download());
    ASSERT_EQ(host_.boxes.size(), 0u);
    const auto reports = publisher_.Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().at("erro").starts_with("ERRO-001\r\nDownload size:" + std::to_string(package_.size()) +
                                                      "\r\nDocument size:" + std::to_string(Half()) + "\r\n"))
        << reports.back().at("erro");
    EXPECT_EQ(ReadFile(app_ + "_UPDNEW/versao.txt"), "100\r\n");
    ASSERT_TRUE(fs::exists(Partial())) << "the bytes received are kept for the next run";
    EXPECT_EQ(fs::file_size(Partial()), Half());
    EXPECT_EQ(ReadFile(Partial() + ".info"), "url=" + publisher_.package_url() + "\r\nvalidator=" + etag_ +
                                                 "\r\nlength=" + std::to_string(package_.size()) +
                                                 "\r\nheld=" + std::to_string(Half()) +
                                                 "\r\ndigest=" + Sha256(package_.substr(0, Half())) + "\r\n");
  }

  std::size_t Half() const { return package_.size() / 2; }

  Answer Serve(const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string etag_line = "ETag: " + etag_;
    if (cut_next_) {
      cut_next_ = false;
      Answer a;
      a.pieces.push_back({"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(package_.size()) + "\r\n" + etag_line +
                          "\r\n\r\n" + package_.substr(0, Half())});
      return a;
    }
    const std::string range = r.Header("Range");
    if (!range.empty() && range_override_) return range_override_(std::stoul(range.substr(range.find('=') + 1)));
    if (!range.empty() && honour_range_ && r.Header("If-Range") == etag_) {
      if (range_status_ != 0) return Answer::Full(range_status_, "Odd", range_headers_, range_answer_);
      const std::size_t from = std::stoul(range.substr(range.find('=') + 1));
      return Answer::Full(206, "Partial Content",
                          {etag_line, "Content-Range: bytes " + std::to_string(from) + "-" +
                                          std::to_string(package_.size() - 1) + "/" + std::to_string(package_.size())},
                          package_.substr(from));
    }
    return Answer::Full(200, "OK", {etag_line}, package_);
  }

  testing_support::ScopedVariable computer_{"COMPUTERNAME", "CAIXA-01"};
  std::mutex mutex_;
  std::string package_ = RandomBytes(600 * 1024 + 3, 1);
  std::string etag_ = "\"v1\"";
  bool cut_next_ = false;
  bool honour_range_ = true;
  // When set, the answer to a range request.
  int range_status_ = 0;
  std::vector<std::string> range_headers_;
  std::string range_answer_;
  // When set, the answer to any range request, given the first byte asked for.
  std::function<Answer(std::size_t from)> range_override_;
  testing_support::PackagePublisher publisher_{[this](const RecordedRequest& r) { return Serve(r); }};
};

TEST_F(PackageResumeTest, ATransferCutHalfwayIsFinishedByTheNextRunWithRangeAndIfRange) {
  CutHalfway();
  // The run was killed after writing more than its record says: only the recorded bytes count.
  { std::ofstream(Partial(), std::ios::binary | std::ios::app) << "bytes the record does not vouch for"; }

  RecordingBar bar;
  ASSERT_TRUE(Download(&bar));
  EXPECT_TRUE(ReadFile(Package()) == package_);
  EXPECT_EQ(ReadFile(app_ + "_UPDNEW/versao.txt"), "247\r\n");
  EXPECT_FALSE(fs::exists(Partial()));
  EXPECT_FALSE(fs::exists(Partial() + ".info"));
  const auto requests = publisher_.PackageRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Range"), "");
  EXPECT_EQ(requests[1].Header("Range"), "bytes=" + std::to_string(Half()) + "-");
  EXPECT_EQ(requests[1].Header("If-Range"), etag_);
  // The bar counts the whole package and starts at the bytes already held.
  EXPECT_EQ(bar.max, static_cast<int>(package_.size()));
  ASSERT_FALSE(bar.positions.empty());
  // (The version file's three bytes move it first.)
  const auto first_moved = std::find_if(bar.positions.begin(), bar.positions.end(), [](int p) { return p > 3; });
  ASSERT_NE(first_moved, bar.positions.end());
  EXPECT_GE(*first_moved, static_cast<int>(Half()));
  EXPECT_EQ(bar.positions.back(), static_cast<int>(package_.size()));
}

// The record says how many bytes are held; the partial file decides whether that can be true. A
// record claiming more than the file holds is not believed (the next run starts from nothing); one
// claiming less is taken at its word, and the bytes beyond it are asked for again.
TEST_F(PackageResumeTest, TheHeldBytesAreNeverMoreThanThePartialFileHolds) {
  struct Case {
    const char* name;
    std::int64_t held_shift;  // the record's held bytes against the file's
    bool resumed;
  };
  for (const Case& c : {Case{"the record claims one byte more than the file holds", 1, false},
                        Case{"the record claims 1000 bytes fewer", -1000, true}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(app_ + "_UPDNEW");
    CutHalfway();
    const std::string info = ReadFile(Partial() + ".info");
    const std::string held = "held=" + std::to_string(Half());
    const auto claimed = static_cast<std::int64_t>(Half()) + c.held_shift;
    // The record stays whole and consistent in itself: its digest is that of the bytes it claims.
    const std::string claimed_bytes = package_.substr(0, static_cast<std::size_t>(claimed));
    WriteFile(Partial() + ".info", info.substr(0, info.find(held)) + "held=" + std::to_string(claimed) +
                                       "\r\ndigest=" + Sha256(claimed_bytes) + "\r\n");
    ASSERT_EQ(fs::file_size(Partial()), Half());

    const std::size_t before = publisher_.PackageRequests().size();
    ASSERT_TRUE(Download());
    EXPECT_TRUE(ReadFile(Package()) == package_);
    const auto requests = publisher_.PackageRequests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().Header("Range"), c.resumed ? "bytes=" + std::to_string(claimed) + "-" : "");
    EXPECT_FALSE(fs::exists(Partial()));
    EXPECT_FALSE(fs::exists(Partial() + ".info"));
  }
}

TEST_F(PackageResumeTest, AResumedSignedPackageIsVerifiedOverTheWholeFile) {
  testing_support::MinisignKeys maker(root_.path(), "maker");
  WriteFile(root_.path() + "published.7z", package_);
  publisher_.signature = maker.Sign(root_.path() + "published.7z",
                                    "version=247 size=" + std::to_string(package_.size()) + " expires=2099-12-31");
  cut_next_ = true;
  EXPECT_FALSE(Download(nullptr, config::SignatureMode::kRequire, maker.PublicKeyLine()));
  ASSERT_TRUE(fs::exists(Partial()));

  ASSERT_TRUE(Download(nullptr, config::SignatureMode::kRequire, maker.PublicKeyLine()));
  EXPECT_TRUE(ReadFile(Package()) == package_);
  ASSERT_EQ(host_.notes.size(), 1u);
  EXPECT_TRUE(host_.notes[0].starts_with("Assinatura verificada: chave " + maker.KeyId())) << host_.notes[0];
  EXPECT_EQ(publisher_.PackageRequests().back().Header("Range"), "bytes=" + std::to_string(Half()) + "-");
}

TEST_F(PackageResumeTest, AWholeAnswerToTheRangeRequestStartsOver) {
  struct Case {
    const char* name;
    bool honour_range;
    std::string new_etag;  // the package changed on the server meanwhile
  };
  for (const Case& c : {Case{"the server ignores Range", false, ""}, Case{"the validator changed", true, "\"v2\""}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(app_ + "_UPDNEW");
    etag_ = "\"v1\"";
    package_ = RandomBytes(600 * 1024 + 3, 1);
    honour_range_ = c.honour_range;
    CutHalfway();
    if (!c.new_etag.empty()) {
      etag_ = c.new_etag;
      package_ = RandomBytes(500 * 1024, 7);
    }
    const std::size_t before = publisher_.PackageRequests().size();
    ASSERT_TRUE(Download());
    EXPECT_TRUE(ReadFile(Package()) == package_);
    const auto requests = publisher_.PackageRequests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().Header("If-Range"), "\"v1\"") << "asked with the validator the bytes came with";
    EXPECT_FALSE(fs::exists(Partial()));
    EXPECT_FALSE(fs::exists(Partial() + ".info"));
  }
}

TEST_F(PackageResumeTest, AnyOtherFailureOfTheRangeRequestRemovesThePartialFile) {
  struct Case {
    const char* name;
    int status;
    std::vector<std::string> headers;
    std::string body;
    std::string message_start;
  };
  for (const Case& c : {
           Case{"an error status", 416, {}, "no such range", "ERRO-002\r\nResultCode:416\r\n"},
       }) {
    SCOPED_TRACE(c.name);
    fs::remove_all(app_ + "_UPDNEW");
    CutHalfway();
    range_status_ = c.status;
    range_headers_ = c.headers;
    range_answer_ = c.body;
    EXPECT_FALSE(Download());
    EXPECT_TRUE(publisher_.Reports().back().at("erro").starts_with(c.message_start))
        << publisher_.Reports().back().at("erro");
    EXPECT_FALSE(fs::exists(Partial()));
    EXPECT_FALSE(fs::exists(Partial() + ".info"));
    EXPECT_FALSE(fs::exists(Package()));
    range_status_ = 0;

    // So the next run starts from nothing.
    ASSERT_TRUE(Download());
    EXPECT_EQ(publisher_.PackageRequests().back().Header("Range"), "");
    EXPECT_TRUE(ReadFile(Package()) == package_);
  }
}

// A partial answer must be the exact rest of the held bytes, with the validator they came with,
// chunked or not: a server or cache that ignores If-Range would otherwise splice another package
// onto them. Nothing of such an answer is appended; the held bytes go and the whole package is
// asked for again in the same run.
TEST_F(PackageResumeTest, APartialAnswerThatDoesNotContinueTheHeldBytesStartsOverInTheSameRun) {
  struct Case {
    const char* name;
    bool chunked;
    std::string answer_etag;                          // the ETag line's value on the partial answer; empty: none
    bool package_changed;                             // the server holds another package of the same size now
    enum { kContinues, kAByteLater, kAtZero } start;  // where the range starts against the held bytes
  };
  const Case cases[] = {
      {"If-Range ignored, another ETag", false, "\"v2\"", true, Case::kContinues},
      {"If-Range ignored, another ETag, chunked", true, "\"v2\"", true, Case::kContinues},
      {"the same ETag, a range from elsewhere", false, "\"v1\"", false, Case::kAByteLater},
      {"the same ETag, chunked, a range from elsewhere", true, "\"v1\"", false, Case::kAByteLater},
      {"the same ETag, a range that starts over at byte 0", false, "\"v1\"", false, Case::kAtZero},
      {"the same ETag, chunked, a range that starts over at byte 0", true, "\"v1\"", false, Case::kAtZero},
      {"no validator", false, "", false, Case::kContinues},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(app_ + "_UPDNEW");
    range_override_ = nullptr;
    etag_ = "\"v1\"";
    package_ = RandomBytes(600 * 1024 + 3, 1);
    CutHalfway();
    if (c.package_changed) {
      etag_ = "\"v2\"";
      package_ = RandomBytes(600 * 1024 + 3, 9);
    }
    range_override_ = [this, &c](std::size_t from) {
      if (c.start == Case::kAByteLater) ++from;
      if (c.start == Case::kAtZero) from = 0;
      std::vector<std::string> headers = {"Content-Range: bytes " + std::to_string(from) + "-" +
                                          std::to_string(package_.size() - 1) + "/" + std::to_string(package_.size())};
      if (!c.answer_etag.empty()) headers.push_back("ETag: " + c.answer_etag);
      const std::string rest = package_.substr(from);
      return c.chunked ? Chunked(206, headers, rest) : Answer::Full(206, "Partial Content", headers, rest);
    };
    const std::size_t before = publisher_.PackageRequests().size();
    ASSERT_TRUE(Download());
    EXPECT_TRUE(ReadFile(Package()) == package_) << "the whole package, nothing spliced";
    const auto requests = publisher_.PackageRequests();
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests[before].Header("Range"), "bytes=" + std::to_string(Half()) + "-");
    EXPECT_EQ(requests[before + 1].Header("Range"), "") << "the second request asks for the whole package";
    EXPECT_FALSE(fs::exists(Partial()));
    EXPECT_FALSE(fs::exists(Partial() + ".info"));
  }
}

// The record vouches for the held bytes with their digest: a partial file changed or planted
// meanwhile, or a record without a digest, is not resumed, whatever the signature mode.
TEST_F(PackageResumeTest, APartialFileItsRecordDoesNotVouchForIsNotResumed) {
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"the held bytes changed",
       [this] {
         std::fstream f(Partial(), std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(100);
         f << "planted";
       }},
      {"a record without a digest",
       [this] {
         const std::string record = ReadFile(Partial() + ".info");
         WriteFile(Partial() + ".info", record.substr(0, record.find("digest=")));
       }},
      {"a record with another digest",
       [this] {
         const std::string record = ReadFile(Partial() + ".info");
         WriteFile(Partial() + ".info",
                   record.substr(0, record.find("digest=")) + "digest=" + Sha256("something else") + "\r\n");
       }},
  };
  for (const config::SignatureMode mode : {config::SignatureMode::kOff, config::SignatureMode::kWarn}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      fs::remove_all(app_ + "_UPDNEW");
      CutHalfway();
      c.plant();
      const std::size_t before = publisher_.PackageRequests().size();
      ASSERT_TRUE(Download(nullptr, mode));
      EXPECT_TRUE(ReadFile(Package()) == package_);
      const auto requests = publisher_.PackageRequests();
      ASSERT_EQ(requests.size(), before + 1);
      EXPECT_EQ(requests.back().Header("Range"), "") << "nothing held is trusted";
    }
  }
}

}  // namespace
