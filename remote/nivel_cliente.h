#pragma once

#include <cstdint>
#include <string>

#include "remote/service_context.h"

namespace remote {

// The per-client reporting level kept in the maker's client-control database; level 5 silences
// a client's error reports.
class TNivelCliente {
 public:
  TNivelCliente() = delete;

  static constexpr int kNoReports = 5;

  // The level of the client named by the identity file "<base>.param": 10 without the file, 11
  // when its code is unusable, else the client-control database's level for the code.
  static int GetNivelPorBase(const ServiceContext& context, const std::string& sBase);

  // The client-control database's level for the code; 0 for codes below 3 (without asking) and
  // when the database does not answer with status 200.
  static int GetNivelCliente(const ServiceContext& context, std::int32_t iControle);

  // The level request's address: it carries the access secret, so it must never be logged.
  static std::string LevelAddress(const ServiceContext& context, std::int32_t iControle);
};

}  // namespace remote
