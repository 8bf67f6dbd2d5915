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
  // A report whose collector cannot be reached (no connection, time-out, a 5xx answer) is kept in
  // the report queue, byte for byte, for ResendQueued.
  static void SendErro(const ServiceContext& context, const std::string& sOperacao, const std::string& sMensagem);

  // Sends the queued reports, oldest first, to the collector published now, applying the level
  // rule again; stops at the first that still cannot reach it. Does nothing, not even a lookup,
  // when the queue is empty. Throws only when the identity file exists but cannot be read.
  static void ResendQueued(const ServiceContext& context);

  // COMPUTERNAME when it holds more than blanks, else the system's name when it fits 16
  // characters, else "FALHA".
  static std::string GetNomePC() noexcept;
};

}  // namespace remote
