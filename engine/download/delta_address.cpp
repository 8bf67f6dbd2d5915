/*
 * Builds a delta's address by putting a suffix before any query or fragment: "p.7z?k=1" from 5 to
 * 6 gives "p.7z.5-6.delta?k=1".
 */
#include "engine/download/delta_address.h"

namespace engine {

std::string DeltaAddress(const std::string& package_url, std::int32_t from, std::int32_t version) {
  const std::size_t end = package_url.find_first_of("?#");
  const std::string path = package_url.substr(0, end);
  const std::string rest = end == std::string::npos ? std::string() : package_url.substr(end);
  return path + "." + std::to_string(from) + "-" + std::to_string(version) + ".delta" + rest;
}

}  // namespace engine
