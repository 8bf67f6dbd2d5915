#include "engine/dtm_update.h"

// The later stages are not part of this build yet. Each reports that it did not run; the run
// sequence looks at none of their results and goes on.

namespace engine {

bool TdtmUpdate::Atualizar() { return false; }

}  // namespace engine
