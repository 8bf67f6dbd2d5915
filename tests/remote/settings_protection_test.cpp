// Where the system protects the secrets kept in the settings file.
#include <gtest/gtest.h>

#include "platform/secret_protection.h"
#include "remote/settings.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::TempFolder;

TEST(SettingsProtectionTest, PlainSecretsAreRefusedAndProtectedOnesRead) {
  // The refusal below rests on a system that protects secrets, so ASSERT ends the test here when
  // there is none.
  ASSERT_TRUE(platform::SecretsNeedProtection());
  TempFolder dir;
  const std::string path = dir.path() + "VexaUpdate.ini";

  testing_support::WriteFile(path, "[Remote]\r\nClientControlSecret=TOPSECRET\r\n");
  try {
    remote::LoadSettings(path);
    FAIL() << "a plain secret was accepted";
  } catch (const remote::SettingsError& e) {
    // The message has to name the option that mends the file, but must not repeat the secret,
    // since an error text may be shown or logged.
    EXPECT_NE(std::string(e.what()).find("--protect-settings"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("TOPSECRET"), std::string::npos);
  }

  const std::string stored = platform::ProtectSecret("TOPSECRET");
  EXPECT_EQ(stored.find("TOPSECRET"), std::string::npos);
  // Two secrets in two sections are stored protected, and both must come back as the plain text
  // they were made from.
  testing_support::WriteFile(path, "[Remote]\r\nClientControlSecret=" + stored + "\r\n[Database]\r\nPassword=" +
                                       platform::ProtectSecret("masterkey") + "\r\n");
  const remote::Settings settings = remote::LoadSettings(path);
  EXPECT_EQ(settings.client_control_secret.Reveal(), "TOPSECRET");
  EXPECT_EQ(settings.database_password.Reveal(), "masterkey");

  // The first text has the prefix but did not come from ProtectSecret, the second has no prefix;
  // both must give an empty result.
  EXPECT_FALSE(platform::UnprotectSecret("dpapi:bm90IHByb3RlY3RlZA=="));
  EXPECT_FALSE(platform::UnprotectSecret("TOPSECRET"));
}

}  // namespace
