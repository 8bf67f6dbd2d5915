#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "remote/settings.h"

namespace remote {

// What the remote services need from whoever calls them. The services hold no state: the
// settings and everything that differs between the program and a test travel in here, handed
// to every call.
struct ServiceContext {
  using Pause = std::function<void(std::chrono::milliseconds)>;
  using Now = std::function<std::chrono::system_clock::time_point()>;

  // The running program's values: its own path, real waits, the system clock, the platform's
  // Firebird client library.
  explicit ServiceContext(const Settings& s);

  const Settings& settings;
  // The running program file: its name goes into reports, its folder holds VEXA.CFG.
  std::string program_path;
  // Waits between retries.
  Pause pause;
  // The moment a report is dated.
  Now now;
  std::string firebird_library;
};

}  // namespace remote
