#include "platform/system_info.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemInfoTest, ComputerNameFitsItsBufferOrFails) {
  const auto name = platform::SystemComputerName(16);
  ASSERT_TRUE(name.has_value()) << "this machine's name is longer than 15 characters";
  EXPECT_FALSE(name->empty());
  EXPECT_LE(name->size(), 15u);
  // A buffer too small for the name and its terminating null is a failure, never a cut name.
  EXPECT_FALSE(platform::SystemComputerName(name->size()).has_value());
  EXPECT_EQ(platform::SystemComputerName(name->size() + 1), name);
}

TEST(SystemInfoTest, EnvironmentValuesReachThisProcess) {
  platform::SetEnvironmentValue("VEXA_SYSTEM_INFO_TEST", "valor ação");
  EXPECT_EQ(platform::EnvironmentVariable("VEXA_SYSTEM_INFO_TEST"), "valor ação");
  EXPECT_EQ(platform::EnvironmentVariable("VEXA_SURELY_NOT_SET_ANYWHERE"), "");
}

}  // namespace
