#include "config/settings.h"

#include <gtest/gtest.h>

#include "config/secrets.h"
#include "config/settings_file.h"
#include "tests/fixtures/temp_folder.h"

namespace {

using testing_support::TempFolder;

TEST(SettingsTest, ReadsTheKnownKeysOfBothSections) {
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
  const std::string protected_text = config::ProtectSecretsInText(
      text, [](const std::string& name, const std::string& plain) -> std::optional<std::string> {
        EXPECT_TRUE(name == "[Remote] ClientControlSecret" || name == "[Database] Password") << name;
        if (plain.starts_with("stored:")) return std::nullopt;
        return "stored:" + plain;
      });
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
  for (const char* wrong : {"no", "off", "", "2", "00"}) {
    EXPECT_THROW(config::ParseSettings(std::string("[Apply]\nTransaction=") + wrong + "\n"), config::SettingsError)
        << wrong;
  }
}

}  // namespace
