#include "config/settings.h"

#include <fstream>
#include <functional>
#include <sstream>

#include "base/text.h"
#include "net/http_address.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/secret_protection.h"

namespace config {
namespace {

std::string Trim(const std::string& text) { return base::Trim(text, base::kBlanksAndLineEnds); }

// One "key=value" line of the file: where its value sits, so it can be read or replaced.
struct SettingLine {
  std::string section;  // upper-cased
  std::string key;      // upper-cased
  std::string value;    // trimmed
  std::size_t value_begin = 0;  // offsets of the trimmed value inside the whole text
  std::size_t value_end = 0;
};

void ForEachSetting(const std::string& text, const std::function<void(const SettingLine&)>& visit) {
  std::string section;
  std::size_t begin = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    const std::string trimmed = Trim(line);
    if (!trimmed.empty() && trimmed[0] != ';' && trimmed[0] != '#') {
      if (trimmed.front() == '[' && trimmed.back() == ']') {
        section = base::UpperAscii(Trim(trimmed.substr(1, trimmed.size() - 2)));
      } else if (std::size_t eq = line.find('='); eq != std::string::npos) {
        SettingLine setting;
        setting.section = section;
        setting.key = base::UpperAscii(Trim(line.substr(0, eq)));
        setting.value = Trim(line.substr(eq + 1));
        std::size_t value_at = line.find_first_not_of(" \t", eq + 1);
        setting.value_begin = begin + (value_at == std::string::npos ? line.size() : value_at);
        setting.value_end = setting.value_begin + setting.value.size();
        visit(setting);
      }
    }
    begin = end + 1;
  }
}

bool IsSecret(const SettingLine& s) {
  return (s.section == "REMOTE" && s.key == "CLIENTCONTROLSECRET") || (s.section == "DATABASE" && s.key == "PASSWORD");
}

constexpr const char* kClientControlSecretName = "[Remote] ClientControlSecret";
constexpr const char* kDatabasePasswordName = "[Database] Password";

// A secret as the administrator writes it in the file.
std::string SecretName(const SettingLine& s) {
  return s.section == "REMOTE" ? kClientControlSecretName : kDatabasePasswordName;
}

std::string ReadWholeFile(const std::string& path, bool& found) {
  std::ifstream in(platform::PathFromUtf8(path), std::ios::binary);
  found = static_cast<bool>(in);
  std::ostringstream text;
  if (found) text << in.rdbuf();
  return text.str();
}

// A limit in seconds, up to three decimals ("0.5"), so that a test can make it short.
std::chrono::milliseconds Seconds(const SettingLine& s) {
  long long milliseconds = 0;
  int decimals = -1;  // -1 until the decimal point
  bool digits = false;
  bool valid = !s.value.empty();
  for (char c : s.value) {
    if (c == '.' && decimals < 0) {
      decimals = 0;
    } else if (c >= '0' && c <= '9' && decimals < 3 && milliseconds < 1'000'000'000'000LL) {
      milliseconds = milliseconds * 10 + (c - '0');
      digits = true;
      if (decimals >= 0) ++decimals;
    } else {
      valid = false;
    }
  }
  for (int scale = decimals < 0 ? 0 : decimals; scale < 3; ++scale) milliseconds *= 10;
  if (!valid || !digits || milliseconds <= 0) {
    throw SettingsError("[Waits] " + s.key + "=" + s.value + " in " + kSettingsFileName +
                        " is not a number of seconds above 0 (at most three decimals)");
  }
  return std::chrono::milliseconds(milliseconds);
}

void ReadWait(const SettingLine& s, WaitLimits& waits) {
  if (s.key == "NETSECONDS") waits.net = Seconds(s);
  else if (s.key == "TASKKILLSECONDS") waits.taskkill = Seconds(s);
  else if (s.key == "SERVICESECONDS") waits.service = Seconds(s);
  else if (s.key == "SCRIPTSECONDS") waits.script = Seconds(s);
  else if (s.key == "EXTRACTIONSECONDS") waits.extraction = Seconds(s);
  else if (s.key == "EXTRACTIONSECONDSPERMIB") waits.extraction_per_mib = Seconds(s);
}

// A mistyped mode must not quietly weaken the check: only the three words are taken.
SignatureMode ParseSignatureMode(const std::string& value) {
  const std::string mode = base::UpperAscii(value);
  if (mode == "OFF") return SignatureMode::kOff;
  if (mode == "WARN") return SignatureMode::kWarn;
  if (mode == "REQUIRE") return SignatureMode::kRequire;
  throw SettingsError("[Signature] Mode must be off, warn or require, not \"" + value + "\"");
}

std::vector<std::string> CommaSeparated(const std::string& value) {
  std::vector<std::string> items;
  std::size_t begin = 0;
  while (begin <= value.size()) {
    std::size_t end = value.find(',', begin);
    if (end == std::string::npos) end = value.size();
    const std::string item = Trim(value.substr(begin, end - begin));
    if (!item.empty()) items.push_back(item);
    begin = end + 1;
  }
  return items;
}

}  // namespace

Settings ParseSettings(const std::string& text) {
  Settings settings;
  ForEachSetting(text, [&settings](const SettingLine& s) {
    if (s.section == "REMOTE") {
      if (s.key == "URLDIRECTORY") settings.url_directory = s.value;
      else if (s.key == "CLIENTCONTROLURL") settings.client_control_url = s.value;
      else if (s.key == "CLIENTCONTROLSECRET") settings.client_control_secret = Secret(s.value);
      else if (s.key == "CAFILE") settings.ca_file = s.value;
      else if (s.key == "PROXY") settings.proxy = s.value;
    } else if (s.section == "DATABASE") {
      if (s.key == "PASSWORD") settings.database_password = Secret(s.value);
    } else if (s.section == "WAITS") {
      ReadWait(s, settings.waits);
    } else if (s.section == "SIGNATURE") {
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
  return net::IsAbsoluteHttpAddress(url_directory) && url_directory.ends_with('/');
}

std::string UrlDirectoryProblem(const Settings& settings, const std::string& settings_path) {
  if (UrlDirectoryUsable(settings.url_directory)) return {};
  const std::string where = settings_path + ": [Remote] UrlDirectory ";
  if (settings.url_directory.empty()) {
    return where + "is missing; set it to the URL directory's absolute http:// or https:// address, ending with \"/\"";
  }
  return where + "is not an absolute http:// or https:// address ending with \"/\"; set it to the URL directory's address";
}

Settings LoadSettings(const std::string& path) {
  bool found = false;
  const std::string text = ReadWholeFile(path, found);
  if (!found) return {};
  switch (platform::WhoElseMayChange(path)) {
    case platform::OtherWriters::kNone:
      break;
    case platform::OtherWriters::kGroupOrOthers:
      throw SettingsError(path +
                          " may be changed by other users (group or others may write it); make it writable by "
                          "its owner only (chmod go-w) and start again");
    case platform::OtherWriters::kAnotherOwner:
      throw SettingsError(path +
                          " belongs to another user than the one running the updater; give it to this user or "
                          "to root (chown) and start again");
  }
  Settings settings = ParseSettings(text);
  const bool holds_secret = !settings.client_control_secret.Empty() || !settings.database_password.Empty();
  if (holds_secret && platform::ReadableByOthers(path)) {
    if (platform::SecretsNeedProtection()) {
      throw SettingsError(path +
                          " holds secrets but users other than SYSTEM and the Administrators may read it; run "
                          "\"VexaUpdate --protect-settings\" as administrator, which restricts it to them, and "
                          "start again");
    }
    throw SettingsError(path +
                        " holds secrets but other users may read it; restrict it to its owner "
                        "(chmod 600) and start again");
  }
  if (platform::SecretsNeedProtection()) {
    const std::pair<Secret*, const char*> secrets[] = {{&settings.client_control_secret, kClientControlSecretName},
                                                       {&settings.database_password, kDatabasePasswordName}};
    for (const auto& [secret, name] : secrets) {
      if (secret->Empty()) continue;
      std::optional<std::string> plain = platform::UnprotectSecret(secret->Reveal());
      if (plain) {
        *secret = Secret(std::move(*plain));
      } else if (platform::HasProtectedForm(secret->Reveal())) {
        // Protected on another computer (a moved folder, a reinstalled system). The secrets only
        // feed the client code and the reporting level, so the update itself goes on without it.
        *secret = Secret();
        settings.notes.push_back(std::string(name) + " in " + path +
                                 " is protected on another computer and was left out; write the plain value "
                                 "again and run \"VexaUpdate --protect-settings\" as administrator");
      } else {
        throw SettingsError(path +
                            " holds a secret that is not protected by this computer; run "
                            "\"VexaUpdate --protect-settings\" as administrator and start again");
      }
    }
  }
  return settings;
}

std::string ProtectSecretsInText(const std::string& text, const SecretProtector& protect) {
  std::string result;
  std::size_t copied = 0;
  ForEachSetting(text, [&](const SettingLine& s) {
    if (!IsSecret(s) || s.value.empty()) return;
    std::optional<std::string> stored = protect(SecretName(s), s.value);
    if (!stored) return;
    result.append(text, copied, s.value_begin - copied);
    result += *stored;
    copied = s.value_end;
  });
  result.append(text, copied, std::string::npos);
  return result;
}

}  // namespace config
