/*
 * Reads the client code from the product's main database in two steps. GetControle opens the
 * connection database that ConnectionFile picks and takes the main database's path and port from
 * its CONEXAO row. SplitDatabasePath and ConnectionText turn these into the text for the second
 * connection, which reads PARAMETR. An exception in any step ends in the result 0.
 */
#include "remote/db_controle.h"

#include <filesystem>
#include <memory>

#include "base/text.h"
#include "db/firebird_client.h"
#include "db/firebird_connection.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "remote/file.h"

namespace remote {
namespace {

// Tried in this order, once the places derived from the program's path have failed.
const char* const kCandidatosFixos[] = {"C:\\VEXABASE\\VEXA.CFG", "C:\\VEXAINFO\\VEXA.CFG", "D:\\VEXABASE\\VEXA.CFG",
                                        "E:\\VEXABASE\\VEXA.CFG"};

db::ConnectionParams Params(const ServiceContext& context, const std::string& connection_text) {
  return db::ConnectionParams{connection_text, "SYSDBA", context.settings.database_password.Reveal(), "WIN1252"};
}

}  // namespace

DatabaseLocation SplitDatabasePath(const std::string& sCaminho) {
  const std::size_t colon = sCaminho.find(':');
  std::string host = colon == std::string::npos ? std::string() : sCaminho.substr(0, colon);
  // Fewer than three characters before the colon are taken for a drive letter, so "C:\DADOS.FDB"
  // stays whole. Text without a colon leaves host empty and returns here too, so colon is a real
  // position below.
  if (base::TrimControl(host).size() < 3) return {"", sCaminho};
  const std::size_t slash = host.find('/');
  if (slash != std::string::npos) host.erase(slash);
  return {host, sCaminho.substr(colon + 1)};
}

std::string ConnectionText(const std::string& host, int port, const std::string& database) {
  if (host.empty()) return database;
  return host + "/" + std::to_string(port) + ":" + database;
}

std::string ConnectionFile(const std::string& program_path, const std::function<bool(const std::string&)>& exists) {
  const std::string no_programa = base::FolderPart(program_path) + "VEXA.CFG";
  std::string candidate = no_programa;
  if (base::UpperAscii(base::FileNamePart(program_path)) == "SALVA.EXE") {
    // The backup tool runs from a folder below the installation.
    candidate =
        platform::Utf8FromPath(std::filesystem::absolute(std::filesystem::path("..") / "VEXA.CFG").lexically_normal());
    if (!exists(candidate)) candidate = no_programa;
  }
  // Each pass tests the current candidate before replacing it, so the last fixed path is returned
  // untested. When no file exists, the caller finds out on opening it.
  for (const char* fixed : kCandidatosFixos) {
    if (exists(candidate)) break;
    candidate = fixed;
  }
  return candidate;
}

std::int32_t TDB::GetControle(const ServiceContext& context) noexcept {
  std::int32_t result = 0;
  try {
    const std::string cfg = ConnectionFile(context.program_path, platform::RegularFileExists);
    const db::FirebirdClient client(context.firebird_library);
    // Declared after the client it is made with, so it is destroyed first.
    std::unique_ptr<db::FirebirdConnection> connection;
    try {
      connection =
          std::make_unique<db::FirebirdConnection>(client, Params(context, ConnectionText("", kDefaultPort, cfg)));
    } catch (const db::FirebirdError&) {
      // Without an embedded engine, or with the file held by a server, the local server opens it.
      connection = std::make_unique<db::FirebirdConnection>(client, Params(context, "127.0.0.1:" + cfg));
    }
    const auto conexao = connection->FirstRow("SELECT CAMINHO,PORTA FROM CONEXAO WHERE ALIAS=?", {"VEXABASE"});
    // The default port serves both a missing row and a PORTA that is no number.
    const int port = conexao ? base::StrToIntDef((*conexao)[1].AsText(), kDefaultPort) : kDefaultPort;
    const DatabaseLocation local = SplitDatabasePath(conexao ? (*conexao)[0].AsText() : std::string());
    // Closes the connection database first: the assignment below builds the new connection before
    // it lets go of the old one, so both would be open at once.
    connection.reset();

    connection = std::make_unique<db::FirebirdConnection>(
        client, Params(context, ConnectionText(local.host, port, local.database)));
    const auto parametr = connection->FirstRow("SELECT CONTROLE FROM PARAMETR WHERE CODIGO=1");
    // Without a row the result stays 0, the same as after a failure.
    if (parametr) result = (*parametr)[0].AsInteger();
  } catch (...) {
    // Any failure means the code is unknown; the report then falls back on the identity file.
  }
  return result;
}

}  // namespace remote
