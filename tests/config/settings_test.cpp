/*
 * Checks how the text of the settings file becomes a Settings value, how plain secrets in that
 * text are replaced by a stored form, and which refusal a file with secrets meets. Most cases hand
 * text straight to ParseSettings or ProtectSecretsInText and need no disk; a temporary folder
 * serves only the missing file and the check of the volume. Keys count only in their own section,
 * and a wrong switch value raises SettingsError instead of falling back to the default. The access
 * cases pass plain flags to SecretsAccessProblem, so Windows and POSIX texts are checked on either
 * system.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include "config/secrets.h"
#include "config/settings_file.h"
#include "platform/file_access.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::TempFolder;

TEST(SettingsTest, ReadsTheKnownKeysOfBothSections) {
  // The text mixes a byte order mark, both kinds of line end, a lower-case key and an equals sign
  // inside a value. The unknown key is passed over without an error, and the Password under
  // [Other] must not overwrite the one from [Database] before it.
  const config::Settings s = config::ParseSettings(
      "\xEF\xBB\xBF; comment\r\n"
      "[Remote]\r\n"
      "UrlDirectory = https://dir.example/base/ \r\n"
      "clientcontrolurl=https://cc.example\r\n"
      "ClientControlSecret=s3cr=t\r\n"
      "CaFile=\r\n"
      "Proxy = http://proxy.corp:3128 \r\n"
      "Unknown=x\r\n"
      "[Database]\n"
      "Password=masterkey\n"
      "[Other]\n"
      "Password=not this one\n");
  EXPECT_EQ(s.url_directory, "https://dir.example/base/");
  EXPECT_EQ(s.client_control_url, "https://cc.example");
  EXPECT_EQ(s.client_control_secret.Reveal(), "s3cr=t");
  EXPECT_EQ(s.ca_file, "");
  EXPECT_EQ(s.proxy, "http://proxy.corp:3128");
  EXPECT_EQ(s.database_password.Reveal(), "masterkey");
}

TEST(SettingsTest, MissingFileGivesEmptySettings) {
  TempFolder dir;
  // The file was never written: its absence is no error and leaves the settings empty.
  const config::Settings s = config::LoadSettings(dir.path() + "VexaUpdate.ini");
  EXPECT_TRUE(s.url_directory.empty());
  EXPECT_TRUE(s.client_control_secret.Empty());
  EXPECT_TRUE(s.database_password.Empty());
}

TEST(SettingsTest, ProtectingRewritesOnlyPlainSecretValues) {
  const std::string text =
      "[Remote]\r\n"
      "UrlDirectory=https://dir.example/\r\n"
      "ClientControlSecret =  abc  \r\n"
      "[Database]\r\n"
      "Password=stored:xyz\r\n"
      "[Other]\r\n"
      "Password=left alone\r\n"
      "ClientControlSecret=left alone too";
  // The callback decides for each secret: a returned text replaces the value, and nullopt leaves
  // it as it stands. Here the prefix "stored:" marks a value as already protected, so that
  // protecting twice does not wrap it twice.
  const std::string protected_text = config::ProtectSecretsInText(
      text, [](const std::string& name, const std::string& plain) -> std::optional<std::string> {
        // The callback gets section and key as one name. The secrets under [Other] must never
        // reach it, and this check would fail if they did.
        EXPECT_TRUE(name == "[Remote] ClientControlSecret" || name == "[Database] Password") << name;
        if (plain.starts_with("stored:")) return std::nullopt;
        return "stored:" + plain;
      });
  // Only the bytes of the value change: "=  abc  " becomes "=  stored:abc  " with its blanks kept,
  // and the last line still has no line end.
  EXPECT_EQ(protected_text,
            "[Remote]\r\n"
            "UrlDirectory=https://dir.example/\r\n"
            "ClientControlSecret =  stored:abc  \r\n"
            "[Database]\r\n"
            "Password=stored:xyz\r\n"
            "[Other]\r\n"
            "Password=left alone\r\n"
            "ClientControlSecret=left alone too");
}

TEST(SettingsTest, TheTransactionIsOnUnlessTurnedOffAndOnlyZeroOrOneAreTaken) {
  EXPECT_TRUE(config::ParseSettings("").transaction);
  EXPECT_TRUE(config::ParseSettings("[Apply]\r\nTransaction=1\r\n").transaction);
  EXPECT_FALSE(config::ParseSettings("[apply]\r\ntransaction = 0\r\n").transaction);
  EXPECT_TRUE(config::ParseSettings("[Other]\r\nTransaction=0\r\n").transaction);
  // The value is compared as text, not as a number, so "00" is refused although it equals zero. An
  // empty value is refused too and does not mean the default.
  for (const char* wrong : {"no", "off", "", "2", "00"}) {
    EXPECT_THROW(config::ParseSettings(std::string("[Apply]\nTransaction=") + wrong + "\n"), config::SettingsError)
        << wrong;
  }
}

TEST(SettingsTest, TheEconomicalDownloadIsOnUnlessTurnedOffAndOnlyZeroOrOneAreTaken) {
  EXPECT_TRUE(config::ParseSettings("").reuse_unchanged_package);
  EXPECT_FALSE(config::ParseSettings("[remote]\r\nreuseunchangedpackage = 0\r\n").reuse_unchanged_package);
  // The key belongs to [Remote]; under [Apply] it is ignored and the default stays on.
  EXPECT_TRUE(config::ParseSettings("[Apply]\r\nReuseUnchangedPackage=0\r\n").reuse_unchanged_package);
  for (const char* wrong : {"no", "", "2", "true"}) {
    try {
      config::ParseSettings(std::string("[Remote]\nReuseUnchangedPackage=") + wrong + "\n");
      // Unlike FAIL, ADD_FAILURE does not return, so the remaining wrong values are still tried.
      ADD_FAILURE() << "accepted \"" << wrong << "\"";
    } catch (const config::SettingsError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("[Remote] ReuseUnchangedPackage must be 0 or 1, not \"") + wrong + "\"");
    }
  }
}

}  // namespace

namespace {

// Which refusal a file with secrets meets: a volume without access rights is named as the cause,
// before remedies that cannot work there.
TEST(SecretsAccessTest, TheRefusalNamesTheRealCause) {
  struct Case {
    const char* name;
    // Filled by position in the table below: whether the file holds a secret, whether others may
    // read it, whether the volume keeps access rights, and whether the Windows wording applies.
    // Reordering the fields of SecretsAccess would silently change the meaning of every row.
    config::SecretsAccess access;
    const char* expected;  // the text's start after the path; empty: accepted
  };
  // Without a secret, or without other readers, there is no problem whatever the other flags say.
  // When both are true, a volume that keeps no rights is reported first, since restricting the
  // file would achieve nothing there.
  const Case cases[] = {
      {"no secret", {false, true, false, true}, ""},
      {"readable by nobody else", {true, false, true, true}, ""},
      {"no access rights on the volume",
       {true, true, false, true},
       " holds secrets, but its volume keeps no access rights (no persistent ACLs or file modes: FAT32, exFAT, "
       "some network shares), so every user may read it and nothing can restrict it; move the program folder "
       "to a volume that keeps them (NTFS) or take the secrets out of the file, and start again"},
      {"no access rights, POSIX", {true, true, false, false}, " holds secrets, but its volume keeps no access rights"},
      {"readable, Windows",
       {true, true, true, true},
       " holds secrets but users other than SYSTEM and the Administrators may read it; run \"VexaUpdate "
       "--protect-settings\""},
      {"readable, POSIX", {true, true, true, false}, " holds secrets but other users may read it; restrict it"},
  };
  for (const Case& c : cases) {
    const std::string problem = config::SecretsAccessProblem("C:\\VEXABASE\\VexaUpdate.ini", c.access);
    if (std::string(c.expected).empty()) {
      EXPECT_EQ(problem, "") << c.name;
    } else {
      // rfind with position 0 can match only at the very start, so this is a prefix test. It lets
      // a row give just the beginning of a long message.
      EXPECT_EQ(problem.rfind(std::string("C:\\VEXABASE\\VexaUpdate.ini") + c.expected, 0), 0u)
          << c.name << ": " << problem;
    }
  }
  // The same text is available from two functions, and they have to agree word for word.
  EXPECT_EQ(config::NoAccessRightsText("x.ini"), config::SecretsAccessProblem("x.ini", {true, true, false, true}));
}

// The volumes tests run on keep access rights: the check must not refuse ordinary files.
TEST(SecretsAccessTest, AnOrdinaryVolumeKeepsAccessRights) {
  testing_support::TempFolder dir;
  testing_support::WriteFile(dir.path() + "VexaUpdate.ini", "[Remote]\n");
  EXPECT_TRUE(platform::VolumeKeepsAccessRights(dir.path() + "VexaUpdate.ini"));
}

}  // namespace
