/*
 * Compares the 7-Zip files in the program folder with the digests embedded in this program, and
 * holds those files while they are checked and run. ExtractPackage takes the holds first and asks
 * for the problem text second, so the holds must outlive both the check and the run.
 */
#include "engine/extraction/carried_7zip_check.h"

#include <optional>
#include <string_view>

#include "platform/carried_7zip.h"
#include "platform/resources.h"
#include "trust/file_sha256.h"

namespace engine {
namespace {

constexpr const char* kDigestResource = "CARRIED_SHA256";

// The digest the build recorded for a resource: its "NAME hex" line.
std::string RecordedDigest(std::string_view digests, std::string_view resource) {
  while (!digests.empty()) {
    const std::size_t end = digests.find('\n');
    std::string_view line = digests.substr(0, end);
    // The blank must follow the name at once, so a longer name with the same beginning does not
    // match: for "A", the line "AB 12" is passed over and "A 34" gives "34".
    if (line.starts_with(resource) && line.size() > resource.size() && line[resource.size()] == ' ') {
      return std::string(line.substr(resource.size() + 1));
    }
    if (end == std::string_view::npos) break;
    digests.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace

std::vector<platform::FileHold> HoldCarried7Zip(const std::string& folder) {
  std::vector<platform::FileHold> holds;
  for (const platform::CarriedFile& carried : platform::kCarried7Zip) holds.emplace_back(folder + carried.file_name);
  return holds;
}

std::string Carried7ZipProblem(const std::string& folder) {
  const std::optional<std::string_view> digests = platform::FindEmbeddedResource(kDigestResource);
  // Without a digest list nothing is compared and the answer is empty, as on success. With one, an
  // embedded file that has no line in it is refused.
  if (!digests) return {};
  for (const platform::CarriedFile& carried : platform::kCarried7Zip) {
    if (!platform::FindEmbeddedResource(carried.resource)) continue;
    const std::string path = folder + carried.file_name;
    const std::string expected = RecordedDigest(*digests, carried.resource);
    if (expected.empty()) return "this updater has no SHA-256 recorded for \"" + path + "\" and does not run it";
    const std::optional<std::string> actual = trust::Sha256HexOfFile(path);
    if (!actual) return "\"" + path + "\" cannot be read to check it against the 7-Zip file this updater carries";
    if (*actual != expected) {
      return "\"" + path + "\" is not the 7-Zip file this updater carries (SHA-256 " + *actual + ", expected " +
             expected + "): it was changed after it was written, and is not run";
    }
  }
  return {};
}

}  // namespace engine
