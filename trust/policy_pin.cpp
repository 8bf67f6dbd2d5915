#include "trust/policy_pin.h"

#include <cstdio>
#include <stdexcept>

#include "platform/files.h"
#include "platform/own_files.h"

namespace trust {

bool PolicyPinned(const std::string& download_folder) {
  return platform::FileExists(download_folder + kPolicyPinFileName);
}

void PinPolicy(const std::string& download_folder, const std::string& key_id, const std::string& trusted_comment) {
  const std::string path = download_folder + kPolicyPinFileName;
  const std::string temporary = path + ".new";
  const std::string text = "policy=require\r\nkey=" + key_id + "\r\ncomment=" + trusted_comment + "\r\n";
  {
    // Never written through a link planted at the temporary's name.
    platform::OwnedFile file = platform::OpenOwnFile(temporary, platform::OwnOpen::kWrite);
    if (!file || std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() || std::fflush(file.get()) != 0) {
      // Closed first: Windows deletes no open file.
      file.Close();
      platform::RemoveFile(temporary);
      throw std::runtime_error("cannot write " + path);
    }
  }
  if (!platform::RenameReplacing(temporary, path)) {
    platform::RemoveFile(temporary);
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace trust
