#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace engine {

// The version of the last package whose files were all put in place here: what a delta is asked
// from. Kept in the download folder, written when a replacement completed (not when a package
// arrives: a package that never got installed is not what the installation holds) and taken back
// when an administrator's rollback puts the earlier files back.

// Nothing when none is recorded or the record is not a whole one.
std::optional<std::int32_t> InstalledVersion(const std::string& download_folder);

// A version not above 0, or the failure mark, is no version: the record is taken back instead.
void RecordInstalledVersion(const std::string& download_folder, std::int32_t version);

void ForgetInstalledVersion(const std::string& download_folder);

}  // namespace engine
