/*
 * With these bodies no delta is taken, and DownloadVEXA goes on to the package.
 */
#include "engine/dtm_update.h"
namespace engine {
void TdtmUpdate::ForgetKeptDelta() {}
bool TdtmUpdate::DownloadDelta(const std::string&, std::int32_t) { prepared_release_.reset(); return false; }
}
