// Where the system protects the secrets kept in the settings file.
#include <gtest/gtest.h>
#include <windows.h>
// SDDL: a file's ACL written as text, to lay out and read back the cases.
#include <aclapi.h>
#include <sddl.h>

#include "config/settings.h"
#include "config/settings_file.h"
#include "platform/file_access.h"
#include "platform/files.h"
#include "platform/secret_protection.h"
#include "platform/win32/utf16.h"
#include "tests/fixtures/acl_text_win32.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::TempFolder;

// A value protected on another computer: the stored form, which this one cannot decrypt.
constexpr const char* kForeignSecret = "dpapi:bm90IHByb3RlY3RlZA==";

void SetAcl(const std::string& path, const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The conversion allocates the descriptor, and the caller has to release it with LocalFree. The
  // ASSERT macros also oblige this helper to return void, and a failed one leaves only the helper,
  // not the test that called it.
  ASSERT_TRUE(
      ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
  // DACL_SECURITY_INFORMATION limits the change to the access list; owner and group stay as they
  // were.
  const BOOL set = SetFileSecurityW(platform::win32::Widen(path).c_str(), DACL_SECURITY_INFORMATION, descriptor);
  // Freed before the result is checked, because a failed ASSERT_TRUE returns at once and would
  // leak the descriptor.
  LocalFree(descriptor);
  ASSERT_TRUE(set) << GetLastError();
}

using testing_support::AclText;

TEST(SettingsProtectionTest, PlainSecretsAreRefusedAndProtectedOnesRead) {
  ASSERT_TRUE(platform::SecretsNeedProtection());
  TempFolder dir;
  const std::string path = dir.path() + "VexaUpdate.ini";

  testing_support::WriteFile(path, "[Remote]\r\nClientControlSecret=TOPSECRET\r\n");
  // A new file can be read by other users, which is a reason of its own to refuse secrets.
  // Restricting it first leaves the unprotected value as the only reason, and the message checks
  // below confirm that this is the one reported.
  ASSERT_TRUE(platform::RestrictToAdministrators(path));
  try {
    config::LoadSettings(path);
    FAIL() << "a plain secret was accepted";
  } catch (const config::SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("is not protected by this computer"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("--protect-settings"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("TOPSECRET"), std::string::npos);
  }

  // The value is protected during the test because only this computer can decrypt it again; a
  // fixed text in the source would behave like kForeignSecret.
  const std::string stored = platform::ProtectSecret("TOPSECRET");
  EXPECT_EQ(stored.find("TOPSECRET"), std::string::npos);
  EXPECT_TRUE(platform::HasProtectedForm(stored));
  // The file is rewritten but not restricted again, so the load below counts on the access list
  // set earlier still being in force.
  testing_support::WriteFile(path, "[Remote]\r\nClientControlSecret=" + stored +
                                       "\r\n[Database]\r\nPassword=" + platform::ProtectSecret("masterkey") + "\r\n");
  const config::Settings settings = config::LoadSettings(path);
  EXPECT_EQ(settings.client_control_secret.Reveal(), "TOPSECRET");
  EXPECT_EQ(settings.database_password.Reveal(), "masterkey");
  EXPECT_TRUE(settings.notes.empty());

  // The form of a value and whether it can be decrypted are separate questions. The foreign value
  // has the protected form yet yields nothing, while the plain one fails both checks. That
  // difference lets loading refuse plain secrets but merely leave out foreign ones.
  EXPECT_FALSE(platform::UnprotectSecret(kForeignSecret));
  EXPECT_TRUE(platform::HasProtectedForm(kForeignSecret));
  EXPECT_FALSE(platform::UnprotectSecret("TOPSECRET"));
  EXPECT_FALSE(platform::HasProtectedForm("TOPSECRET"));
}

// A folder moved to a new server: its secrets no longer decrypt. They only feed the client code and
// the reporting level, so the settings are used without them, and a note says which and why.
TEST(SettingsProtectionTest, ASecretProtectedOnAnotherComputerIsLeftOutWithANote) {
  TempFolder dir;
  const std::string path = dir.path() + "VexaUpdate.ini";
  // One foreign secret and one protected here stand in the same file, to show that each is judged
  // on its own: the first is left out with a single note, and the second and the plain setting are
  // still read.
  testing_support::WriteFile(
      path, std::string("[Remote]\r\nUrlDirectory=https://dir.example/\r\nClientControlSecret=") + kForeignSecret +
                "\r\n[Database]\r\nPassword=" + platform::ProtectSecret("masterkey") + "\r\n");
  ASSERT_TRUE(platform::RestrictToAdministrators(path));
  const config::Settings settings = config::LoadSettings(path);
  EXPECT_EQ(settings.url_directory, "https://dir.example/");
  EXPECT_TRUE(settings.client_control_secret.Empty()) << "the foreign value is never used as the secret";
  EXPECT_EQ(settings.database_password.Reveal(), "masterkey");
  ASSERT_EQ(settings.notes.size(), 1u);
  EXPECT_EQ(settings.notes[0], "[Remote] ClientControlSecret in " + path +
                                   " is protected on another computer and was left out; write the plain value "
                                   "again and run \"VexaUpdate --protect-settings\" as administrator");
}

// Wine keeps no ACL of its own on a file: it shows one made from the Unix mode, with Everyone for
// the others' bits. Entries for Users or Authenticated Users can be seen only on Windows.
bool AclsAreKept(const std::string& folder) {
  // The answer comes from trying it: an entry for Users (BU) is written to a probe file and looked
  // for when the list is read back. The probe stays in the given folder, so that folder should be
  // a temporary one.
  const std::string probe = folder + "acl-probe";
  testing_support::WriteFile(probe, "");
  SetAcl(probe, L"D:(A;;FA;;;BA)(A;;FR;;;BU)");
  return AclText(probe).find(L";;;BU)") != std::wstring::npos;
}

TEST(SettingsProtectionTest, RestrictingLeavesOnlySystemAndTheAdministrators) {
  TempFolder dir;
  const std::string path = dir.path() + "VexaUpdate.ini";
  testing_support::WriteFile(path, "[Remote]\r\n");
  // Everyone (WD) is used for the foreign reader because Wine can show that entry too, so the
  // check before restricting holds on both systems.
  SetAcl(path, L"D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;WD)");
  ASSERT_TRUE(platform::ReadableByOthers(path)) << AclText(path);
  ASSERT_TRUE(platform::RestrictToAdministrators(path));
  EXPECT_FALSE(platform::ReadableByOthers(path)) << AclText(path);
  if (AclsAreKept(dir.path())) {
    // The P marks the list as protected, which keeps it from inheriting entries from the folder.
    // Without it a parent folder could give users read access again. The exact text is compared
    // only where the system stores it as written.
    EXPECT_EQ(AclText(path), L"D:P(A;;FA;;;SY)(A;;FA;;;BA)");
  }
}

TEST(SettingsProtectionTest, AFileWithSecretsAsTheSystemMakesItIsRefusedUntilRestricted) {
  TempFolder dir;
  const std::string path = dir.path() + "VexaUpdate.ini";
  testing_support::WriteFile(path, "[Database]\r\nPassword=" + platform::ProtectSecret("masterkey") + "\r\n");
  // A new file in a temporary folder is readable by every user, on Windows as under Wine.
  ASSERT_TRUE(platform::ReadableByOthers(path)) << AclText(path);
  // The same file with the same content is refused here and accepted below; only its access list
  // changes in between, so that alone decides.
  EXPECT_THROW(config::LoadSettings(path), config::SettingsError);
  ASSERT_TRUE(platform::RestrictToAdministrators(path));
  EXPECT_EQ(config::LoadSettings(path).database_password.Reveal(), "masterkey");
}

// The content holds the word SECRET where a protected value goes, since such a value can be made
// only while the test runs. The access list is in SDDL.
struct AclCase {
  const char* name;
  const wchar_t* sddl;
  const char* content;
  bool refused;
};

class SettingsAclTest : public ::testing::TestWithParam<AclCase> {};

// The Windows twin of the rule that a Linux file holding secrets may be read by its owner only.
TEST_P(SettingsAclTest, SecretsOnlyFromAFileThatUsersCannotRead) {
  TempFolder dir;
  const std::string path = dir.path() + "VexaUpdate.ini";
  const std::string stored = platform::ProtectSecret("TOPSECRET");
  std::string content = GetParam().content;
  // The search is case-sensitive, so it passes over "ClientControlSecret" and finds the
  // placeholder after the equals sign. The 6 is the length of SECRET. Content without the
  // placeholder is left unchanged.
  if (const std::size_t at = content.find("SECRET"); at != std::string::npos) content.replace(at, 6, stored);
  testing_support::WriteFile(path, content);
  const std::wstring sddl = GetParam().sddl;
  // Only Users (BU) and Authenticated Users (AU) need the probe. A list that names Everyone is
  // tested on Wine as well.
  const bool names_users = sddl.find(L";;;BU)") != std::wstring::npos || sddl.find(L";;;AU)") != std::wstring::npos;
  // Where these entries are lost, the file would not have the access the case describes, and its
  // expected result would mean nothing.
  if (names_users && !AclsAreKept(dir.path())) {
    GTEST_SKIP() << "this system keeps no ACL entries for Users or Authenticated Users (Wine)";
  }
  SetAcl(path, GetParam().sddl);
  if (!GetParam().refused) {
    EXPECT_NO_THROW(config::LoadSettings(path));
    return;
  }
  try {
    config::LoadSettings(path);
    FAIL() << "a file with secrets that users may read was accepted";
  } catch (const config::SettingsError& e) {
    // The whole message is compared, so any change to its wording has to be made here too.
    EXPECT_EQ(std::string(e.what()), path +
                                         " holds secrets but users other than SYSTEM and the Administrators may "
                                         "read it; run \"VexaUpdate --protect-settings\" as administrator, which "
                                         "restricts it to them, and start again");
  }
}

// What counts is read access for ordinary users: FR, GR and the modify mask 0x1301bf, which has
// the read-data bit 0x1 set, lead to a refusal, while FW alone does not. The entry for Local
// Service (LS) is not refused either, and a file without a secret is accepted even when Users may
// read it.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsAclTest,
                         ::testing::Values(AclCase{"AdministratorsOnly", L"D:P(A;;FA;;;SY)(A;;FA;;;BA)",
                                                   "[Remote]\r\nClientControlSecret=SECRET\r\n", false},
                                           AclCase{"UsersRead", L"D:(A;;FA;;;BA)(A;;FR;;;BU)",
                                                   "[Database]\r\nPassword=SECRET\r\n", true},
                                           AclCase{"AuthenticatedUsersModify", L"D:(A;;FA;;;BA)(A;;0x1301bf;;;AU)",
                                                   "[Database]\r\nPassword=SECRET\r\n", true},
                                           AclCase{"EveryoneGenericRead", L"D:(A;;FA;;;BA)(A;;GR;;;WD)",
                                                   "[Remote]\r\nClientControlSecret=SECRET\r\n", true},
                                           AclCase{"UsersWriteOnly", L"D:(A;;FA;;;BA)(A;;FW;;;BU)",
                                                   "[Remote]\r\nClientControlSecret=SECRET\r\n", false},
                                           AclCase{"UsersDeniedByOmission", L"D:(A;;FA;;;BA)(A;;FR;;;LS)",
                                                   "[Remote]\r\nClientControlSecret=SECRET\r\n", false},
                                           AclCase{"NoSecretUsersRead", L"D:(A;;FA;;;BA)(A;;FR;;;BU)",
                                                   "[Remote]\r\nUrlDirectory=https://x/\r\n", false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
