#pragma once

#include <string>

#include "platform/captured_process.h"

namespace engine {

// The tool's error output as lines joined by CR LF, trimmed of blanks and control characters.
std::string ExtractionErrorText(const std::string& sSaidaErro);

// Why a run of the extraction tool failed, or empty when it succeeded: its error text when it
// wrote one; otherwise a start failure, a failure code or a signal, said in words.
std::string ExtractionFailure(const platform::CapturedRun& run, const std::string& sPrograma);

}  // namespace engine
