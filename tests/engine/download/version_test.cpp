/*
 * Exercises how the engine reads the published version number, keeps the downloaded one in
 * versao.txt and strips text down to its digits. For the published number, the directory answers
 * with an address and the engine asks that address for versao.txt, so a test sets published_,
 * version_ or version_host_ before it calls GetVersaoSITE. It then checks the number returned
 * against the requests the server saw, the pauses recorded and the reports left at the collector.
 * The local-number tests work on the file below sPastaNova instead, and expect the same reporting
 * when it cannot be read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/dtm_update.h"
#include "engine/run_log.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/reporting_engine_fixture.h"
#include "tests/fixtures/test_tls.h"

namespace {

using testing_support::RecordingBar;

using testing_support::Answer;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using namespace std::chrono_literals;

// The engine against a loopback URL directory, version host and error collector; no identity
// file and no product database, so reports go out.
class VersionTest : public testing_support::ReportingEngineFixture {
 protected:
  // The base comes first in construction, so the lambda must not run before published_ and
  // version_host_ below are initialised.
  VersionTest() : ReportingEngineFixture([this](const std::string& key) { return Directory(key); }) {}

  // Builds the answer anew at each call, so a change to published_ or version_host_ counts from
  // the next lookup. Only the first __HOST__ (8 characters) is replaced; a value without it, such
  // as null, passes through as it is. Other keys get an empty answer.
  std::string Directory(const std::string& key) const {
    if (key != "URLDOWNLOAD") return std::string();
    std::string body = published_;
    const std::size_t at = body.find("__HOST__");
    if (at != std::string::npos) body.replace(at, 8, version_host_->Url(""));
    return body;
  }

  std::string published_ = "\"__HOST__/pub/\"";
  // Held apart from the server so that a test can swap the answer while web_ keeps its port. It is
  // declared before web_ because the server's handler calls it for as long as web_ lives.
  std::function<Answer(const RecordedRequest&)> version_ = [](const RecordedRequest&) {
    return Answer::Full(200, "OK", {}, "245");
  };
  LoopbackHttpServer web_{[this](const RecordedRequest& r) { return version_(r); }};
  // The host the directory names; a test may put another in its place.
  const LoopbackHttpServer* version_host_ = &web_;
};

struct BodyCase {
  const char* name;
  std::string body;
  std::int32_t version;
};

class PublishedBodyTest : public VersionTest, public ::testing::WithParamInterface<BodyCase> {};

// An unusable body costs a single request: the answer arrived complete, so there is nothing to
// retry, and the result is 0 without a report.
TEST_P(PublishedBodyTest, TheDigitsMakeTheNumber) {
  version_ = [](const RecordedRequest&) { return Answer::Full(200, "OK", {}, GetParam().body); };
  EXPECT_EQ(engine_.GetVersaoSITE(), GetParam().version);
  ASSERT_EQ(web_.Requests().size(), 1u);
  EXPECT_EQ(web_.Requests()[0].Target(), "/pub/versao.txt");
  EXPECT_EQ(engine_.iContGet, 1);
  EXPECT_TRUE(servers_.collector().Requests().empty()) << "no report for a body without a usable number";
}

// All digits of the body are joined before conversion: "versao: 2.4.5" gives 245 and "-300" loses
// its sign to give 300. 2147483647 is the largest value a 32-bit number holds, and 99999999999,
// beyond it, gives 0 instead of a wrapped number.
INSTANTIATE_TEST_SUITE_P(Cases, PublishedBodyTest,
                         ::testing::Values(BodyCase{"Plain", "245", 245}, BodyCase{"LineBreak", "245\r\n", 245},
                                           BodyCase{"WordAndPoints", "versao: 2.4.5", 245},
                                           BodyCase{"LettersOnly", "abc", 0}, BodyCase{"Empty", "", 0},
                                           BodyCase{"TooLarge", "99999999999", 0},
                                           BodyCase{"Largest", "2147483647", 2147483647},
                                           BodyCase{"SignDropped", "-300", 300}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(VersionTest, NoPublishedAddressGivesZeroSilently) {
  published_ = "null";
  EXPECT_EQ(engine_.GetVersaoSITE(), 0);
  EXPECT_TRUE(web_.Requests().empty());
  EXPECT_TRUE(servers_.collector().Requests().empty());
}

// The 404 carries a valid-looking 245 on purpose: a body must not count when the status is an
// error. A completed answer with a bad status is final, hence one request and no pause.
TEST_F(VersionTest, AnErrorStatusIsReportedWithoutRetry) {
  version_ = [](const RecordedRequest&) { return Answer::Full(404, "Not Found", {}, "245"); };
  EXPECT_EQ(engine_.GetVersaoSITE(), 0);
  EXPECT_EQ(web_.Requests().size(), 1u);
  EXPECT_TRUE(pauses_.empty());
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].at("operacao"), "GetVersaoSITE01");
  EXPECT_EQ(reports[0].at("cliente"), "-99");
  EXPECT_EQ(reports[0].at("erro"),
            "ResultCode:404\r\nResultString:Not Found\r\nLastError:0\r\nLastErrorDesc:\r\n"
            "iContGet:1\r\nUrl:" +
                web_.Url("/pub/versao.txt") + "\r\nCGC:\r\nRAZAO:\r\nNOMEPC:CAIXA-01");
}

// One first try and five retries, with the pause growing by 100 ms each time, 1500 ms in total.
// Only the last failure is reported, and ResultCode stays 0 because no HTTP answer ever came.
TEST_F(VersionTest, ARefusingHostCostsSixRequestsThenAReport) {
  published_ = "\"http://127.0.0.1:" + std::to_string(testing_support::RefusedLoopbackPort()) + "/pub/\"";
  EXPECT_EQ(engine_.GetVersaoSITE(), 0);
  EXPECT_EQ(pauses_, (std::vector<std::chrono::milliseconds>{100ms, 200ms, 300ms, 400ms, 500ms}));
  EXPECT_EQ(engine_.iContGet, 6);
  EXPECT_FALSE(engine_.bGetOK);
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  const std::string erro = reports[0].at("erro");
  EXPECT_TRUE(erro.starts_with("ResultCode:0\r\nResultString:\r\nLastError:7\r\nLastErrorDesc:")) << erro;
  EXPECT_NE(erro.find("\r\niContGet:6\r\nUrl:http://127.0.0.1:"), std::string::npos) << erro;
}

TEST_F(VersionTest, ARetryThatCompletesEndsTheRetries) {
  int seen = 0;
  version_ = [&](const RecordedRequest&) {
    if (++seen == 1) {
      Answer cut;
      // Promises 9 bytes and sends one, so the transfer ends incomplete. Taking the partial body
      // would give version 2 instead of asking again.
      cut.pieces.push_back({"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n2"});
      return cut;
    }
    return Answer::Full(200, "OK", {"Set-Cookie: s=1"}, "260");
  };
  EXPECT_EQ(engine_.GetVersaoSITE(), 260);
  EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>{100ms});
  EXPECT_EQ(engine_.iContGet, 2);
  EXPECT_TRUE(servers_.collector().Requests().empty());
}

TEST_F(VersionTest, ARedirectIsFollowedOnceAndNamedInTheReport) {
  LoopbackHttpServer mirror([](const RecordedRequest& r) {
    if (r.Target() == "/ok/versao.txt") return Answer::Full(200, "OK", {}, "250");
    return Answer::Full(500, "Internal Server Error", {}, "");
  });
  // The handler captures this by reference, so assigning it again below changes where the next
  // redirect leads.
  std::string location = mirror.Url("/ok/versao.txt");
  // The extra blanks around the address must be trimmed before it is requested.
  version_ = [&](const RecordedRequest&) { return Answer::Full(302, "Found", {"Location:  " + location + " "}, ""); };
  EXPECT_EQ(engine_.GetVersaoSITE(), 250);

  location = mirror.Url("/broken/versao.txt");
  EXPECT_EQ(engine_.GetVersaoSITE(), 0);
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].at("erro").find("ResultCode:500\r\n"), std::string::npos);
  // The report names the address redirected to, not the one first asked, and iContGet stays at 1
  // because following a redirect is not a retry.
  EXPECT_NE(reports[0].at("erro").find("iContGet:1\r\nUrl:" + location + "\r\n"), std::string::npos);
}

TEST_F(VersionTest, ARedirectWithoutLocationReportsAnEmptyAddress) {
  version_ = [](const RecordedRequest&) { return Answer::Full(302, "Found", {}, ""); };
  EXPECT_EQ(engine_.GetVersaoSITE(), 0);
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].at("erro").find("iContGet:1\r\nUrl:\r\n"), std::string::npos) << reports[0].at("erro");
}

TEST_F(VersionTest, AFailureInsideIsReportedAndLoggedThenGivesZero) {
  published_ = "\"http://127.0.0.1:" + std::to_string(testing_support::RefusedLoopbackPort()) + "/pub/\"";
  // The refused first try leads to a pause, so the exception is thrown from within the retry loop.
  // It must not escape GetVersaoSITE, and httpAtual must be cleared on that path too.
  engine_.services().pause = [](std::chrono::milliseconds) { throw std::runtime_error("espera interrompida"); };
  EXPECT_EQ(engine_.GetVersaoSITE(), 0);
  EXPECT_EQ(engine_.httpAtual, nullptr);
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  // An exception has its own operation name, apart from the GetVersaoSITE01 used for a failed
  // request.
  EXPECT_EQ(reports[0].at("operacao"), "GetVersaoSITE02");
  EXPECT_TRUE(reports[0].at("erro").starts_with("espera interrompida\r\nCGC:"));
  EXPECT_EQ(RunLogMessages(), std::vector<std::string>{"Falha(05) GetVersaoSITE\r\nespera interrompida"});
}

TEST_F(VersionTest, UnderTheWindowTheBarFollowsAndTheSessionIsForgotten) {
  RecordingBar bar;
  engine_.SetRunMode(engine::RunMode::kWindow, &bar);
  EXPECT_EQ(engine_.GetVersaoSITE(), 245);
  EXPECT_EQ(bar.max, 3);
  EXPECT_EQ(bar.position, 3);
  EXPECT_EQ(engine_.httpAtual, nullptr);
}

TEST_F(VersionTest, TheLocalNumberIsOneLineWithCrLf) {
  const std::string file = engine_.sPastaNova + "versao.txt";
  std::filesystem::remove_all(engine_.sPastaNova);
  EXPECT_EQ(engine_.GetVersaoBAIXADA(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(engine_.sPastaNova)) << "the folder is made when missing";

  engine_.SetVersaoBAIXADA(250);
  EXPECT_EQ(testing_support::ReadFile(file), "250\r\n");
  EXPECT_EQ(engine_.GetVersaoBAIXADA(), 250);
  // Zero and negative numbers are not written, so the 250 stays; a lower positive number, such as
  // the 100 below, does replace it.
  engine_.SetVersaoBAIXADA(0);
  engine_.SetVersaoBAIXADA(-5);
  EXPECT_EQ(testing_support::ReadFile(file), "250\r\n");
  engine_.SetVersaoBAIXADA(100);
  EXPECT_EQ(testing_support::ReadFile(file), "100\r\n");

  // Only the first line counts, with blanks trimmed: "  250" is read and the 999 below it ignored,
  // while "\n12" has an empty first line and gives 0. 2147483648 is one past the 32-bit limit and
  // gives 0. Unlike the published body, the sign is kept, so "-7\r" gives -7.
  const std::pair<std::string, std::int32_t> cases[] = {
      {"  250 \t\r\n999\r\n", 250}, {"", 0}, {"abc\r\n", 0}, {"2147483648", 0}, {"\n12", 0}, {"-7\r", -7}};
  for (const auto& [content, number] : cases) {
    testing_support::WriteFile(file, content);
    EXPECT_EQ(engine_.GetVersaoBAIXADA(), number) << content;
  }
  EXPECT_TRUE(servers_.collector().Requests().empty());
}

TEST_F(VersionTest, AnUnreadableLocalFileIsReportedAndLogged) {
  // A folder at the file's name exists but cannot be read as a file, which sets this case apart
  // from a missing file, where 0 comes back without a report.
  std::filesystem::create_directories(engine_.sPastaNova + "versao.txt");
  EXPECT_EQ(engine_.GetVersaoBAIXADA(), 0);
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].at("operacao"), "GetVersaoBAIXADA");
  // The report adds customer lines after the error text; cutting at CGC leaves the bare message
  // that the run log must hold.
  const std::string message = reports[0].at("erro").substr(0, reports[0].at("erro").find("\r\nCGC:"));
  EXPECT_NE(message.find(engine_.sPastaNova + "versao.txt"), std::string::npos) << message;
  EXPECT_EQ(RunLogMessages(), std::vector<std::string>{"Falha(04) GetVersaoBAIXADA\r\n" + message});
  // The lock was left: writing the number is possible again at once.
  std::filesystem::remove(engine_.sPastaNova + "versao.txt");
  engine_.SetVersaoBAIXADA(300);
  EXPECT_EQ(engine_.GetVersaoBAIXADA(), 300);
}

// The engine's own requests trust the certificate authorities the settings name, and only those
// beside the system's: the same published host is read with the test's CA file and refused without.
TEST_F(VersionTest, AnHttpsHostIsTrustedThroughTheCaFileAndRefusedWithout) {
  const testing_support::TestCertificates certs;
  auto tls = std::make_shared<testing_support::TlsServerContext>(certs.LoopbackCert(), certs.LoopbackKey());
  LoopbackHttpServer secure([](const RecordedRequest&) { return Answer::Full(200, "OK", {}, "312"); }, tls);
  // Both engines below get this host from the directory, so their settings alone decide the
  // outcome.
  version_host_ = &secure;

  config::Settings trusting = Settings();
  trusting.ca_file = certs.CaFile();
  engine::TdtmUpdate with_ca(host_, trusting, app_);
  Stub(with_ca);
  EXPECT_EQ(with_ca.GetVersaoSITE(), 312);
  EXPECT_EQ(secure.Requests().size(), 1u);
  EXPECT_TRUE(Reports().empty());

  EXPECT_EQ(engine_.GetVersaoSITE(), 0) << "a host the system does not trust was read";
  // The count is still the one request made by with_ca.
  EXPECT_EQ(secure.Requests().size(), 1u) << "no request crosses a refused handshake";
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].at("operacao"), "GetVersaoSITE01");
  EXPECT_TRUE(reports[0].at("erro").starts_with("ResultCode:0\r\nResultString:\r\nLastError:60\r\n"))
      << reports[0].at("erro");
}

TEST(SoNumerosTest, KeepsTheDigitsInOrder) {
  EXPECT_EQ(engine::TdtmUpdate::SoNumeros(""), "");
  EXPECT_EQ(engine::TdtmUpdate::SoNumeros("a1b2 -3.4\r\n5x"), "12345");
  // Only ASCII digits are kept; the bytes of the multi-byte characters are dropped.
  EXPECT_EQ(engine::TdtmUpdate::SoNumeros("\xc2\xb2\xd9\xa3 7"), "7");
}

}  // namespace
