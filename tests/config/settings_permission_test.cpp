// Where the settings file's permissions guard the secrets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/settings.h"
#include "config/settings_file.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::TempFolder;

struct PermissionCase {
  const char* name;
  const char* content;
  mode_t mode;
  bool refused;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PermissionCase. It shows the mode in octal, as the cases write it, when a test fails.
void PrintTo(const PermissionCase& c, std::ostream* os) { *os << std::oct << c.mode << " " << c.content; }

class SettingsPermissionTest : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(SettingsPermissionTest, SecretsOnlyFromAFileNobodyElseReads) {
  TempFolder dir;
  const std::string path = dir.path() + "VexaUpdate.ini";
  testing_support::WriteFile(path, GetParam().content);
  // The mode is set after writing, because the mode of a newly created file also depends on the
  // process's umask.
  ASSERT_EQ(chmod(path.c_str(), GetParam().mode), 0);
  if (!GetParam().refused) {
    EXPECT_NO_THROW(config::LoadSettings(path));
    return;
  }
  try {
    config::LoadSettings(path);
    // FAIL records the failure and returns from the test; the handler below sees only what
    // LoadSettings throws.
    FAIL() << "a readable file with secrets was accepted";
  } catch (const config::SettingsError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("VexaUpdate.ini"), std::string::npos) << message;
    EXPECT_EQ(message.find("TOPSECRET"), std::string::npos) << "the refusal leaked the secret";
  }
}

// 0640 opens the file to the group and 0604 to all others, and either is enough for a refusal when
// a secret is present. A secret key with an empty value counts as no secret, so 0644 is accepted
// there.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsPermissionTest,
    ::testing::Values(PermissionCase{"SecretOwnerOnly", "[Remote]\nClientControlSecret=TOPSECRET\n", 0600, false},
                      PermissionCase{"SecretGroupReadable", "[Remote]\nClientControlSecret=TOPSECRET\n", 0640, true},
                      PermissionCase{"PasswordOthersReadable", "[Database]\nPassword=TOPSECRET\n", 0604, true},
                      PermissionCase{"NoSecretReadable", "[Remote]\nUrlDirectory=https://x/\n", 0644, false},
                      PermissionCase{"EmptySecretsReadable", "[Remote]\nClientControlSecret=\n[Database]\nPassword=\n",
                                     0644, false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
