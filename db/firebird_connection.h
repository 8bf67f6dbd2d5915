#pragma once

#include <ibase.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/firebird_error.h"

namespace db {

class FirebirdClient;

struct ConnectionParams {
  // "database", "host:database" or "host/port:database", as the client library reads it.
  std::string connection_text;
  std::string user;
  std::string password;
  std::string charset;
};

// One column of a fetched row.
struct Value {
  bool is_null = true;
  bool is_integer = false;  // an integer column without scale
  std::int64_t integer = 0;
  std::string text;  // the value as text: bytes in the connection's character set

  std::string AsText() const { return is_null ? std::string() : text; }
  // Null gives 0; text must be a whole decimal number. Throws FirebirdError otherwise.
  std::int32_t AsInteger() const;
};

using Row = std::vector<Value>;

// An open attachment to one database, detached when this object goes.
class FirebirdConnection {
 public:
  // Attaches; throws FirebirdError when the database cannot be opened.
  FirebirdConnection(const FirebirdClient& client, const ConnectionParams& params);
  ~FirebirdConnection();
  FirebirdConnection(const FirebirdConnection&) = delete;
  FirebirdConnection& operator=(const FirebirdConnection&) = delete;

  // Runs a SELECT in a read-only transaction of its own and returns its first row, if any. Each
  // "?" of the statement takes the next text parameter; values are never put into the SQL text.
  std::optional<Row> FirstRow(const std::string& sql, const std::vector<std::string>& text_params = {});

 private:
  const FirebirdClient& client_;
  isc_db_handle handle_{};  // an integer or a pointer, as the platform's client library has it
};

}  // namespace db
