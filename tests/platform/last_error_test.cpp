#include "platform/last_error.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/process.h"
#include "tests/fixtures/temp_folder.h"

namespace {

TEST(LastErrorTest, SpeaksInWindowsCodes) {
  testing_support::TempFolder dir;
  ASSERT_FALSE(platform::RemoveFile(dir.path() + "missing.txt"));
  const platform::OsError missing = platform::LastOsError();
  EXPECT_EQ(missing.code, platform::kErrorFileNotFound);
  EXPECT_FALSE(missing.message.empty());

  // A completed walk over the processes leaves "no more entries", whatever failed before it.
  EXPECT_FALSE(platform::ProcessSnapshot().empty());
  EXPECT_EQ(platform::LastOsError().code, platform::kErrorNoMoreFiles);
  EXPECT_EQ(platform::LastOsError().code, platform::kErrorNoMoreFiles) << "reading the error changed it";
}

}  // namespace
