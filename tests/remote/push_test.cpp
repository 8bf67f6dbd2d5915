/*
 * Covers how an error report reaches the collector, waits in a queue or is held back. SendErro
 * takes the client code from the product database or the identity file, asks the control server
 * for the client's level, looks up the collector's address in the directory and posts a form; a
 * report that did not get through is queued for ResendQueued in a later run. The servers' handlers
 * read fixture members at every request, so a test changes an answer by assigning a member, and
 * now_ is the clock. The senders run with run_ as the current folder, where the identity file
 * lies.
 */
#include "remote/push.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "net/http_send.h"
#include "remote/base64.h"
#include "remote/day_number.h"
#include "remote/nivel_cliente.h"
#include "remote/param_file.h"
#include "remote/report_queue.h"
#include "tests/fixtures/certificates_suite.h"
#include "tests/fixtures/current_folder.h"
#include "tests/fixtures/firebird_files.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/scoped_variable.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fixtures/test_tls.h"
#include "tests/fixtures/url_directory.h"

namespace {

using testing_support::Answer;
using testing_support::LoopbackHttpServer;
using testing_support::ReadFile;
using testing_support::RecordedRequest;
using testing_support::TempFolder;
using testing_support::WriteFile;
namespace fs = std::filesystem;

// Letters and digits only, so it stands in an address without escaping and a plain search of the
// raw requests would find it.
const char* const kSecret = "S3cr3tAccessKeyOfFortyCharacters00000000";
const char* const kAgent = "Mozilla/5.0 (Windows NT 6.1; Win632; x86; rv:47.0) Gecko/20100101 Firefox/47.0";

// The maker's three services on loopback: the URL directory, the client-control database (HTTPS
// with the test's own authority) and the error collector; the program folder and the current
// folder are the test's own.
class ReportTest : public testing_support::CertificatesSuite {
 protected:
  ReportTest() {
    std::filesystem::create_directories(run_);
    settings_.url_directory = directory_.url();
    settings_.client_control_url = control_.Url("/db");
    settings_.client_control_secret = config::Secret(kSecret);
    settings_.ca_file = certs_->CaFile();
    settings_.database_password = config::Secret("masterkey");
    context_.program_path = dir_.path() + "VexaUpdate.exe";
    context_.now = [this] { return now_; };
    context_.pause = [](std::chrono::milliseconds) {};
  }

  void WriteIdentity(const std::string& code, const std::string& cgc, const std::string& razao) {
    // The path is also the key the values are coded with, so it has to be the very path under
    // which the file is later read.
    const std::string path = run_ + "VEXABASE.param";
    testing_support::WriteFile(path, "CONTROLE=" + remote::TParam::Codifica(0, code, path) +
                                         "\r\nCGC=" + remote::TParam::Codifica(0, cgc, path) +
                                         "\r\nRAZAO_SOCIAL=" + remote::TParam::Codifica(0, razao, path) + "\r\n");
  }

  // Two databases in a chain: VEXA.CFG maps the alias VEXABASE to the path of DADOS.FDB, whose
  // PARAMETR row holds the client code. Both sit beside the program, not in run_.
  void MakeProductDatabase(int code) {
    const std::string main = dir_.path() + "DADOS.FDB";
    testing_support::CreateFirebirdDatabase(
        dir_.path() + "VEXA.CFG",
        "CREATE TABLE CONEXAO (ALIAS VARCHAR(30), CAMINHO VARCHAR(250), PORTA INTEGER);\n"
        "INSERT INTO CONEXAO VALUES ('VEXABASE', '" +
            main + "', 3050);");
    testing_support::CreateFirebirdDatabase(main,
                                            "CREATE TABLE PARAMETR (CODIGO INTEGER, CONTROLE INTEGER);\n"
                                            "INSERT INTO PARAMETR VALUES (1, " +
                                                std::to_string(code) + ");");
  }

  void Send(const std::string& operation, const std::string& message) {
    testing_support::CurrentFolder cd(run_);
    remote::TPush::SendErro(context_, operation, message);
  }

  std::string ExpectedBody(const std::string& cliente, const std::string& operation, const std::string& erro) {
    // The client code goes as plain text, the program, operation and error in Base64. The day
    // comes from now_ at this moment, so call it before moving the clock on.
    return "cliente=" + cliente + "\r\ndata=" + remote::DayNumberText(now_) +
           "\r\nprograma=" + remote::Base64("VexaUpdate.exe-1205") + "\r\noperacao=" + remote::Base64(operation) +
           "\r\nerro=" + remote::Base64(erro) + "\r\n";
  }

  // Nothing but the level request may carry the secret.
  void ExpectSecretOnlyInLevelRequests() {
    for (const auto& r : collector_.Requests()) EXPECT_EQ(r.raw.find(kSecret), std::string::npos);
    for (const auto& r : directory_.Requests()) EXPECT_EQ(r.raw.find(kSecret), std::string::npos);
  }

  // The order of the members matters: run_ is built from dir_, and the servers come after the
  // values and servers their handlers read, so they are gone before those are destroyed.
  TempFolder dir_;
  std::string run_ = dir_.path() + "run/";
  // A placeholder for the collector's address, whose port is known only once it listens. The inner
  // quotes are part of the JSON value and are stripped by the lookup.
  std::string posterros_ = "\"__COLLECTOR__\"";
  int level_status_ = 200;
  std::string level_body_ = "7";
  std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
  int collector_status_ = 200;
  LoopbackHttpServer collector_{
      [this](const RecordedRequest&) { return Answer::Full(collector_status_, "Status", {}, "gravado"); }};
  testing_support::UrlDirectory directory_{[this](const std::string& key) {
    std::string body = key == "URLPOSTERROS" ? posterros_ : "null";
    const std::size_t at = body.find("__COLLECTOR__");
    // 13 is the length of __COLLECTOR__. The query in the address lets a test see that it survives
    // into the request line of the POST.
    if (at != std::string::npos) body.replace(at, 13, collector_.Url("/erros?x=1"));
    return body;
  }};
  LoopbackHttpServer control_{
      [this](const RecordedRequest&) { return Answer::Full(level_status_, "Status", {}, level_body_); },
      std::make_shared<testing_support::TlsServerContext>(certs_->LoopbackCert(), certs_->LoopbackKey())};
  config::Settings settings_;
  // The context is built before the constructor's body fills in settings_, and tests change
  // settings_ later still, so it has to see the live settings and not a snapshot.
  remote::ServiceContext context_{settings_};
  testing_support::ScopedVariable computer_{"COMPUTERNAME", "CAIXA-01"};
};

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
  // For a report that is sent, true means that the code came from the product database: the error
  // then gets the computer's name but no CGC and RAZAO lines.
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
  // The ampersand, equals sign, plus and line break would split or alter the form if they went out
  // uncoded.
  const std::string message = "Falhou: a&b=c+d\r\nlinha 2";

  Send("GetVersaoSITE01", message);

  const auto levels = control_.Requests();
  if (c.level_asked) {
    ASSERT_EQ(levels.size(), 1u);
    // The code is padded to six digits, 1234 becoming 001234. The level is asked with the identity
    // file's code even when the report goes out under the database's 4321.
    EXPECT_EQ(levels[0].request_line,
              std::string("GET /db/CLIENTES/00") + c.identity_code + "/NIVEL.json?auth=" + kSecret + " HTTP/1.1");
    EXPECT_EQ(levels[0].Header("User-Agent"), kAgent);
  } else {
    EXPECT_TRUE(levels.empty());
  }
  // A 200 answer other than 7 silences the client; a failed one does not. The level comes first,
  // so a silenced client costs no directory lookup.
  const bool silenced = c.level_asked && c.level_status == 200 && std::string(c.level_body) != "7";
  EXPECT_EQ(directory_.Requests().size(), silenced ? 0u : 1u) << "the directory is asked only when not silenced";

  const auto reports = collector_.Requests();
  // Fatal, because reports[0] is read next.
  ASSERT_EQ(reports.size(), c.sent ? 1u : 0u);
  if (c.sent) {
    const std::string erro = c.short_error ? message + "\r\nNOMEPC:CAIXA-01"
                                           : message + "\r\nCGC:" + (c.identity_code ? "12.345.678/0001-90" : "") +
                                                 "\r\nRAZAO:" + (c.identity_code ? "Mercado São João" : "") +
                                                 "\r\nNOMEPC:CAIXA-01";
    const std::string body = ExpectedBody(c.cliente, "GetVersaoSITE01", erro);
    EXPECT_EQ(reports[0].raw,
              "POST /erros?x=1 HTTP/1.1\r\n"
              "Host: 127.0.0.1:" +
                  std::to_string(collector_.port()) +
                  "\r\n"
                  "Keep-Alive: 300\r\n"
                  "Connection: keep-alive\r\n"
                  "User-Agent: " +
                  std::string(kAgent) +
                  "\r\n"
                  "Content-Type: application/x-www-form-urlencoded\r\n"
                  "Content-Length: " +
                  std::to_string(body.size()) +
                  "\r\n"
                  "\r\n" +
                  body);
  }
  ExpectSecretOnlyInLevelRequests();
}

// In SmallCodeWithoutLevelRequest the answer 5 would silence the client, yet the report leaves
// with cliente=2, which shows that so small a code is not looked up. A database code of 2 is
// passed over in favour of the file's 1234, and LevelNotAnswered ignores the 5 in a 500 answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportCaseTest,
    ::testing::Values(ReportCase{"DatabaseCode", "1234", 4321, 200, "7", true, true, true, "4321", true},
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
  // 10 stands for no identity file and 11, below, for one whose code cannot be used. Neither asks
  // the server: the request for 123 further down is still the first one it got.
  EXPECT_EQ(remote::TNivelCliente::GetNivelPorBase(context_, "VEXABASE"), 10);
  WriteIdentity("0", "", "");
  EXPECT_EQ(remote::TNivelCliente::GetNivelPorBase(context_, "VEXABASE"), 11);
  WriteIdentity("123", "", "");
  level_body_ = "-3";
  EXPECT_EQ(remote::TNivelCliente::GetNivelPorBase(context_, "VEXABASE"), -3);
  EXPECT_EQ(control_.Requests().at(0).Target(), std::string("/db/CLIENTES/000123/NIVEL.json?auth=") + kSecret);
  // The trailing blank makes the text no number, and 5 is what an unreadable level counts as, the
  // same value that silences in the Level5 case.
  level_body_ = "12 ";
  EXPECT_EQ(remote::TNivelCliente::GetNivelCliente(context_, 1234567), 5) << "the body is not trimmed";
  // Seven digits exceed the padding width of six and are kept whole.
  EXPECT_EQ(control_.Requests().at(1).Target(), std::string("/db/CLIENTES/1234567/NIVEL.json?auth=") + kSecret);
}

TEST_F(ReportTest, TheSecretIsNeverSentOverPlainHttp) {
  LoopbackHttpServer plain([](const RecordedRequest&) { return Answer::Full(200, "OK", {}, "5"); });
  settings_.client_control_url = plain.Url("/db");
  // An http address gives 0 without a request, the same result as a server whose certificate does
  // not check out.
  EXPECT_EQ(remote::TNivelCliente::GetNivelCliente(context_, 1234), 0);
  EXPECT_TRUE(plain.Requests().empty());
}

TEST_F(ReportTest, AnUntrustedClientControlServerIsNotAsked) {
  // The test's own authority is no longer known, so the handshake fails and the address with the
  // secret in it is never sent.
  settings_.ca_file.clear();
  EXPECT_EQ(remote::TNivelCliente::GetNivelCliente(context_, 1234), 0);
  EXPECT_TRUE(control_.Requests().empty()) << "the request must not pass an unverified TLS handshake";
}

std::vector<std::string> QueuedBodies(remote::ReportQueue& queue) {
  std::vector<std::string> bodies;
  for (const auto& r : queue.Pending()) bodies.push_back(r.body);
  return bodies;
}

TEST_F(ReportTest, AReportTheCollectorCouldNotTakeArrivesOnceByteForByteWhenItIsBack) {
  remote::ReportQueue queue(context_);
  WriteIdentity("1234", "12.345.678/0001-90", "Mercado");

  // Down with a 5xx answer, then not listening at all: both reports wait, as they were.
  collector_status_ = 503;
  Send("Extrair7Z", "first");
  ASSERT_EQ(collector_.Requests().size(), 1u);
  const std::string first = collector_.Requests()[0].body;
  const std::string collector = posterros_;
  posterros_ = "\"http://127.0.0.1:" + std::to_string(testing_support::RefusedLoopbackPort()) + "/\"";
  now_ += std::chrono::seconds(5);
  Send("Atualizar02", "second");
  EXPECT_EQ(QueuedBodies(queue), (std::vector<std::string>{first, ExpectedBody("1234", "Atualizar02",
                                                                               "second\r\nCGC:12.345.678/0001-90\r\n"
                                                                               "RAZAO:Mercado\r\nNOMEPC:CAIXA-01")}));
  EXPECT_EQ(queue.folder(), dir_.path() + "_UPDQUEUE/");

  // Up again at the start of the next run: oldest first, the very bytes of the first attempt.
  const std::vector<std::string> expected = QueuedBodies(queue);
  posterros_ = collector;
  collector_status_ = 200;
  {
    testing_support::CurrentFolder cd(run_);
    remote::TPush::ResendQueued(context_);
  }
  const auto received = collector_.Requests();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[1].body, expected[0]);
  EXPECT_EQ(received[2].body, expected[1]);
  EXPECT_EQ(received[1].request_line, "POST /erros?x=1 HTTP/1.1");
  EXPECT_TRUE(queue.Pending().empty());

  // Delivered once: a later run sends nothing and, with nothing queued, asks nobody anything.
  const std::size_t lookups = directory_.Requests().size() + control_.Requests().size();
  {
    testing_support::CurrentFolder cd(run_);
    remote::TPush::ResendQueued(context_);
  }
  EXPECT_EQ(collector_.Requests().size(), 3u);
  EXPECT_EQ(directory_.Requests().size() + control_.Requests().size(), lookups);
}

TEST_F(ReportTest, OnlyAnUnreachableCollectorQueuesAndTheLevelRuleIsAppliedAgainWhenResending) {
  remote::ReportQueue queue(context_);
  WriteIdentity("1234", "", "");
  collector_status_ = 400;
  // A 400 is an answer from the collector itself, so the report is done with; the 500 below counts
  // as not delivered.
  Send("Extrair7Z", "refused by the collector");
  EXPECT_TRUE(queue.Pending().empty()) << "the collector had its say";

  collector_status_ = 500;
  Send("Extrair7Z", "kept");
  Send("Extrair7Z", "kept too");
  ASSERT_EQ(queue.Pending().size(), 2u);

  // Still down: the first stays, and the second is not tried after it.
  std::size_t before = collector_.Requests().size();
  {
    testing_support::CurrentFolder cd(run_);
    remote::TPush::ResendQueued(context_);
  }
  // One failed attempt ends the run, so a collector that is down is not asked once per queued
  // report.
  EXPECT_EQ(collector_.Requests().size(), before + 1);
  EXPECT_EQ(queue.Pending().size(), 2u);

  // The client has been silenced meanwhile: nothing goes, and nothing stays.
  level_body_ = "5";
  collector_status_ = 200;
  before = collector_.Requests().size();
  {
    testing_support::CurrentFolder cd(run_);
    remote::TPush::ResendQueued(context_);
  }
  EXPECT_EQ(collector_.Requests().size(), before);
  EXPECT_TRUE(queue.Pending().empty());
}

// A proxy that takes none of the credentials offered (407) has not let the report reach the
// collector: the report waits in the queue for a later run, as for a collector out of reach.
TEST_F(ReportTest, AReportAProxyRefusedWithA407WaitsInTheQueue) {
  remote::ReportQueue queue(context_);
  const std::string collector = collector_.Url("/");
  // Forwards the URL directory's plain requests; refuses the collector's.
  LoopbackHttpServer proxy([&](const RecordedRequest& request) {
    // A proxy gets the full address in the request line, so the text after the first blank and
    // before the last one is the address to fetch.
    const std::string target = request.request_line.substr(request.request_line.find(' ') + 1);
    const std::string url = target.substr(0, target.rfind(' '));
    if (url.rfind(collector, 0) == 0) {
      return Answer::Full(407, "Proxy Authentication Required", {"Proxy-Authenticate: Basic realm=\"corp\""}, "");
    }
    net::THTTPSend forward;
    forward.Proxy = "direct";
    forward.HTTPMethod("GET", url);
    return Answer::Full(forward.ResultCode, "OK", {}, forward.Document.Bytes());
  });
  settings_.proxy = proxy.Url("");
  // With no identity file there is no level request, so the proxy is never asked to tunnel to the
  // HTTPS server.
  Send("Extrair7Z", "behind the proxy");
  EXPECT_TRUE(collector_.Requests().empty());
  ASSERT_EQ(queue.Pending().size(), 1u) << "a 407 is no answer of the collector";

  settings_.proxy = "direct";
  {
    testing_support::CurrentFolder cd(run_);
    remote::TPush::ResendQueued(context_);
  }
  ASSERT_EQ(collector_.Requests().size(), 1u);
  EXPECT_TRUE(queue.Pending().empty());
}

TEST_F(ReportTest, TheQueueKeepsTheNewestWithinItsBounds) {
  remote::ReportQueue queue(context_);
  struct Bound {
    const char* name;
    int reports;
    std::size_t body_size;
    std::size_t kept;
  };
  // Of 55 reports the first five go, leaving 5 to 54. Of five reports of 307200 bytes three fit,
  // 921600 in all, while a fourth would make 1228800 and pass 1048576, so 2 to 4 stay.
  for (const Bound& b : {Bound{"fifty reports", 55, 100, 50}, Bound{"one MiB in all", 5, 300 * 1024, 3}}) {
    SCOPED_TRACE(b.name);
    // Emptied first, or what the previous bound left would count towards this one.
    for (const auto& r : queue.Pending()) queue.Remove(r);
    for (int i = 0; i < b.reports; ++i) {
      // The bar closes the number, so that 5| cannot match the start of report 50.
      std::string body = std::to_string(i) + "|";
      body.resize(b.body_size, 'r');
      queue.Add(body);
    }
    const auto kept = queue.Pending();
    ASSERT_EQ(kept.size(), b.kept);
    EXPECT_TRUE(kept.front().body.starts_with(std::to_string(b.reports - static_cast<int>(b.kept)) + "|"));
    EXPECT_TRUE(kept.back().body.starts_with(std::to_string(b.reports - 1) + "|"));
  }

  // Thirty days: what is older goes.
  for (const auto& r : queue.Pending()) queue.Remove(r);
  queue.Add("old");
  now_ += std::chrono::hours(24 * 20);
  queue.Add("newer");
  now_ += std::chrono::hours(24 * 11);
  // By now old is 31 days old and newer 11. Nothing was added since the clock last moved, so
  // reading the queue is enough to apply the age limit.
  EXPECT_EQ(QueuedBodies(queue), std::vector<std::string>{"newer"});
}

// A queued report that is a link to another file, or the queue's folder as a link to another
// folder, is never read: what they lead to (a password hash, say) never reaches the collector, and
// nothing is queued through the link.
TEST_F(ReportTest, AQueuedReportOrAQueueThatIsALinkIsNeverRead) {
  remote::ReportQueue queue(context_);
  const std::string secret = dir_.path() + "shadow";
  WriteFile(secret, "root:$6$hash");
  // Comes first because adding a report creates the queue's folder, which the link below needs.
  queue.Add("real report");
  std::string name =
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now_.time_since_epoch()).count());
  // The name is built like that of a queued report, milliseconds padded to fifteen digits and a
  // four-digit number, so that the link is not passed over for its name alone.
  name = std::string(15 - name.size(), '0') + name + "-0009.txt";
  std::error_code ec;
  fs::create_symlink(secret, queue.folder() + name, ec);
  if (ec) GTEST_SKIP() << "no symbolic links for this account";
  EXPECT_EQ(QueuedBodies(queue), std::vector<std::string>{"real report"});

  const std::string outside = dir_.path() + "outside";
  fs::create_directories(outside);
  WriteFile(outside + "/" + name, "root:$6$hash");
  // The slash has to go: with it the path would mean the folder behind a link and not the link
  // itself.
  const std::string folder = queue.folder().substr(0, queue.folder().size() - 1);
  fs::remove_all(folder);
  fs::create_directory_symlink(outside, folder);
  EXPECT_TRUE(queue.Pending().empty());
  queue.Add("another report");
  // Still the one file put there by hand, so Add wrote nothing through the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  EXPECT_EQ(ReadFile(outside + "/" + name), "root:$6$hash");
}

struct NameCase {
  const char* env;
  const char* expected;  // null: the system's own name
};

TEST(GetNomePCTest, EnvironmentFirstThenTheSystemsName) {
  // gethostname may leave a cut name without its end mark; the zeroed buffer and the size less one
  // keep it terminated.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string system_name = std::strlen(host) <= 15 ? host : "FALHA";
  // Blanks around a name are kept, but a value of blanks alone counts as unset.
  for (const NameCase& c : {NameCase{"CAIXA-01", "CAIXA-01"}, NameCase{" PC 2 ", " PC 2 "}, NameCase{" \t", nullptr},
                            NameCase{nullptr, nullptr}}) {
    const testing_support::ScopedVariable env("COMPUTERNAME", c.env ? std::optional<std::string>(c.env) : std::nullopt);
    EXPECT_EQ(remote::TPush::GetNomePC(), c.expected ? c.expected : system_name) << (c.env ? c.env : "(unset)");
  }
}

}  // namespace
