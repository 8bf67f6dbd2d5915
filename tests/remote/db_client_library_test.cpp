// The platform's own Firebird client library, as the program loads it.
#include <gtest/gtest.h>

#include "db/firebird_client.h"
#include "platform/dynamic_library.h"
#include "remote/db_controle.h"
#include "remote/service_context.h"
#include "tests/fixtures/temp_folder.h"

namespace {

TEST(DbClientLibraryTest, ANameThatCannotBeReadGivesClientCodeZero) {
  testing_support::TempFolder dir;
  // Not a database: whether or not this machine has the client library, no code comes of it.
  testing_support::WriteFile(dir.path() + "VEXA.CFG", "not a database");
  config::Settings settings;
  remote::ServiceContext context(settings);
  context.program_path = dir.path() + "VexaUpdate.exe";
  // By full path on Windows (never searched for in a folder users may write), by name elsewhere.
  EXPECT_TRUE(context.firebird_library.ends_with(db::kFirebirdClientLibrary)) << context.firebird_library;
  EXPECT_EQ(remote::TDB::GetControle(context), 0);
}

TEST(DbClientLibraryTest, AMissingLibraryIsAFailedConnectionNotAnError) {
  const platform::DynamicLibrary missing("vexa-no-such-client-library");
  EXPECT_FALSE(missing.Loaded());
  EXPECT_EQ(missing.Symbol("isc_attach_database"), nullptr);
  EXPECT_THROW(db::FirebirdClient client("vexa-no-such-client-library"), db::FirebirdError);
}

}  // namespace
