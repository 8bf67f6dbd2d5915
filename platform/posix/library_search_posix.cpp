/*
 * Leaves the library search as it is, returning names unchanged.
 */
#include "platform/library_search.h"

namespace platform {

void RestrictLibrarySearch() {}

std::string FirebirdClientPath(const std::string& file_name, const std::string&) { return file_name; }

}  // namespace platform
