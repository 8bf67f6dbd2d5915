/*
 * Hands both texts back unchanged: nothing is converted on POSIX.
 */
#include "platform/batch_text.h"

namespace platform {

std::string ToBatchFileText(const std::string& utf8) { return utf8; }

std::string BatchFilePath(const std::string& path) { return path; }

}  // namespace platform
