#include "remote/push.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <optional>

#include "remote/base64.h"
#include "remote/day_number.h"
#include "remote/nivel_cliente.h"
#include "remote/param_file.h"
#include "tests/fixtures/current_folder.h"
#include "tests/fixtures/firebird_files.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/test_tls.h"

namespace {

using testing_support::Answer;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using testing_support::TempFolder;

const char* const kSecret = "S3cr3tAccessKeyOfFortyCharacters00000000";
const char* const kAgent = "Mozilla/5.0 (Windows NT 6.1; Win632; x86; rv:47.0) Gecko/20100101 Firefox/47.0";

class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvVar() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The maker's three services on loopback: the URL directory, the client-control database (HTTPS
// with the test's own authority) and the error collector; the program folder and the current
// folder are the test's own.
class ReportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certs_ = new testing_support::TestCertificates(); }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }

  ReportTest() {
    std::filesystem::create_directories(run_);
    settings_.url_directory = directory_.Url("/dir/");
    settings_.client_control_url = control_.Url("/db");
    settings_.client_control_secret = remote::Secret(kSecret);
    settings_.ca_file = certs_->CaFile();
    settings_.database_password = remote::Secret("masterkey");
    context_.program_path = dir_.path() + "VexaUpdate.exe";
    context_.now = [this] { return now_; };
    context_.pause = [](std::chrono::milliseconds) {};
  }

  void WriteIdentity(const std::string& code, const std::string& cgc, const std::string& razao) {
    const std::string path = run_ + "VEXABASE.param";
    testing_support::WriteFile(path, "CONTROLE=" + remote::TParam::Codifica(0, code, path) + "\r\nCGC=" +
                                         remote::TParam::Codifica(0, cgc, path) + "\r\nRAZAO_SOCIAL=" +
                                         remote::TParam::Codifica(0, razao, path) + "\r\n");
  }

  void MakeProductDatabase(int code) {
    const std::string main = dir_.path() + "DADOS.FDB";
    testing_support::CreateFirebirdDatabase(
        dir_.path() + "VEXA.CFG",
        "CREATE TABLE CONEXAO (ALIAS VARCHAR(30), CAMINHO VARCHAR(250), PORTA INTEGER);\n"
        "INSERT INTO CONEXAO VALUES ('VEXABASE', '" + main + "', 3050);");
    testing_support::CreateFirebirdDatabase(main, "CREATE TABLE PARAMETR (CODIGO INTEGER, CONTROLE INTEGER);\n"
                                                  "INSERT INTO PARAMETR VALUES (1, " + std::to_string(code) + ");");
  }

  void Send(const std::string& operation, const std::string& message) {
    testing_support::CurrentFolder cd(run_);
    remote::TPush::SendErro(context_, operation, message);
  }

  std::string ExpectedBody(const std::string& cliente, const std::string& operation, const std::string& erro) {
    return "cliente=" + cliente + "\r\ndata=" + remote::DayNumberText(now_) + "\r\nprograma=" +
           remote::Base64("VexaUpdate.exe-1205") + "\r\noperacao=" + remote::Base64(operation) + "\r\nerro=" +
           remote::Base64(erro) + "\r\n";
  }

  // Nothing but the level request may carry the secret.
  void ExpectSecretOnlyInLevelRequests() {
    for (const auto& r : collector_.Requests()) EXPECT_EQ(r.raw.find(kSecret), std::string::npos);
    for (const auto& r : directory_.Requests()) EXPECT_EQ(r.raw.find(kSecret), std::string::npos);
  }

  static testing_support::TestCertificates* certs_;
  TempFolder dir_;
  std::string run_ = dir_.path() + "run/";
  std::string posterros_ = "\"__COLLECTOR__\"";
  int level_status_ = 200;
  std::string level_body_ = "7";
  std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
  LoopbackHttpServer collector_{[](const RecordedRequest&) { return Answer::Full(200, "OK", {}, "gravado"); }};
  LoopbackHttpServer directory_{[this](const RecordedRequest& r) {
    std::string body = r.Target() == "/dir/URLPOSTERROS.json" ? posterros_ : "null";
    const std::size_t at = body.find("__COLLECTOR__");
    if (at != std::string::npos) body.replace(at, 13, collector_.Url("/erros?x=1"));
    return Answer::Full(200, "OK", {}, body);
  }};
  LoopbackHttpServer control_{
      [this](const RecordedRequest&) { return Answer::Full(level_status_, "Status", {}, level_body_); },
      std::make_shared<testing_support::TlsServerContext>(certs_->LoopbackCert(), certs_->LoopbackKey())};
  remote::Settings settings_;
  remote::ServiceContext context_{settings_};
  EnvVar computer_{"COMPUTERNAME", "CAIXA-01"};
};
testing_support::TestCertificates* ReportTest::certs_ = nullptr;

struct ReportCase {
  const char* name;
  const char* identity_code;  // null: no identity file
  int database_code;          // 0: no product database
  int level_status;
  const char* level_body;
  bool collector_published;
  // Expected.
  bool level_asked;
  bool sent;
  const char* cliente;
  bool short_error;
};

class ReportCaseTest : public ReportTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportCaseTest, TheCollectorGetsExactlyTheReport) {
  const ReportCase& c = GetParam();
  if (c.identity_code) WriteIdentity(c.identity_code, "12.345.678/0001-90", "Mercado São João");
  if (c.database_code) MakeProductDatabase(c.database_code);
  level_status_ = c.level_status;
  level_body_ = c.level_body;
  if (!c.collector_published) posterros_ = "null";
  const std::string message = "Falhou: a&b=c+d\r\nlinha 2";

  Send("GetVersaoSITE01", message);

  const auto levels = control_.Requests();
  if (c.level_asked) {
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].request_line,
              std::string("GET /db/CLIENTES/00") + c.identity_code + "/NIVEL.json?auth=" + kSecret + " HTTP/1.1");
    EXPECT_EQ(levels[0].Header("User-Agent"), kAgent);
  } else {
    EXPECT_TRUE(levels.empty());
  }
  const bool silenced = c.level_asked && c.level_status == 200 && std::string(c.level_body) != "7";
  EXPECT_EQ(directory_.Requests().size(), silenced ? 0u : 1u) << "the directory is asked only when not silenced";

  const auto reports = collector_.Requests();
  ASSERT_EQ(reports.size(), c.sent ? 1u : 0u);
  if (c.sent) {
    const std::string erro = c.short_error
                                 ? message + "\r\nNOMEPC:CAIXA-01"
                                 : message + "\r\nCGC:" + (c.identity_code ? "12.345.678/0001-90" : "") +
                                       "\r\nRAZAO:" + (c.identity_code ? "Mercado São João" : "") + "\r\nNOMEPC:CAIXA-01";
    const std::string body = ExpectedBody(c.cliente, "GetVersaoSITE01", erro);
    EXPECT_EQ(reports[0].raw, "POST /erros?x=1 HTTP/1.1\r\n"
                              "Host: 127.0.0.1:" + std::to_string(collector_.port()) + "\r\n"
                              "Keep-Alive: 300\r\n"
                              "Connection: keep-alive\r\n"
                              "User-Agent: " + std::string(kAgent) + "\r\n"
                              "Content-Type: application/x-www-form-urlencoded\r\n"
                              "Content-Length: " + std::to_string(body.size()) + "\r\n"
                              "\r\n" + body);
  }
  ExpectSecretOnlyInLevelRequests();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportCaseTest,
    ::testing::Values(
        ReportCase{"DatabaseCode", "1234", 4321, 200, "7", true, true, true, "4321", true},
        ReportCase{"IdentityFile", "1234", 0, 200, "7", true, true, true, "1234", false},
        ReportCase{"SmallDatabaseCodeUsesTheFile", "1234", 2, 200, "7", true, true, true, "1234", false},
        ReportCase{"NoIdentity", nullptr, 0, 200, "7", true, false, true, "-99", false},
        ReportCase{"UnusableIdentityCode", "abc", 0, 200, "7", true, false, true, "-98", false},
        ReportCase{"Level5", "1234", 4321, 200, "5", true, true, false, "", true},
        ReportCase{"NullLevel", "1234", 0, 200, "null", true, true, false, "", true},
        ReportCase{"QuotedLevelIsNoNumber", "1234", 0, 200, "\"7\"", true, true, false, "", true},
        ReportCase{"LevelNotAnswered", "1234", 0, 500, "5", true, true, true, "1234", false},
        ReportCase{"SmallCodeWithoutLevelRequest", "2", 0, 200, "5", true, false, true, "2", false},
        ReportCase{"NoCollectorPublished", "1234", 0, 200, "7", false, true, false, "", true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ReportTest, LevelsFromTheIdentityFile) {
  testing_support::CurrentFolder cd(run_);
  EXPECT_EQ(remote::TNivelCliente::GetNivelPorBase(context_, "VEXABASE"), 10);
  WriteIdentity("0", "", "");
  EXPECT_EQ(remote::TNivelCliente::GetNivelPorBase(context_, "VEXABASE"), 11);
  WriteIdentity("123", "", "");
  level_body_ = "-3";
  EXPECT_EQ(remote::TNivelCliente::GetNivelPorBase(context_, "VEXABASE"), -3);
  EXPECT_EQ(control_.Requests().at(0).Target(), std::string("/db/CLIENTES/000123/NIVEL.json?auth=") + kSecret);
  level_body_ = "12 ";
  EXPECT_EQ(remote::TNivelCliente::GetNivelCliente(context_, 1234567), 5) << "the body is not trimmed";
  EXPECT_EQ(control_.Requests().at(1).Target(), std::string("/db/CLIENTES/1234567/NIVEL.json?auth=") + kSecret);
}

TEST_F(ReportTest, TheSecretIsNeverSentOverPlainHttp) {
  LoopbackHttpServer plain([](const RecordedRequest&) { return Answer::Full(200, "OK", {}, "5"); });
  settings_.client_control_url = plain.Url("/db");
  EXPECT_EQ(remote::TNivelCliente::GetNivelCliente(context_, 1234), 0);
  EXPECT_TRUE(plain.Requests().empty());
}

TEST_F(ReportTest, AnUntrustedClientControlServerIsNotAsked) {
  settings_.ca_file.clear();
  EXPECT_EQ(remote::TNivelCliente::GetNivelCliente(context_, 1234), 0);
  EXPECT_TRUE(control_.Requests().empty()) << "the request must not pass an unverified TLS handshake";
}

TEST_F(ReportTest, AnUnreachableCollectorLosesTheReportQuietly) {
  posterros_ = "\"http://127.0.0.1:" + std::to_string(testing_support::RefusedLoopbackPort()) + "/\"";
  EXPECT_NO_THROW(Send("Extrair7Z", "x"));
}

struct NameCase {
  const char* env;
  const char* expected;  // null: the system's own name
};

TEST(GetNomePCTest, EnvironmentFirstThenTheSystemsName) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string system_name = std::strlen(host) <= 15 ? host : "FALHA";
  for (const NameCase& c : {NameCase{"CAIXA-01", "CAIXA-01"}, NameCase{" PC 2 ", " PC 2 "}, NameCase{" \t", nullptr},
                            NameCase{nullptr, nullptr}}) {
    EnvVar env("COMPUTERNAME", c.env);
    EXPECT_EQ(remote::TPush::GetNomePC(), c.expected ? c.expected : system_name) << (c.env ? c.env : "(unset)");
  }
}

}  // namespace
