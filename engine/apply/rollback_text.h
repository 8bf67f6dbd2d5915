#pragma once

#include <string>

#include "engine/apply/replacement_journal.h"

namespace engine {

// The run log's second line after the recovery of an update a killed run left incomplete.
inline constexpr const char* kInterruptedUpdateUndone = "Uma atualização interrompida foi desfeita";

// Before the files a rollback left because the product changed them after the update placed them.
inline constexpr const char* kChangedSinceLeft =
    "Deixados como estão, pois foram alterados depois da atualização (nem repostos nem removidos):";

// What a rollback did, for the run log and the console: the files put back and removed, or the
// files that could not be put back, one full path a line.
std::string RollbackText(const RollbackOutcome& r);

}  // namespace engine
