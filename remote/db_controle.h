#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "remote/service_context.h"

namespace remote {

// Where a CAMINHO of the connection database says the main database lives.
struct DatabaseLocation {
  std::string host;      // empty: no server named, the client decides
  std::string database;  // the database text handed to the client
};

// Splits a CAMINHO: "SERVIDOR:C:\DADOS.FDB" names a server, "C:\DADOS.FDB" does not (a drive
// letter is no host), and a port written after the host is dropped in favour of PORTA.
DatabaseLocation SplitDatabasePath(const std::string& sCaminho);

// The text the client library opens: the database alone without a host, else host/port:database.
std::string ConnectionText(const std::string& host, int port, const std::string& database);

// The connection database VEXA.CFG that the product uses, by the product's own search order.
std::string ConnectionFile(const std::string& program_path, const std::function<bool(const std::string&)>& exists);

class TDB {
 public:
  TDB() = delete;

  static constexpr int kDefaultPort = 3099;

  // The client code kept in the product's main database; 0 when it cannot be read for any reason.
  static std::int32_t GetControle(const ServiceContext& context) noexcept;
};

}  // namespace remote
