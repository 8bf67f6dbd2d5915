#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "config/settings.h"
#include "net/http_send.h"

namespace remote {

// What the remote services need from whoever calls them. The services hold no state: the
// settings and everything that differs between the program and a test travel in here, handed
// to every call.
struct ServiceContext {
  using Pause = std::function<void(std::chrono::milliseconds)>;
  using Now = std::function<std::chrono::system_clock::time_point()>;
  using FreeSpace = std::function<std::optional<std::uint64_t>(const std::string& folder)>;

  // The running program's values: its own path, real waits, the system clock, the platform's
  // Firebird client library, the fixed transfer limits, the volumes' real free space.
  explicit ServiceContext(const config::Settings& s);

  const config::Settings& settings;
  // The running program file: its name goes into reports, its folder holds VEXA.CFG.
  std::string program_path;
  // Waits between retries.
  Pause pause;
  // Lets the window handle its messages; called during every wait of a request (and by the
  // engine's pauses), so that no wait leaves the window unanswered for long. Empty: nothing to do.
  std::function<void()> keep_responsive;
  // The moment a report is dated.
  Now now;
  std::string firebird_library;
  // The connect and low-speed limits of every session the program opens.
  net::TransferLimits transfer_limits;
  // The free space of the volume holding a folder; empty when unknown.
  FreeSpace free_space;
  // Told of a URL-directory lookup that got no usable answer (no connection, an error status such
  // as a refusing proxy's 403): the key, and the exchange's lines ("ResultCode:...", server text
  // escaped). A missing key is an answer, not a failure. Empty: nobody is told.
  std::function<void(const std::string& key, const std::string& exchange)> lookup_failed;
};

}  // namespace remote
