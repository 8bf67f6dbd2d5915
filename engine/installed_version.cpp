#include "engine/installed_version.h"

#include <limits>

#include "engine/dtm_update.h"
#include "engine/kept_record.h"
#include "engine/work_names.h"
#include "platform/files.h"

namespace engine {

std::optional<std::int32_t> InstalledVersion(const std::string& download_folder) {
  const auto record = ReadKeptRecord(download_folder + kInstalledVersionFileName);
  if (!record) return std::nullopt;
  const std::optional<long long> version = KeptNumber(*record, "version");
  if (!version || *version <= 0 || *version == kFailedVersion || *version > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*version);
}

void RecordInstalledVersion(const std::string& download_folder, std::int32_t version) {
  if (version <= 0 || version == kFailedVersion) {
    ForgetInstalledVersion(download_folder);
    return;
  }
  platform::CreateFolders(download_folder);
  // A record that cannot be written is no record: a stale one would ask for a delta from files
  // that are not here (which the rebuild's checks would refuse, at the cost of a transfer).
  if (!WriteKeptRecord(download_folder + kInstalledVersionFileName, {{"version", std::to_string(version)}})) {
    ForgetInstalledVersion(download_folder);
  }
}

void ForgetInstalledVersion(const std::string& download_folder) {
  platform::RemoveFile(download_folder + kInstalledVersionFileName);
}

}  // namespace engine
