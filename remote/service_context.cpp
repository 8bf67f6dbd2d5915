/*
 * Fills a context with the running program's own values; the hooks keep_responsive and
 * lookup_failed start empty.
 */
#include "remote/service_context.h"

#include <thread>

#include "base/text.h"
#include "db/firebird_client.h"
#include "platform/files.h"
#include "platform/library_search.h"
#include "platform/volume_space.h"

namespace remote {

// `settings` is a reference, so `s` must outlive the context. firebird_library is computed from
// program_path, which must stay declared before it.
ServiceContext::ServiceContext(const config::Settings& s)
    : settings(s),
      program_path(platform::RunningProgramPath()),
      pause([](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }),
      now([] { return std::chrono::system_clock::now(); }),
      firebird_library(platform::FirebirdClientPath(db::kFirebirdClientLibrary, base::FolderPart(program_path))),
      free_space(platform::FreeSpaceOfVolume) {}

}  // namespace remote
