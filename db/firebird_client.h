#pragma once

#include <ibase.h>

#include <string>

#include "db/firebird_error.h"
#include "platform/dynamic_library.h"

namespace db {

// The file name of the client library on this platform.
extern const char* const kFirebirdClientLibrary;

// The client library's C entry points, loaded at run time so that a machine without it still runs
// the program: only the database lookups fail.
class FirebirdClient {
 public:
  // Throws FirebirdError when the library or one of its entry points is missing.
  explicit FirebirdClient(const std::string& library_name);

  decltype(&::isc_attach_database) attach_database = nullptr;
  decltype(&::isc_detach_database) detach_database = nullptr;
  decltype(&::isc_start_transaction) start_transaction = nullptr;
  decltype(&::isc_commit_transaction) commit_transaction = nullptr;
  decltype(&::isc_rollback_transaction) rollback_transaction = nullptr;
  decltype(&::isc_dsql_allocate_statement) dsql_allocate_statement = nullptr;
  decltype(&::isc_dsql_prepare) dsql_prepare = nullptr;
  decltype(&::isc_dsql_describe) dsql_describe = nullptr;
  decltype(&::isc_dsql_describe_bind) dsql_describe_bind = nullptr;
  decltype(&::isc_dsql_execute) dsql_execute = nullptr;
  decltype(&::isc_dsql_fetch) dsql_fetch = nullptr;
  decltype(&::isc_dsql_free_statement) dsql_free_statement = nullptr;
  decltype(&::fb_interpret) interpret = nullptr;

  // Throws FirebirdError with the client's own text when the status vector holds an error.
  void Check(const ISC_STATUS* status, const char* what) const;

 private:
  template <typename Fn>
  void Load(Fn& fn, const char* name);

  platform::DynamicLibrary library_;
};

}  // namespace db
