#pragma once

#include <cstdint>
#include <string>

namespace engine {

// Where the maker publishes the delta from one version to another: beside the package, named after
// it ("Atualiza_Vexa.7z.1205-1206.delta"), any query of the package's address kept after the name.
std::string DeltaAddress(const std::string& package_url, std::int32_t from, std::int32_t version);

}  // namespace engine
