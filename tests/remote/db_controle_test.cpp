/*
 * Checks the way from a program's path to the integer code kept in the main database. The first
 * tests cover the pure steps: splitting a database path, building the connection text and choosing
 * the connection file. The rest run GetControle against real Firebird files: a VEXA.CFG beside the
 * program path names the main database in its CONEXAO table, and the code is read from PARAMETR
 * there. The fixture owns the folder, settings and context those tests share, and a failed lookup
 * shows up as zero instead of an exception.
 */
#include "remote/db_controle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "db/firebird_client.h"
#include "db/firebird_connection.h"
#include "tests/fixtures/current_folder.h"
#include "tests/fixtures/firebird_files.h"
#include "tests/fixtures/firebird_server.h"
#include "tests/fixtures/loopback_http_server.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::TempFolder;

struct CaminhoCase {
  const char* name;
  const char* caminho;
  const char* host;
  const char* database;
};

class DivideCaminhoTest : public ::testing::TestWithParam<CaminhoCase> {};

TEST_P(DivideCaminhoTest, SplitsHostFromDatabase) {
  const remote::DatabaseLocation local = remote::SplitDatabasePath(GetParam().caminho);
  EXPECT_EQ(local.host, GetParam().host);
  EXPECT_EQ(local.database, GetParam().database);
}

// A colon alone does not make a host, since a drive letter has one too. A two-letter prefix such
// as AB still belongs to the database, and so does a single letter with blanks around it, which
// are then kept. SERVIDOR:C:\... is cut at its first colon, leaving the drive's colon in the
// database part.
INSTANTIATE_TEST_SUITE_P(
    Cases, DivideCaminhoTest,
    ::testing::Values(
        CaminhoCase{"LocalDrive", "C:\\VEXABASE\\DADOS.FDB", "", "C:\\VEXABASE\\DADOS.FDB"},
        CaminhoCase{"ServerName", "SERVIDOR:C:\\VEXABASE\\DADOS.FDB", "SERVIDOR", "C:\\VEXABASE\\DADOS.FDB"},
        CaminhoCase{"AddressAndPort", "192.168.0.10/3050:D:\\DB\\DADOS.FDB", "192.168.0.10", "D:\\DB\\DADOS.FDB"},
        CaminhoCase{"TwoLetterPrefix", "AB:X", "", "AB:X"}, CaminhoCase{"BlanksInPrefix", " A :X", "", " A :X"},
        CaminhoCase{"UnixPath", "/var/db/dados.fdb", "", "/var/db/dados.fdb"},
        CaminhoCase{"AddressAndUnixPath", "127.0.0.1:/var/db/dados.fdb", "127.0.0.1", "/var/db/dados.fdb"},
        CaminhoCase{"Empty", "", "", ""}),
    [](const auto& p) { return std::string(p.param.name); });

// Without a host the text is the bare path and the 3099 vanishes, which makes it a local open;
// with one it becomes host/port:path.
TEST(TextoConexaoTest, PortOnlyWithAHost) {
  EXPECT_EQ(remote::ConnectionText("", 3099, "/x/a.fdb"), "/x/a.fdb");
  EXPECT_EQ(remote::ConnectionText("SRV", 3050, "C:\\a.fdb"), "SRV/3050:C:\\a.fdb");
}

struct CandidateCase {
  const char* name;
  const char* program;
  std::set<std::string> existing;  // "{parent}" stands for the current folder's parent
  // May also be "{parent}", which is resolved in the same way as the entries of the set.
  const char* expected;
};

class ArquivoConexaoTest : public ::testing::TestWithParam<CandidateCase> {};

// Existence is answered from the case's set and not from the disk, so the drive letter paths can
// be tested on a system that has no drives.
TEST_P(ArquivoConexaoTest, FollowsTheProductsSearchOrder) {
  TempFolder dir;
  std::filesystem::create_directories(dir.path() + "sub");
  // The current folder becomes sub, which makes the temporary folder the parent that the search
  // may look in.
  testing_support::CurrentFolder here(dir.path() + "sub");
  const std::string parent = dir.path() + "VEXA.CFG";
  // The temporary folder has no path yet when the case table is built, so the placeholder is
  // replaced only here.
  auto expand = [&](std::string s) {
    if (s == "{parent}") return parent;
    return s;
  };
  std::set<std::string> existing;
  for (const std::string& e : GetParam().existing) existing.insert(expand(e));
  std::vector<std::string> asked;
  const std::string chosen = remote::ConnectionFile(GetParam().program, [&](const std::string& p) {
    asked.push_back(p);
    return existing.count(p) > 0;
  });
  EXPECT_EQ(chosen, expand(GetParam().expected));
}

// When nothing exists the result is still a path, the last candidate on E:, so a caller cannot
// take a returned name as proof of a file. The parent folder counts only for the program named
// salva, matched without regard to case (salva.EXE, SALVA.exe), and there it wins over a file
// beside the program. For VexaUpdate a file in the parent changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArquivoConexaoTest,
    ::testing::Values(
        CandidateCase{"BesideTheProgram", "/opt/vexa/VexaUpdate", {"/opt/vexa/VEXA.CFG"}, "/opt/vexa/VEXA.CFG"},
        CandidateCase{"FirstFixedPlace", "/opt/vexa/VexaUpdate", {"C:\\VEXABASE\\VEXA.CFG"}, "C:\\VEXABASE\\VEXA.CFG"},
        CandidateCase{"ThirdFixedPlace", "/opt/vexa/VexaUpdate", {"D:\\VEXABASE\\VEXA.CFG"}, "D:\\VEXABASE\\VEXA.CFG"},
        CandidateCase{"NoneLeavesTheLast", "/opt/vexa/VexaUpdate", {}, "E:\\VEXABASE\\VEXA.CFG"},
        CandidateCase{"ParentIsNotLookedAtByOthers", "/opt/vexa/VexaUpdate", {"{parent}"}, "E:\\VEXABASE\\VEXA.CFG"},
        CandidateCase{"BackupToolLooksInTheParentFirst",
                      "/opt/vexa/Salva_Center/salva.EXE",
                      {"{parent}", "/opt/vexa/Salva_Center/VEXA.CFG"},
                      "{parent}"},
        CandidateCase{"BackupToolThenBesideItself",
                      "/opt/vexa/Salva_Center/SALVA.exe",
                      {"/opt/vexa/Salva_Center/VEXA.CFG"},
                      "/opt/vexa/Salva_Center/VEXA.CFG"}),
    [](const auto& p) { return std::string(p.param.name); });

// Real database files: VEXA.CFG beside a stand-in program path, the main database elsewhere.
class GetControleTest : public ::testing::Test {
 protected:
  // The lock folder is set before any database is created or opened. No program needs to exist at
  // program_path: only its folder matters, as the place where VEXA.CFG is found.
  void SetUp() override {
    testing_support::UseOwnFirebirdLockFolder();
    settings_.database_password = config::Secret("masterkey");
    context_.program_path = dir_.path() + "VexaUpdate";
  }

  // Creates VEXA.CFG with the CONEXAO table and then runs the given INSERT statements. It is a
  // Firebird database in spite of its extension.
  void MakeConnectionDatabase(const std::string& rows) {
    testing_support::CreateFirebirdDatabase(
        dir_.path() + "VEXA.CFG",
        "CREATE TABLE CONEXAO (ALIAS VARCHAR(30), CAMINHO VARCHAR(250), PORTA VARCHAR(10));\n" + rows);
  }
  // The file goes into the dados subfolder, which the tests create first.
  void MakeMainDatabase(const std::string& statements) { testing_support::CreateFirebirdDatabase(main_, statements); }

  TempFolder dir_;
  std::string main_ = dir_.path() + "dados/DADOS.FDB";
  // Must stay declared before context_, which is built from it. Tests change the password here
  // after that and GetControle sees the change, so the context has to keep referring to this
  // object.
  config::Settings settings_;
  remote::ServiceContext context_{settings_};
};

// Both tables hold a wrong row ahead of the right one: alias OUTRO leads to a file that does not
// exist, and CODIGO 2 would give 77. Only choosing by VEXABASE and by CODIGO 1 gives 4321. The
// PORTA value 'x' is no number and does no harm, because the path names no host.
TEST_F(GetControleTest, ReadsTheCodeThroughTheConnectionDatabase) {
  std::filesystem::create_directories(dir_.path() + "dados");
  MakeConnectionDatabase(
      "INSERT INTO CONEXAO VALUES ('OUTRO', '/nowhere.fdb', '');\n"
      "INSERT INTO CONEXAO VALUES ('VEXABASE', '" +
      main_ + "', 'x');");
  MakeMainDatabase(
      "CREATE TABLE PARAMETR (CODIGO INTEGER, CONTROLE INTEGER);\n"
      "INSERT INTO PARAMETR VALUES (2, 77);\nINSERT INTO PARAMETR VALUES (1, 4321);");
  EXPECT_EQ(remote::TDB::GetControle(context_), 4321);
}

// The steps build on each other: first no files, then both databases but no VEXABASE row, and last
// the same files with a client library that cannot be loaded.
TEST_F(GetControleTest, EveryFailureGivesZero) {
  std::filesystem::create_directories(dir_.path() + "dados");
  // No connection database at all.
  EXPECT_EQ(remote::TDB::GetControle(context_), 0);

  MakeConnectionDatabase("INSERT INTO CONEXAO VALUES ('OUTRO', '" + main_ + "', '');");
  MakeMainDatabase(
      "CREATE TABLE PARAMETR (CODIGO INTEGER, CONTROLE VARCHAR(10));\n"
      "INSERT INTO PARAMETR VALUES (1, 'abc');");
  // No alias row.
  EXPECT_EQ(remote::TDB::GetControle(context_), 0);

  // A second context with the same program path, so that only the library name differs.
  remote::ServiceContext no_client(settings_);
  no_client.program_path = context_.program_path;
  no_client.firebird_library = "libfbclient-missing.so.9";
  EXPECT_EQ(remote::TDB::GetControle(no_client), 0);
}

// The path names port 1 and the PORTA column the port the server really listens on. Reading 5150
// therefore shows that PORTA is used and the port inside the path is ignored.
TEST_F(GetControleTest, AMainDatabaseOnAServerIsReachedWithPortaAndThePassword) {
  const int port = testing_support::RefusedLoopbackPort();
  testing_support::FirebirdServer server(port, "srv-Pw.1");
  std::filesystem::create_directories(dir_.path() + "dados");
  MakeConnectionDatabase("INSERT INTO CONEXAO VALUES ('VEXABASE', '127.0.0.1/1:" + main_ + "', '" +
                         std::to_string(port) + "');");
  MakeMainDatabase(
      "CREATE TABLE PARAMETR (CODIGO INTEGER, CONTROLE INTEGER);\n"
      "INSERT INTO PARAMETR VALUES (1, 5150);");
  settings_.database_password = config::Secret("srv-Pw.1");
  EXPECT_EQ(remote::TDB::GetControle(context_), 5150);
  // Only the password changes between the two calls, so the zero comes from the refused login and
  // not from the files.
  settings_.database_password = config::Secret("wrong");
  EXPECT_EQ(remote::TDB::GetControle(context_), 0) << "the server checks the password from the settings";
}

TEST_F(GetControleTest, AConnectionDatabaseHeldByTheLocalServerIsOpenedThroughIt) {
  // The fallback names no port, so it reaches the local server on Firebird's own default port.
  if (!testing_support::LoopbackPortFree(3050)) GTEST_SKIP() << "port 3050 is in use on this machine";
  testing_support::FirebirdServer server(3050, "srv-Pw.2");
  std::filesystem::create_directories(dir_.path() + "dados");
  const std::string cfg = dir_.path() + "VEXA.CFG";
  MakeConnectionDatabase("INSERT INTO CONEXAO VALUES ('VEXABASE', '127.0.0.1:" + main_ + "', '3050');");
  MakeMainDatabase(
      "CREATE TABLE PARAMETR (CODIGO INTEGER, CONTROLE INTEGER);\n"
      "INSERT INTO PARAMETR VALUES (1, 6160);");
  settings_.database_password = config::Secret("srv-Pw.2");
  const db::FirebirdClient client(db::kFirebirdClientLibrary);
  // This connection keeps the file in the server's hands and must live until GetControle has
  // returned; once it is closed, the direct open could succeed and the fallback would go untested.
  const db::FirebirdConnection held(client, {"127.0.0.1:" + cfg, "SYSDBA", "srv-Pw.2", "WIN1252"});
  EXPECT_THROW(db::FirebirdConnection(client, {cfg, "SYSDBA", "x", "WIN1252"}), db::FirebirdError)
      << "the direct way must be closed for the fallback to be what is tested";
  EXPECT_EQ(remote::TDB::GetControle(context_), 6160);
}

struct ControleCase {
  const char* name;
  const char* table;
  const char* rows;
  std::int32_t expected;
};

// Adds a parameter to GetControleTest, so each case gets the same setup with a fresh folder and
// its own databases.
class ControleValueTest : public GetControleTest, public ::testing::WithParamInterface<ControleCase> {};

TEST_P(ControleValueTest, ReadsTheCodeAsAnInteger) {
  std::filesystem::create_directories(dir_.path() + "dados");
  // PORTA is NULL here, which must not spoil the lookup of a local path.
  MakeConnectionDatabase("INSERT INTO CONEXAO VALUES ('VEXABASE', '" + main_ + "', NULL);");
  MakeMainDatabase(std::string(GetParam().table) + "\n" + GetParam().rows);
  EXPECT_EQ(remote::TDB::GetControle(context_), GetParam().expected);
}

// The column type does not matter as long as the value is a whole number: the text '812' and a
// BIGINT both work. '8x' gives 0 and not 8, so a partly numeric text is refused as a whole. A
// NULL, a missing row and a missing table also end in 0, which a caller cannot tell apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControleValueTest,
    ::testing::Values(ControleCase{"Text", "CREATE TABLE PARAMETR (CODIGO INTEGER, CONTROLE VARCHAR(10));",
                                   "INSERT INTO PARAMETR VALUES (1, '812');", 812},
                      ControleCase{"NotANumber", "CREATE TABLE PARAMETR (CODIGO INTEGER, CONTROLE VARCHAR(10));",
                                   "INSERT INTO PARAMETR VALUES (1, '8x');", 0},
                      ControleCase{"Null", "CREATE TABLE PARAMETR (CODIGO INTEGER, CONTROLE INTEGER);",
                                   "INSERT INTO PARAMETR VALUES (1, NULL);", 0},
                      ControleCase{"NoRowOne", "CREATE TABLE PARAMETR (CODIGO INTEGER, CONTROLE INTEGER);",
                                   "INSERT INTO PARAMETR VALUES (2, 5);", 0},
                      ControleCase{"NoTable", "CREATE TABLE OUTRA (CODIGO INTEGER);", "", 0},
                      ControleCase{"BigInt", "CREATE TABLE PARAMETR (CODIGO SMALLINT, CONTROLE BIGINT);",
                                   "INSERT INTO PARAMETR VALUES (1, 99999);", 99999}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
