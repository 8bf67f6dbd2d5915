#pragma once

#include <string>

#include "remote/service_context.h"

namespace remote {

// Error reports to the maker's collector.
class TPush {
 public:
  TPush() = delete;

  // Posts one report of the failed operation, unless the client's level silences it or no
  // collector is published. The outcome is not reported back. Throws only when the identity
  // file exists but cannot be read.
  static void SendErro(const ServiceContext& context, const std::string& sOperacao, const std::string& sMensagem);

  // COMPUTERNAME when it holds more than blanks, else the system's name when it fits 16
  // characters, else "FALHA".
  static std::string GetNomePC() noexcept;
};

}  // namespace remote
