#include "engine/dtm_update.h"
#include "remote/push.h"

namespace engine {

void TdtmUpdate::SendQueuedReports() {
  try {
    remote::TPush::ResendQueued(services_);
  } catch (...) {
    // An identity file that cannot be read now leaves the reports queued for a later run; the
    // run's own steps meet the same file and report it.
  }
}

}  // namespace engine
