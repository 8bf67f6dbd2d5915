#include "trust/policy_pin.h"

#include <stdexcept>

#include "platform/files.h"
#include "platform/own_files.h"

namespace trust {

bool PolicyPinned(const std::string& download_folder) {
  return platform::FileExists(download_folder + kPolicyPinFileName);
}

void PinPolicy(const std::string& download_folder, const std::string& key_id, const std::string& trusted_comment) {
  const std::string path = download_folder + kPolicyPinFileName;
  const std::string text = "policy=require\r\nkey=" + key_id + "\r\ncomment=" + trusted_comment + "\r\n";
  // Never written through a link planted at the name or its temporary's.
  if (!platform::WriteOwnFileWhole(path, text)) throw std::runtime_error("cannot write " + path);
}

}  // namespace trust
