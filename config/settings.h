#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/secret.h"

namespace config {

// How long the updater waits for a program it launched and waits for. At the limit a command is
// ended with the processes it started and the run goes on; the post-update script is never ended,
// only no longer waited for.
struct WaitLimits {
  std::chrono::milliseconds net{std::chrono::seconds(120)};      // NET STOP / START
  std::chrono::milliseconds taskkill{std::chrono::seconds(30)};  // TASKKILL
  std::chrono::milliseconds service{std::chrono::seconds(60)};   // the service program's registration
  std::chrono::milliseconds script{std::chrono::hours(2)};       // the product's post-update script
  // 7-Zip: this much, plus the second part for every MiB of the package.
  std::chrono::milliseconds extraction{std::chrono::seconds(300)};
  std::chrono::milliseconds extraction_per_mib{std::chrono::seconds(2)};
};
// How a package's signature is treated: not looked for, checked when one is published, or
// required.
enum class SignatureMode { kOff, kWarn, kRequire };

// The values the program needs that are neither published remotely nor kept by the product.
struct Settings {
  std::string url_directory;       // base address of the URL directory, ends with "/"
  std::string client_control_url;  // client-control database root, no trailing "/"
  Secret client_control_secret;
  std::string ca_file;  // optional extra trusted CA bundle
  // The proxy of every request: empty for the system's, "direct" for none, else its address.
  std::string proxy;
  // The most KiB a second the package's transfer may take of the link, so that a shop's tills keep
  // theirs while the update arrives; 0: no cap.
  std::int64_t max_kib_per_second = 0;
  Secret database_password;
  WaitLimits waits;
  SignatureMode signature_mode = SignatureMode::kWarn;
  // Public keys (minisign ".pub" Base64 lines) trusted besides the built-in ones.
  std::vector<std::string> signature_keys;
  // What the run log is to say about the file: secrets left out because they were protected on
  // another computer.
  std::vector<std::string> notes;
  // The file replacement as a journaled transaction that is rolled back on failure; off gives
  // back the plain replacement, where files applied before a failure stay applied.
  bool transaction = true;
  // The package kept from an earlier run is asked for conditionally and reused when the server
  // says it is unchanged, and a delta from the installed version is asked for first; off gives
  // back the plain download of the whole package on every run.
  bool reuse_unchanged_package = true;
};

// A settings file that cannot be used; the message never holds a secret value.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kSettingsFileName = "VexaUpdate.ini";

// True for a URL directory base address the program may ask: an absolute http or https address
// ending with "/". Anything else would have libcurl guess a host from a key's name.
bool UrlDirectoryUsable(const std::string& url_directory);

// Why the settings read from the file at settings_path cannot name the URL directory, as a text
// that names the file, the key and the fix; empty when they can.
std::string UrlDirectoryProblem(const Settings& settings, const std::string& settings_path);

// Reads the settings from an INI text. Unknown sections and keys are ignored; a wait limit that is
// not a number of seconds above 0, or a signature mode other than off, warn or require, is refused
// (SettingsError), and so is an [Apply] Transaction other than 0 or 1 and a [Remote] MaxKiBPerSecond
// that is not a whole number from 0 to kMostKiBPerSecond.
Settings ParseSettings(const std::string& text);

}  // namespace config
