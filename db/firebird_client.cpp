/*
 * Binds the Firebird client library at run time. The constructor opens it and fills the function
 * pointers one by one, throwing at the first name not found, so a constructed object has them all
 * set. Check turns an error in the status vector those functions fill into a FirebirdError.
 */
#include "db/firebird_client.h"

namespace db {

#ifdef _WIN32
const char* const kFirebirdClientLibrary = "fbclient.dll";
#else
const char* const kFirebirdClientLibrary = "libfbclient.so.2";
#endif

// Fn is deduced from the member, so the untyped address gets the signature ibase.h declares.
template <typename Fn>
void FirebirdClient::Load(Fn& fn, const char* name) {
  void* address = library_.Symbol(name);
  if (address == nullptr) throw FirebirdError(std::string("the Firebird client has no ") + name);
  fn = reinterpret_cast<Fn>(address);
}

FirebirdClient::FirebirdClient(const std::string& library_name) : library_(library_name) {
  if (!library_.Loaded()) throw FirebirdError("the Firebird client library " + library_name + " cannot be loaded");
  Load(attach_database, "isc_attach_database");
  Load(detach_database, "isc_detach_database");
  Load(start_transaction, "isc_start_transaction");
  Load(commit_transaction, "isc_commit_transaction");
  Load(rollback_transaction, "isc_rollback_transaction");
  Load(dsql_allocate_statement, "isc_dsql_allocate_statement");
  Load(dsql_prepare, "isc_dsql_prepare");
  Load(dsql_describe, "isc_dsql_describe");
  Load(dsql_describe_bind, "isc_dsql_describe_bind");
  Load(dsql_execute, "isc_dsql_execute");
  Load(dsql_fetch, "isc_dsql_fetch");
  Load(dsql_free_statement, "isc_dsql_free_statement");
  Load(interpret, "fb_interpret");
}

void FirebirdClient::Check(const ISC_STATUS* status, const char* what) const {
  // An error is a leading 1 followed by a nonzero code; a vector holding just a warning passes.
  if (status[0] != 1 || status[1] == 0) return;
  std::string text = what;
  // fb_interpret advances this pointer by one message a call and returns 0 at the end.
  const ISC_STATUS* cursor = status;
  char line[512];
  while (interpret(line, sizeof line, &cursor) > 0) text += std::string(": ") + line;
  throw FirebirdError(text);
}

}  // namespace db
