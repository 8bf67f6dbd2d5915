#pragma once

#include <string>

#include "remote/service_context.h"

namespace remote {

class TFile {
 public:
  TFile() = delete;

  // The folder of the running program file, ending with a delimiter.
  static std::string GetPastaApp(const ServiceContext& context);
};

}  // namespace remote
