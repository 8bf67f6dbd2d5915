/*
 * Builds the Settings from the INI text and judges whether the URL directory can be used.
 * ParseSettings starts from the defaults and lets each recognised line overwrite its field, so a
 * missing key keeps its default and a repeated one takes the last value. Bad values throw while
 * parsing, but the URL directory is not checked there: UrlDirectoryProblem does that separately
 * and returns a message.
 */
#include "config/settings.h"

#include "config/ini_text.h"
#include "config/setting_values.h"
#include "net/http_address.h"

namespace config {
namespace {

// A key that matches none of these is passed over without an error, so a misspelt limit leaves its
// default in force.
void ReadWait(const SettingLine& s, WaitLimits& waits) {
  if (s.key == "NETSECONDS") waits.net = ParseWaitSeconds(s.key, s.value);
  else if (s.key == "TASKKILLSECONDS") waits.taskkill = ParseWaitSeconds(s.key, s.value);
  else if (s.key == "SERVICESECONDS") waits.service = ParseWaitSeconds(s.key, s.value);
  else if (s.key == "SCRIPTSECONDS") waits.script = ParseWaitSeconds(s.key, s.value);
  else if (s.key == "EXTRACTIONSECONDS") waits.extraction = ParseWaitSeconds(s.key, s.value);
  else if (s.key == "EXTRACTIONSECONDSPERMIB") waits.extraction_per_mib = ParseWaitSeconds(s.key, s.value);
}

}  // namespace

Settings ParseSettings(const std::string& text) {
  Settings settings;
  ForEachSetting(text, [&settings](const SettingLine& s) {
    // Sections and keys arrive upper-cased, so a new name must be compared in upper case here.
    // Unknown sections and keys are ignored.
    if (s.section == "REMOTE") {
      if (s.key == "URLDIRECTORY") settings.url_directory = s.value;
      else if (s.key == "CLIENTCONTROLURL") settings.client_control_url = s.value;
      else if (s.key == "CLIENTCONTROLSECRET") settings.client_control_secret = Secret(s.value);
      else if (s.key == "CAFILE") settings.ca_file = s.value;
      else if (s.key == "PROXY") settings.proxy = s.value;
      else if (s.key == "REUSEUNCHANGEDPACKAGE") {
        // A mistyped value must not quietly change what the download costs or asks.
        if (s.value != "0" && s.value != "1") {
          throw SettingsError("[Remote] ReuseUnchangedPackage must be 0 or 1, not \"" + s.value + "\"");
        }
        // Only "0" or "1" gets this far, so comparing with "1" settles both cases.
        settings.reuse_unchanged_package = s.value == "1";
      } else if (s.key == "MAXKIBPERSECOND") settings.max_kib_per_second = ParseKiBPerSecond(s.value);
    } else if (s.section == "DATABASE") {
      // Held exactly as the file has it, which may be the protected form; UnprotectSecrets turns
      // it into the plain value afterwards.
      if (s.key == "PASSWORD") settings.database_password = Secret(s.value);
    } else if (s.section == "WAITS") {
      ReadWait(s, settings.waits);
    } else if (s.section == "SIGNATURE") {
      // An unknown mode throws from the parser, so the field never holds a guess.
      if (s.key == "MODE") settings.signature_mode = ParseSignatureMode(s.value);
      else if (s.key == "PUBLICKEYS") settings.signature_keys = CommaSeparated(s.value);
    } else if (s.section == "APPLY" && s.key == "TRANSACTION") {
      // A mistyped value must not quietly turn the rollback off.
      if (s.value != "0" && s.value != "1") {
        throw SettingsError("[Apply] Transaction must be 0 or 1, not \"" + s.value + "\"");
      }
      settings.transaction = s.value == "1";
    }
  });
  return settings;
}

bool UrlDirectoryUsable(const std::string& url_directory) {
  // Both conditions must hold: an absolute address without the final "/" is refused too.
  return net::IsAbsoluteHttpAddress(url_directory) && url_directory.ends_with('/');
}

// An empty result means the address can be used; otherwise the text names the settings file and
// tells a missing address from a malformed one.
std::string UrlDirectoryProblem(const Settings& settings, const std::string& settings_path) {
  if (UrlDirectoryUsable(settings.url_directory)) return {};
  const std::string where = settings_path + ": [Remote] UrlDirectory ";
  if (settings.url_directory.empty()) {
    return where + "is missing; set it to the URL directory's absolute http:// or https:// address, ending with \"/\"";
  }
  return where +
         "is not an absolute http:// or https:// address ending with \"/\"; set it to the URL directory's address";
}

}  // namespace config
