#include "engine/dtm_update.h"

// The package stages are not part of this build yet. Each reports that it did not run, which the
// run sequence treats as its documented failure: no download means the run stops at stage 1.

namespace engine {

bool TdtmUpdate::DownloadVEXA() { return false; }
bool TdtmUpdate::Extrair7Z() { return false; }
bool TdtmUpdate::BackupVEXA() { return false; }
bool TdtmUpdate::Atualizar() { return false; }
bool TdtmUpdate::ExecutaScript() { return false; }

}  // namespace engine
